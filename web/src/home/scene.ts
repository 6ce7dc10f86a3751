// The Home backdrop: the picture slideshow (cycle, fade, pointer parallax) or the animated sky,
// the scene controls, and the 100 ms ticker that also moves the music progress.
import { html, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { pixelIcon } from '../controls/icons';
import { motionAllowed } from '../controls/motion';
import { applyMusicSettings, refreshMusicCatalog, showProgress, updateMusicProgress, wireMusicControls, type SettingsWriter } from '../music/player';
import type { Settings } from '../state/types';
import { setBalloonHost } from './balloons';
import { BACKGROUND_SCENES, worldPicture } from './scenes';
import { sceneParallax } from './sky-rules';
import { applySky } from './sky';

type Notice = (text: string) => void;

let settings: Settings | null = null;
let writer: SettingsWriter = async () => false;
let notice: Notice = () => {};
let shown: string | null = null;
let elapsed = 0;
let lastTick = 0;
let ticker = 0;
let generation = 0;
let transition: { animation: Animation | null; element: HTMLElement } | null = null;
const pictures = new Map<string, Promise<HTMLImageElement>>();
let unwire: (() => void) | null = null;

const world = () => document.querySelector<HTMLElement>('.play-world');
const reduced = () => !motionAllowed();

export function sceneControls(s: Settings): TemplateResult {
  const icon = (name: string) => unsafeHTML(pixelIcon(name));
  if (s.backgroundMode === 'animated') {
    return html`<div class="scene-controls"><button class="button square" data-action="tip-appearance" aria-label="Background settings"
      title="Background settings">${icon('settings')}</button></div>`;
  }
  const auto = s.backgroundAuto;
  return html`<div class="scene-controls ${auto ? 'cycling' : ''}">
    <button class="button square" data-cycle-background aria-pressed=${auto ? 'true' : 'false'}
      aria-label=${auto ? 'Pause background cycle' : 'Cycle backgrounds'} title=${auto ? 'Pause background cycle' : 'Cycle backgrounds'}>${icon(auto ? 'pause' : 'play')}</button>
    <span class="scene-picker">${BACKGROUND_SCENES.map(([id, name, iconName]) => html`<button class="button square scene-button"
      data-scene=${id} aria-label=${name} title=${name} aria-pressed=${(shown ?? s.background) === id ? 'true' : 'false'}>${icon(iconName)}</button>`)}</span>
    <span class="scene-progress" role="presentation"><span></span></span>
  </div>`;
}

function updateControls(): void {
  const controls = document.querySelector<HTMLElement>('.scene-controls');
  if (!controls || !settings) return;
  for (const b of controls.querySelectorAll<HTMLElement>('[data-scene]')) b.setAttribute('aria-pressed', String(b.dataset.scene === shown));
  const cycle = controls.querySelector<HTMLElement>('[data-cycle-background]');
  const auto = settings.backgroundAuto;
  controls.classList.toggle('cycling', auto);
  if (cycle) {
    const label = auto ? 'Pause background cycle' : 'Cycle backgrounds';
    cycle.setAttribute('aria-pressed', String(auto));
    cycle.setAttribute('aria-label', label);
    cycle.title = label;
    cycle.innerHTML = pixelIcon(auto ? 'pause' : 'play');
  }
}

// The root's --world follows the settings on every save; the Home world keeps its own copy so a
// newly chosen scene shows only once its fade has covered the old one.
function pointWorld(): void {
  if (!shown) return;
  const value = `url('${worldPicture(shown)}')`;
  document.documentElement.style.setProperty('--world', value);
  world()?.style.setProperty('--world', value);
}

function showScene(id: string): void {
  shown = id;
  pointWorld();
  updateControls();
}

function endTransition(): void {
  transition?.animation?.cancel();
  transition?.element.remove();
  transition = null;
}

function decoded(id: string): Promise<HTMLImageElement> {
  let known = pictures.get(id);
  if (!known) {
    const image = new Image();
    image.src = worldPicture(id);
    known = image.decode().then(() => image);
    known.catch(() => pictures.delete(id));
    pictures.set(id, known);
  }
  return known;
}

export async function switchScene(id: string, animate = true): Promise<void> {
  if (!BACKGROUND_SCENES.some(([scene]) => scene === id)) return;
  elapsed = 0;
  const mine = ++generation;
  if (id === shown) {
    endTransition();
    updateControls();
    return;
  }
  try {
    await decoded(id);
  } catch {
    if (mine === generation) notice('This background could not be loaded.');
    return;
  }
  if (mine !== generation) return;
  endTransition();
  const host = world();
  if (!host || !animate || document.hidden || reduced()) return showScene(id);
  const layer = document.createElement('div');
  layer.className = 'scene-fade';
  host.prepend(layer);
  transition = { animation: null, element: layer };
  try {
    transition.animation = layer.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 180, easing: 'ease-in', fill: 'forwards' });
    await transition.animation.finished;
    if (mine !== generation) return;
    showScene(id);
    if (host.isConnected && !document.hidden && !reduced()) {
      transition.animation = layer.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 320, easing: 'cubic-bezier(.16,1,.3,1)', fill: 'forwards' });
      await transition.animation.finished;
    }
  } catch {
    // Cancelled by a newer switch.
  } finally {
    layer.remove();
    if (transition?.element === layer) transition = null;
  }
}

