// The title bar's update button: shows the core's update state, offers the one next step it
// allows (check, download, install and restart), reports its messages as notices and plays the
// update sound when the launcher is about to restart.
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { render } from 'lit-html';
import { playableAudioUrl } from '../audio/playable';
import { errorText, invokeCommand, isDesktop, listenEvent } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { showNotice } from '../controls/notices';
import {
  isBusyUpdate, restartSoundDue, revisionAccepted, updateClickCommand, updateIcon, updateLabel, updateNotice,
  type NoticedPair, type UpdateView,
} from './update-rules';

const POLL_MS = 800;
const SOUND = '/assets/update.ogg';

// Kept for the life of the page script.
let lastApplied: UpdateView | null = null;
let lastNoticed: NoticedPair | null = null;
let lastSoundStatus: string | null = null;
let subscribed = false;
let subscribing = false;
let sound: HTMLAudioElement | null = null;

// Kept per mount.
let button: HTMLButtonElement | null = null;
let mountGeneration = 0;
let highestRevision = -1;
let requestGeneration = 0;
let clickRunning = false;
let initialised = false;
let reportNext = false;
let shownIcon = '';
let pollTimer: ReturnType<typeof setTimeout> | null = null;

function loadSound(): void {
  if (sound) return;
  sound = new Audio();
  sound.loop = false;
  sound.preload = 'auto';
  playableAudioUrl(SOUND).then((url) => {
    if (sound) sound.src = url;
  }).catch(() => {});
}

function playSound(): void {
  loadSound();
  const audio = sound!;
  const play = () => {
    audio.currentTime = 0;
    audio.play().catch(() => {});
  };
  if (audio.src) play();
  else playableAudioUrl(SOUND).then((url) => {
    audio.src = url;
    play();
  }).catch(() => {});
}

function toView(payload: unknown): UpdateView | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.status !== 'string') return null;
  return {
    revision: typeof p.revision === 'number' ? p.revision : undefined,
    status: p.status,
    message: typeof p.message === 'string' ? p.message : '',
    downloaded: typeof p.downloaded === 'number' ? p.downloaded : 0,
    total: typeof p.total === 'number' ? p.total : 0,
  };
}

function refreshDisabled(): void {
  if (!button) return;
  const status = lastApplied?.status ?? 'unconfigured';
  button.disabled = clickRunning || !initialised || isBusyUpdate(status);
}

function apply(state: UpdateView, generation: number): void {
  if (generation !== mountGeneration || !button) return;
  if (!revisionAccepted(state.revision, highestRevision)) return;
  if (restartSoundDue(state.status, lastSoundStatus)) playSound();
  lastSoundStatus = state.status;
  if (state.revision !== undefined) highestRevision = state.revision;
  lastApplied = state;
  const label = updateLabel(state);
  button.setAttribute('aria-label', label);
  button.title = label;
  const icon = updateIcon(state.status);
  if (icon !== shownIcon) {
    // The shell's template drew the first icon; the new one replaces it.
    const holder = document.createElement('span');
    render(unsafeHTML(pixelIcon(icon)), holder);
    button.replaceChildren(...holder.childNodes);
    shownIcon = icon;
  }
  button.dataset.update = state.status;
  refreshDisabled();
  const notice = updateNotice(state, lastNoticed, reportNext);
  if (notice) {
    lastNoticed = { status: state.status, message: state.message };
    showNotice(notice.text, notice.ms);
  }
  if (reportNext && !isBusyUpdate(state.status)) reportNext = false;
}

function clearPoll(): void {
  if (pollTimer !== null) clearTimeout(pollTimer);
  pollTimer = null;
}

function poll(generation: number): Promise<void> {
  const request = ++requestGeneration;
  return invokeCommand('get_update_state').then((payload) => {
    const state = toView(payload);
    if (!state || request !== requestGeneration) return;
    apply(state, generation);
    if (generation === mountGeneration && request === requestGeneration && isBusyUpdate(state.status) && !subscribed) {
      clearPoll();
      pollTimer = setTimeout(() => void poll(generation), POLL_MS);
    }
  }).catch(() => {});
}

async function subscribe(): Promise<void> {
  if (subscribed || subscribing || !isDesktop()) return;
  subscribing = true;
  try {
    await listenEvent('update-state', (payload) => {
      const state = toView(payload);
      if (!state) return;
      requestGeneration += 1;
      clearPoll();
      apply(state, mountGeneration);
    });
    subscribed = true;
  } catch {
    // A later mount tries again.
  } finally {
    subscribing = false;
  }
}

async function click(generation: number): Promise<void> {
  if (clickRunning || !isDesktop()) return;
  clickRunning = true;
  refreshDisabled();
  while (!initialised && generation === mountGeneration) await new Promise((r) => setTimeout(r, 50));
  if (generation !== mountGeneration) {
    clickRunning = false;
    return;
  }
  requestGeneration += 1;
  clearPoll();
  reportNext = true;
  const current = lastApplied ?? { status: 'unconfigured', message: '', downloaded: 0, total: 0 };
  const command = updateClickCommand(current.status);
  try {
    if (command === 'install_update') {
      await invokeCommand('install_update');
    } else if (command) {
      if (!subscribed) pollTimer = setTimeout(() => void poll(generation), POLL_MS);
      const answer = toView(await invokeCommand(command));
      if (answer) {
        requestGeneration += 1;
        clearPoll();
        apply(answer, generation);
        if (isBusyUpdate(answer.status) && !subscribed) pollTimer = setTimeout(() => void poll(generation), POLL_MS);
      }
    }
  } catch (error) {
    // A refused step, the installation's included, shows as an error state and a notice.
    const failed = lastApplied ?? current;
    apply({ ...failed, revision: undefined, status: 'error', message: errorText(error) }, generation);
  }
  clickRunning = false;
  refreshDisabled();
}

// Drives the title bar's button; called after every render of the shell.
export function mountUpdateButton(): void {
  const found = document.querySelector<HTMLButtonElement>('.titlebar [data-action="check-updates"]');
  if (!found || (found === button && document.contains(found))) return;
  mountGeneration += 1;
  const generation = mountGeneration;
  clearPoll();
  button = found;
  highestRevision = -1;
  clickRunning = false;
  initialised = false;
  reportNext = false;
  shownIcon = 'download';
  loadSound();
  found.addEventListener('click', () => void click(generation));
  apply(lastApplied ?? { status: 'unconfigured', message: '', downloaded: 0, total: 0 }, generation);
  void subscribe().then(() => poll(generation)).then(() => {
    if (generation !== mountGeneration) return;
    initialised = true;
    refreshDisabled();
  });
}
