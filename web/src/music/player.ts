// The menu music: one audio element for every track, driven by the music settings. Every change
// the user makes goes through the settings writer; the player follows the settings handed back.
import { html, render } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { dataAddressBlob, DataAddressPieces } from '../audio/data-blob';
import { playableAudioUrl } from '../audio/playable';
import { invokeCommand, invokeCommandInPieces, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import type { Settings } from '../state/types';
import {
  advanceWithRetries, builtInTracks, CatalogRefresher, currentTrack, DEFAULT_TRACK, neighbourTrack, progressPixels, type Track,
  trackListFrom,
} from './music-rules';
import { isForeground } from '../controls/input';

export type SettingsWriter = (change: (settings: Settings) => void) => Promise<boolean>;
type Notice = (text: string) => void;

const audio = new Audio();
audio.preload = 'none';
audio.dataset.test = 'menu-music';
audio.hidden = true;
// In the document, so the window test can watch it play.
document.body.append(audio);

let tracks: Track[] = builtInTracks.map((t) => ({ ...t }));
let selected = DEFAULT_TRACK;
let loaded: string | null = null;
let playGeneration = 0;
let starting = false;
let advanceGeneration = 0;
let advancing = false;
let settings: Settings | null = null;
let writer: SettingsWriter = async () => false;
let notice: Notice = () => {};

const hidden = () => document.hidden;
const musicOn = () => Boolean(settings?.menuMusic);
const refreshKey = () => JSON.stringify([settings?.musicOffline, settings?.musicAutoUpdate]);

const refresher = new CatalogRefresher(async (force) => {
  const list = trackListFrom(await invokeCommand('music_catalog', { force }));
  if (!list) return false;
  const before = currentTrack(tracks, selected).id;
  tracks = list;
  if (currentTrack(tracks, selected).id !== before) {
    stopAdvance();
    playGeneration += 1;
    loaded = null;
    audio.pause();
    syncMusic();
  }
  updateMusicBar();
  return true;
}, () => Date.now());

export function refreshMusicCatalog(force: boolean): Promise<boolean> {
  if (!isDesktop() || (!force && hidden())) return Promise.resolve(false);
  return refresher.refresh(refreshKey(), force);
}

function stopAdvance(): void {
  advanceGeneration += 1;
  advancing = false;
}

async function sourceOf(track: Track): Promise<string> {
  if (track.sha256 && isDesktop()) {
    try {
      // Marks for the music benchmark: from this request to the element's canplay.
      performance.mark('velmora-music-request');
      // The core answers a data: address; the element plays it from a blob: address (see data-blob)
      // whose bytes are decoded while the answer's pieces arrive.
      const pieces = new DataAddressPieces();
      const address = await invokeCommandInPieces('music_track', { id: track.id }, (text) => pieces.push(text));
      const blob = (typeof address === 'string' && pieces.finish(address)) || (await dataAddressBlob(address));
      return blob ? URL.createObjectURL(blob) : address;
    } catch (error) {
      if (!track.file) throw error;
    }
  }
  if (!track.file) throw new Error('Music track unavailable.');
  return playableAudioUrl(track.file);
}

export async function startMusic(): Promise<void> {
  if (!musicOn() || hidden() || starting || advancing) return;
  starting = true;
  const generation = playGeneration;
  const track = currentTrack(tracks, selected);
  updateMusicBar();
  try {
    // A source the element failed to load is fetched and set again: Play retries the whole load,
    // which an element holding a failed source never does by itself.
    if (loaded !== track.id || audio.error) {
      const source = await sourceOf(track);
      if (generation !== playGeneration || !musicOn() || hidden()) {
        if (source.startsWith('blob:')) URL.revokeObjectURL(source);
        return;
      }
      if (audio.src.startsWith('blob:')) URL.revokeObjectURL(audio.src);
      audio.src = source;
      loaded = track.id;
    }
    await audio.play();
  } catch {
    // An element whose load failed still reports that it plays: paused, the bar offers Play.
    audio.pause();
    if (generation === playGeneration && !hidden() && musicOn()) notice('Music unavailable. Press Play to retry.');
  } finally {
    starting = false;
    if (!musicOn() || hidden()) audio.pause();
    else if (generation !== playGeneration) void startMusic();
    updateMusicBar();
  }
}

export function syncMusic(): void {
  if (!musicOn() || hidden()) {
    stopAdvance();
    playGeneration += 1;
    audio.pause();
  } else if (audio.paused) {
    void startMusic();
  }
}

export function applyMusicSettings(next: Settings, write: SettingsWriter, notify: Notice): void {
  settings = next;
  writer = write;
  notice = notify;
  const wanted = next.musicTrack || DEFAULT_TRACK;
  if (wanted !== selected) {
    stopAdvance();
    selected = wanted;
    playGeneration += 1;
    loaded = null;
    audio.pause();
  }
  audio.volume = Math.min(1, Math.max(0, next.musicVolume / 100));
  void refreshMusicCatalog(false);
  syncMusic();
  updateMusicBar();
}

async function advanceMusic(): Promise<void> {
  const generation = ++advanceGeneration;
  advancing = true;
  const play = playGeneration;
  const id = selected;
  const next = neighbourTrack(tracks, selected, 1).id;
  const wanted = () => generation === advanceGeneration && play === playGeneration && id === selected && musicOn() && !hidden();
  const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
  const stuck = await advanceWithRetries(() => writer((s) => void (s.musicTrack = next)), wanted, wait);
  if (stuck) notice('Music paused. Press Play to continue.');
  if (generation === advanceGeneration) {
    advancing = false;
    updateMusicBar();
  }
}

audio.addEventListener('ended', () => void advanceMusic());
audio.addEventListener('canplay', () => performance.mark('velmora-music-canplay'));
audio.addEventListener('play', () => updateMusicBar());
audio.addEventListener('pause', () => updateMusicBar());
document.addEventListener('visibilitychange', () => syncMusic());

export function updateMusicBar(): void {
  const bar = document.querySelector<HTMLElement>('.music-bar');
  if (!bar) return;
  const title = bar.querySelector('.music-title');
  const state = bar.querySelector('.music-state');
  // Only what changed is written: each write draws the window again, and a track that keeps
  // failing to start comes back here every few seconds.
  const write = (element: Element | null, text: string) => {
    if (element && element.textContent !== text) element.textContent = text;
  };
  write(title, currentTrack(tracks, selected).title);
  write(state, !musicOn() ? 'Music off' : starting ? 'Loading…' : audio.paused ? 'Paused' : 'Now playing');
  const toggle = bar.querySelector<HTMLElement>('[data-music="toggle"]');
  if (toggle) {
    const playing = musicOn() && !audio.paused;
    const label = playing ? 'Pause music' : 'Play music';
    const symbol = playing ? 'pause' : 'play';
    if (toggle.getAttribute('aria-label') !== label) toggle.setAttribute('aria-label', label);
    if (toggle.title !== label) toggle.title = label;
    if (toggle.dataset.icon !== symbol) {
      toggle.dataset.icon = symbol;
      toggle.innerHTML = pixelIcon(symbol);
    }
  }
  updateMusicProgress();
}

// The pixels each progress fill last showed.
const shownPixels = new WeakMap<HTMLElement, number>();

// Sets a progress bar's fill (`fill`, inside its bar) to `fraction`. The window draws a frame only
// when the fill gains or loses a whole pixel; out of the foreground a fill already drawn is left
// as it is (nothing draws there) and the next update in the foreground catches up.
export function showProgress(fill: HTMLElement, fraction: number): void {
  const shown = shownPixels.get(fill);
  if (shown !== undefined && !isForeground()) return;
  const width = fill.parentElement?.clientWidth ?? 0;
  const pixels = progressPixels(fraction, width);
  if (pixels === shown) return;
  shownPixels.set(fill, pixels);
  fill.style.width = `${width > 0 ? (pixels / width) * 100 : 0}%`;
}

export function updateMusicProgress(): void {
  const fill = document.querySelector<HTMLElement>('.music-bar .music-progress>span');
  if (!fill) return;
  const d = audio.duration;
  showProgress(fill, Number.isFinite(d) && d > 0 ? audio.currentTime / d : 0);
}

const icon = (name: string) => unsafeHTML(pixelIcon(name));

export function musicBar() {
  return html`<div class="music-bar" data-test="music-bar">
    <button class="button square" data-music="previous" aria-label="Previous track" title="Previous track">${icon('previous')}</button>
    <button class="button square" data-music="toggle" aria-label="Play music" title="Play music">${icon('play')}</button>
    <div class="music-text"><strong class="music-title" id="music-title"></strong><small class="music-state" id="music-state">Music off</small>
      <div class="music-progress" role="presentation"><span></span></div></div>
    <button class="button square" data-music="next" aria-label="Next track" title="Next track">${icon('next')}</button>
  </div>`;
}

function press(action: string): void {
  stopAdvance();
  if (action === 'toggle') {
    if (musicOn() && audio.paused) {
      void startMusic();
      return;
    }
    void writer((s) => void (s.menuMusic = !s.menuMusic)).then((ok) => {
      if (!ok) return;
      syncMusic();
      updateMusicBar();
    });
    return;
  }
  const next = neighbourTrack(tracks, selected, action === 'previous' ? -1 : 1).id;
  void writer((s) => void (s.musicTrack = next));
}

export function wireMusicControls(): void {
  for (const button of document.querySelectorAll<HTMLButtonElement>('.music-bar [data-music]')) {
    button.addEventListener('click', () => press(button.dataset.music!));
  }
  const update = document.querySelector<HTMLButtonElement>('[data-action="music-updates"]');
  if (update && !update.dataset.musicWired) {
    update.dataset.musicWired = 'yes';
    update.addEventListener('click', (event) => {
      event.stopPropagation();
      update.disabled = true;
      void refreshMusicCatalog(true).then((ok) => {
        notice(ok ? 'Music catalog updated.' : 'Music service unavailable. Cached songs remain available.');
        update.disabled = false;
      });
    });
  }
  updateMusicBar();
}