function tick(): void {
  const now = performance.now();
  const step = lastTick ? Math.min(1, (now - lastTick) / 1000) : 0;
  lastTick = now;
  const s = settings;
  if (s && s.backgroundMode !== 'animated' && s.backgroundAuto) {
    elapsed += step;
    if (elapsed >= s.backgroundInterval) {
      const at = BACKGROUND_SCENES.findIndex(([id]) => id === shown);
      void switchScene(BACKGROUND_SCENES[(at + 1) % BACKGROUND_SCENES.length]![0]);
    }
  }
  const bar = document.querySelector<HTMLElement>('.scene-progress>span');
  if (bar) showProgress(bar, s?.backgroundAuto ? elapsed / Math.max(1, s.backgroundInterval) : 0);
  updateMusicProgress();
}

function runTicker(): void {
  const wanted = settings !== null && !document.hidden && world() !== null;
  if (wanted && !ticker) {
    lastTick = 0;
    ticker = window.setInterval(tick, 100);
  } else if (!wanted && ticker) {
    clearInterval(ticker);
    ticker = 0;
  }
}

function resetParallax(): void {
  const host = world();
  host?.style.setProperty('--parallax-x', '0px');
  host?.style.setProperty('--parallax-y', '0px');
}

// Called at every render and after every settings save.
export function applyHomeScene(next: Settings, write: SettingsWriter, notify: Notice): void {
  settings = next;
  writer = write;
  notice = notify;
  shown ??= next.background;
  pointWorld();
  if (reduced() || next.backgroundMode === 'animated') {
    resetParallax();
    endTransition();
  }
  applySky(next);
  applyMusicSettings(next, write, notify);
  updateControls();
  runTicker();
}

// Called after every render of the window.
export function wireHomeScene(showFriends: boolean): void {
  unwire?.();
  unwire = null;
  if (transition && !transition.element.isConnected) endTransition();
  runTicker();
  wireMusicControls();
  const host = world();
  setBalloonHost(host, Boolean(host && settings?.motion && showFriends));
  if (!host) return;
  let frame = 0;
  const move = (event: PointerEvent) => {
    if (settings?.backgroundMode === 'animated' || reduced() || event.pointerType === 'touch') return;
    const box = host.getBoundingClientRect();
    const x = sceneParallax(event.clientX - box.left, box.width, 48);
    const y = sceneParallax(event.clientY - box.top, box.height, 32);
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => {
      if (document.hidden || reduced()) return resetParallax();
      host.style.setProperty('--parallax-x', `${x}px`);
      host.style.setProperty('--parallax-y', `${y}px`);
    });
  };
  const cycle = document.querySelector<HTMLElement>('[data-cycle-background]');
  const toggleCycle = () => void writer((s) => void (s.backgroundAuto = !s.backgroundAuto)).then(() => {
    elapsed = 0;
    updateControls();
  });
  host.addEventListener('pointermove', move);
  host.addEventListener('pointerleave', resetParallax);
  cycle?.addEventListener('click', toggleCycle);
  unwire = () => {
    cancelAnimationFrame(frame);
    host.removeEventListener('pointermove', move);
    host.removeEventListener('pointerleave', resetParallax);
    cycle?.removeEventListener('click', toggleCycle);
  };
}

document.addEventListener('scene-chosen', (event) => void switchScene(String((event as CustomEvent).detail)));

document.addEventListener('visibilitychange', () => {
  if (document.hidden) resetParallax();
  lastTick = 0;
  runTicker();
});

// Unforced catalogue refreshes every minute while the window shows (most do nothing).
setInterval(() => {
  if (settings && !document.hidden) void refreshMusicCatalog(false);
}, 60000);
