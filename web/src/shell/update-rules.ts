// What the title bar's update button shows for an update state, and when a state becomes a
// notice or plays the restart sound. Free of the page so that node tests can run it.

export interface UpdateView {
  revision?: number;
  status: string;
  message: string;
  downloaded: number;
  total: number;
}

export const BUSY_UPDATE_STATUSES = new Set(['checking', 'downloading', 'restarting', 'installing']);
const NOTICED_STATUSES = new Set(['available', 'downloading', 'ready', 'restarting', 'installing', 'error']);

export const isBusyUpdate = (status: string): boolean => BUSY_UPDATE_STATUSES.has(status);

export function updateLabel(state: UpdateView): string {
  if (state.status === 'available') return 'Download update';
  if (state.status === 'ready') return 'Install and restart';
  if (isBusyUpdate(state.status)) {
    if (state.status === 'downloading' && state.total > 0) {
      return `${state.message} ${Math.round((state.downloaded / state.total) * 100)}%`;
    }
    return state.message;
  }
  return 'Check for updates';
}

export function updateIcon(status: string): string {
  if (status === 'ready') return 'check';
  return isBusyUpdate(status) ? 'refresh' : 'download';
}

// The command a click runs in this status; none while the status is busy.
export function updateClickCommand(status: string): string | null {
  if (isBusyUpdate(status)) return null;
  if (status === 'ready') return 'install_update';
  return status === 'available' ? 'download_update' : 'check_updates';
}

export interface NoticedPair {
  status: string;
  message: string;
}

// The notice (text and how long it shows) this state gives, or none; `last` is the pair that
// produced the last notice.
export function updateNotice(state: UpdateView, last: NoticedPair | null, clicked: boolean): { text: string; ms: number } | null {
  if (!state.message) return null;
  if (last && last.status === state.status && last.message === state.message) return null;
  if (!NOTICED_STATUSES.has(state.status) && !(clicked && !isBusyUpdate(state.status))) return null;
  return { text: state.message, ms: state.status === 'restarting' ? 10_000 : 5_000 };
}

// True when the restart sound plays: "restarting" arrives after another status.
export const restartSoundDue = (status: string, previous: string | null): boolean =>
  status === 'restarting' && previous !== 'restarting';

// True when a state with this revision may replace what was applied (highest -1 before any).
export const revisionAccepted = (revision: number | undefined, highest: number): boolean =>
  revision === undefined || revision >= highest;
