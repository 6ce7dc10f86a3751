// The music player's rules without the audio element: the track list, the catalogue check,
// the refresh throttle with its shared in-flight refresh, and the retried advance.

export interface Track {
  id: string;
  title: string;
  file?: string;
  sha256?: string;
}

export const DEFAULT_TRACK = 'astral_voyage';
export const MAX_CATALOG_TRACKS = 48;
export const REFRESH_AFTER_SUCCESS_MS = 6 * 3600 * 1000;
export const REFRESH_AFTER_FAILURE_MS = 60 * 1000;
export const ADVANCE_TRIES = 8;
export const ADVANCE_WAIT_MS = 250;

export const builtInTracks: readonly Track[] = [
  ['normal', 'Velmora Theme', 'normal_theme.ogg'],
  ['halloween', 'Halloween Theme', 'halloween_theme.ogg'],
  ['afterglow', 'Afterglow', 'afterglow.ogg'],
  ['far_horizon', 'Far Horizon', 'far_horizon.ogg'],
  ['sands_of_dawn', 'Sands of Dawn', 'sands_of_dawn.ogg'],
  ['astral_voyage', 'Astral Voyage', 'astral_voyage.ogg'],
  ['cleopatra', 'Cleopatra', 'cleopatra.ogg'],
].map(([id, title, file]) => ({ id: id!, title: title!, file: `/assets/music/${file}` }));

// Catalogue digests that are never offered (product data; none are known to this build).
export const refusedDigests: Set<string> = new Set();

const TRACK_ID = /^[a-z0-9_]{1,48}$/;
const DIGEST = /^[0-9a-f]{64}$/;

// The new track list for a catalogue answer, or null when the answer is malformed or too long.
export function trackListFrom(answer: unknown, refused: ReadonlySet<string> = refusedDigests): Track[] | null {
  const catalog = answer as { schema?: unknown; tracks?: unknown } | null;
  if (!catalog || typeof catalog !== 'object' || catalog.schema !== 1 || !Array.isArray(catalog.tracks)
    || catalog.tracks.length > MAX_CATALOG_TRACKS) return null;
  const list = builtInTracks.map((t) => ({ ...t }));
  for (const entry of catalog.tracks as { id?: unknown; title?: unknown; sha256?: unknown }[]) {
    const { id, title, sha256 } = entry ?? {};
    if (typeof id !== 'string' || !TRACK_ID.test(id) || typeof title !== 'string' || title.length < 1
      || [...title].length > 80 || typeof sha256 !== 'string' || !DIGEST.test(sha256) || refused.has(sha256)) continue;
    const known = list.find((t) => t.id === id);
    if (known) Object.assign(known, { title, sha256 });
    else list.push({ id, title, sha256 });
  }
  return list;
}

export function currentTrack(list: readonly Track[], selected: string): Track {
  return list.find((t) => t.id === selected) ?? list.find((t) => t.id === DEFAULT_TRACK) ?? list[0]!;
}

export function neighbourTrack(list: readonly Track[], selected: string, step: 1 | -1): Track {
  const at = list.indexOf(currentTrack(list, selected));
  return list[(at + step + list.length) % list.length]!;
}

// One catalogue refresh at a time; a request with the same key shares the one in flight unless
// it is forced and that one is not. Unforced refreshes wait 6 hours after a success, 60 seconds
// after a failure.
export class CatalogRefresher {
  private lastKey: string | null = null;
  private earliest = 0;
  private flight: { key: string; forced: boolean; result: Promise<boolean> } | null = null;

  constructor(private readonly fetch: (force: boolean) => Promise<boolean>, private readonly now: () => number) {}

  async refresh(key: string, force: boolean): Promise<boolean> {
    const running = this.flight;
    if (running) {
      if (running.key === key && (!force || running.forced)) return running.result;
      await running.result.catch(() => false);
      return this.refresh(key, force);
    }
    if (!force && key === this.lastKey && this.now() < this.earliest) return true;
    const result = this.fetch(force).catch(() => false);
    this.flight = { key, forced: force, result };
    const ok = await result;
    this.flight = null;
    this.lastKey = key;
    this.earliest = this.now() + (ok ? REFRESH_AFTER_SUCCESS_MS : REFRESH_AFTER_FAILURE_MS);
    return ok;
  }
}

// Tries to save the next track up to eight times, 250 ms apart; `stillWanted` says whether the
// advance still matters. Answers whether the player should tell the user to press Play.
export async function advanceWithRetries(save: () => Promise<boolean>, stillWanted: () => boolean,
  wait: (ms: number) => Promise<void>): Promise<boolean> {
  for (let attempt = 1; attempt <= ADVANCE_TRIES; attempt++) {
    if (!stillWanted()) return false;
    if (await save()) return false;
    if (attempt < ADVANCE_TRIES) await wait(ADVANCE_WAIT_MS);
  }
  return stillWanted();
}

// The whole pixels of a progress bar `width` pixels wide that `fraction` fills (0 for a fraction
// that is not a number). A bar's fill is written only when this changes: a playing track's bar then
// moves the window's picture about once a second instead of at every tick of its 100 ms clock.
export function progressPixels(fraction: number, width: number): number {
  if (!Number.isFinite(fraction) || !(width > 0)) return 0;
  return Math.round(Math.min(1, Math.max(0, fraction)) * width);
}
