// Document-wide input: no context menu, no page-wide text selection, the mouse's side buttons
// (in the history module), eased wheel scrolling while smooth scrolling is off, and the
// foreground marker the stylesheet pauses animations with (script animations are paused here).
import { easeStep, wheelIsNative, wheelTarget } from './easing';

const SCROLLERS = ['.shop-scroll', '.friends-grid', '.skin-scroll', '.page-body', '.cosmetic-grid', '.skin-editor',
  '.inbox-list', '.inbox-detail', '.instance-options', '.profile-choices', '.modal-content', '.accounts-list'].join(',');

const editable = (target: EventTarget | null) => {
  const element = target instanceof Element ? target : null;
  if (!element) return false;
  if (element.closest('input, textarea')) return true;
  const host = element.closest<HTMLElement>('[contenteditable]');
  return Boolean(host && host.isContentEditable);
};

const reduced = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

function easingActive(): boolean {
  const root = document.documentElement;
  return root.dataset.smooth === 'false' && root.dataset.motion !== 'false' && !reduced();
}

function qualifies(element: HTMLElement): boolean {
  const overflow = getComputedStyle(element).overflowY;
  return ['auto', 'scroll', 'overlay'].includes(overflow) && element.clientHeight > 0 &&
    element.scrollHeight > element.clientHeight + 1;
}

let eased: HTMLElement | null = null;
let target = 0;
let frame = 0;
let lastFrame: number | null = null;

function stopEasing(): void {
  if (frame) cancelAnimationFrame(frame);
  frame = 0;
  eased = null;
  lastFrame = null;
}

function step(now: number): void {
  frame = 0;
  const element = eased;
  if (!element || !element.isConnected || !easingActive() || !qualifies(element)) return stopEasing();
  target = Math.max(0, Math.min(element.scrollHeight - element.clientHeight, target));
  const next = easeStep(element.scrollTop, target, lastFrame === null ? null : now - lastFrame);
  lastFrame = now;
  element.scrollTop = next.position;
  if (next.done) return stopEasing();
  frame = requestAnimationFrame(step);
}

function onWheel(event: WheelEvent): void {
  if (!easingActive()) return;
  if (wheelIsNative(event)) return stopEasing();
  let element = event.target instanceof Element ? event.target.closest<HTMLElement>(SCROLLERS) : null;
  while (element && !qualifies(element)) element = element.parentElement?.closest<HTMLElement>(SCROLLERS) ?? null;
  if (!element || event.deltaY === 0) return;
  const base = eased === element ? target : element.scrollTop;
  const next = wheelTarget(event, base, element.clientHeight, element.scrollHeight);
  if (next === base) return;
  event.preventDefault();
  if (eased !== element) {
    stopEasing();
    eased = element;
  }
  target = next;
  if (!frame) frame = requestAnimationFrame(step);
}

export function isForeground(): boolean {
  return document.visibilityState === 'visible' && document.hasFocus();
}

// Animations made by script, which the stylesheet's pause does not reach: paused where they stand
// when the window leaves the foreground, and resumed when it is back.
const pausedAway = new Set<Animation>();

function holdScriptAnimations(foreground: boolean): void {
  if (foreground) {
    for (const animation of pausedAway) if (animation.playState === 'paused') animation.play();
    pausedAway.clear();
    return;
  }
  for (const animation of document.getAnimations()) {
    if (animation.playState !== 'running' || animation instanceof CSSAnimation) continue;
    animation.pause();
    pausedAway.add(animation);
  }
}

export function trackForeground(callback: () => void = () => {}): () => void {
  const update = () => {
    document.documentElement.dataset.foreground = String(isForeground());
    callback();
  };
  update();
  document.addEventListener('visibilitychange', update);
  addEventListener('focus', update);
  addEventListener('blur', update);
  return () => {
    document.removeEventListener('visibilitychange', update);
    removeEventListener('focus', update);
    removeEventListener('blur', update);
  };
}

export function isSoftwareGraphics(): boolean {
  return document.documentElement.dataset.softwareGraphics === 'true';
}

export function installInput(): void {
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('selectstart', (e) => {
    if (!editable(e.target)) e.preventDefault();
  });
  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'a' && !editable(e.target)) {
      e.preventDefault();
      getSelection()?.removeAllRanges();
    }
  });
  addEventListener('wheel', onWheel, { passive: false });
  document.addEventListener('pointerdown', stopEasing, true);
  document.addEventListener('keydown', stopEasing, true);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) stopEasing();
  });
  trackForeground(() => holdScriptAnimations(isForeground()));
}
