// One overlay surface at a time (modal, managed popover, page dialog): the rest of the window
// turns inert, Escape and a click beside it close it, Tab stays inside; modal dialogs in
// #modal-root; anchored popovers.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { pixelIcon } from './icons';
import { cancelEntranceAnimations, motionAllowed, playDismissAnimation, standardEasing } from './motion';
import { placeAnchoredPopover } from './placement';

export type Release = (() => void) & { opened: boolean };

interface Surface {
  element: HTMLElement;
  close: () => boolean | void;
  release: Release;
}

let current: Surface | null = null;
let openSelectOpen: () => boolean = () => false;
let closeOpenSelectNow: () => void = () => {};

// The custom selects tell the surfaces whether a list is open (Escape belongs to it then).
export function connectSelects(isOpen: () => boolean, closeNow: () => void): void {
  openSelectOpen = isOpen;
  closeOpenSelectNow = closeNow;
}

const FOCUSABLE = 'button:not([disabled]):not([hidden]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex="0"]';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (e) => !e.closest('[inert]') && !e.classList.contains('bedrock-select-source') && e.getClientRects().length > 0,
  );
}

function refuses(surface: Surface): boolean {
  return surface.element.dataset.busy === 'true' || surface.close() === false;
}

// Asks the open surface to close; false when it is busy or refuses.
export function closeCurrentSurface(): boolean {
  if (!current) return true;
  const surface = current;
  if (refuses(surface)) return false;
  if (current === surface) {
    surface.release();
  }
  return true;
}

export function currentSurface(): HTMLElement | null {
  return current?.element ?? null;
}

export function registerSurface(element: HTMLElement, close: () => boolean | void, trigger?: HTMLElement | null): Release {
  if (current) {
    const old = current;
    if (refuses(old)) {
      element.remove();
      const nothing = (() => {}) as Release;
      nothing.opened = false;
      return nothing;
    }
    old.release();
    old.element.remove();
  }
  cancelEntranceAnimations();
  let scrim: HTMLElement | null = null;
  if (!(element instanceof HTMLDialogElement)) {
    scrim = document.createElement('div');
    scrim.className = 'surface-scrim';
    scrim.addEventListener('click', () => close());
    (document.querySelector('.window') ?? document.body).append(scrim);
  }
  element.classList.add('surface-managed');
  if (trigger) {
    trigger.classList.add('surface-trigger');
    trigger.setAttribute('aria-expanded', 'true');
  }
  const inertBefore = new Map<HTMLElement, boolean>();
  for (const region of document.querySelectorAll<HTMLElement>('.shell>main, .sidebar, .header-actions>*')) {
    if (region === trigger || region.contains(element)) continue;
    inertBefore.set(region, region.inert);
    region.inert = true;
  }
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && !openSelectOpen()) {
      event.preventDefault();
      event.stopImmediatePropagation();
      close();
    } else if (event.key === 'Tab' && !(element instanceof HTMLDialogElement)) {
      const list = focusables(element);
      event.preventDefault();
      if (!list.length) return;
      const at = list.indexOf(document.activeElement as HTMLElement);
      const next = at < 0 ? (event.shiftKey ? list.length - 1 : 0) : (at + (event.shiftKey ? -1 : 1) + list.length) % list.length;
      list[next]!.focus();
    }
  };
  document.addEventListener('keydown', onKey, true);
  let released = false;
  const release = (() => {
    if (released) return;
    released = true;
    document.removeEventListener('keydown', onKey, true);
    scrim?.remove();
    element.classList.remove('surface-managed');
    if (trigger) {
      trigger.classList.remove('surface-trigger');
      trigger.setAttribute('aria-expanded', 'false');
    }
    for (const [region, was] of inertBefore) region.inert = was;
    if (current?.element === element) current = null;
  }) as Release;
  release.opened = true;
  current = { element, close, release };
  return release;
}

// Modal dialogs.
let modalRelease: Release | null = null;
let modalFocusBack: HTMLElement | null = null;
let modalBackdrop: HTMLElement | null = null;
export let modalGeneration = 0;
let cancelCommands: () => Promise<unknown> = () => Promise.resolve();

// What every modal close sends to the core (desktop only).
export function setModalCancel(run: () => Promise<unknown>): void {
  cancelCommands = run;
}

export interface ModalOptions {
  onAction?: (action: string, button: HTMLElement) => void;
}

export function openModal(title: string, body: TemplateResult, footer: TemplateResult, options: ModalOptions = {}): HTMLElement | null {
  const focused = document.activeElement as HTMLElement | null;
  if (!closeCurrentSurface()) return null;
  closeOpenSelectNow();
  const root = document.getElementById('modal-root');
  if (!root) return null;
  // Each modal is drawn fresh: the last one's elements may still be leaving.
  const holder = document.createElement('div');
  render(html`<div class="modal-backdrop">
      <section class="modal" role="dialog" aria-modal="true" aria-labelledby="modal-title">
        <header>
          <h2 id="modal-title">${title}</h2>
          <button class="button square" data-action="dismiss" aria-label="Close" title="Close">${unsafeHTML(pixelIcon('close'))}</button>
        </header>
        <div class="modal-content">${body}</div>
        <footer>${footer}</footer>
      </section>
    </div>`, holder);
  const backdrop = holder.firstElementChild as HTMLElement;
  root.append(backdrop);
  const trigger = focused && focused.closest('.header-actions') ? focused : null;
  const release = registerSurface(backdrop, () => {
    void closeModal();
  }, trigger);
  if (!release.opened) return null;
  modalRelease = release;
  modalFocusBack = focused;
  modalBackdrop = backdrop;
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop) void closeModal();
    const button = (event.target as HTMLElement).closest<HTMLElement>('[data-action]');
    if (!button || !backdrop.contains(button)) return;
    const action = button.dataset.action!;
    if (action === 'dismiss') void closeModal();
    else options.onAction?.(action, button);
  });
  backdrop.querySelector<HTMLElement>('input, button, select')?.focus();
  return backdrop.querySelector<HTMLElement>('.modal');
}

export function closeModal(animate = true, restoreFocus = true): Promise<void> {
  const backdrop = modalBackdrop;
  modalRelease?.();
  modalRelease = null;
  modalBackdrop = null;
  closeOpenSelectNow();
  modalGeneration += 1;
  const cancelled = cancelCommands().then(() => undefined, () => undefined);
  if (backdrop) {
    if (animate) playDismissAnimation(backdrop);
    else backdrop.remove();
  }
  if (restoreFocus && modalFocusBack && modalFocusBack.isConnected) modalFocusBack.focus();
  modalFocusBack = null;
  return cancelled;
}

export interface PopoverOptions {
  width: number;
  maxHeight?: number;
  preferred?: 'down' | 'up';
  align?: 'end' | 'start';
  dismiss?: () => void;
}

export type PopoverHandle = (() => void) & {
  close(done?: () => void, animate?: boolean): void;
  open(): void;
  hint(): void;
  isClosing(): boolean;
};

export function openAnchoredPopover(popover: HTMLElement, anchor: HTMLElement, options: PopoverOptions): PopoverHandle {
  let disposed = false;
  let closing = false;
  let frame = 0;
  let animation: Animation | null = null;
  let pulse: Animation | null = null;
  let pendingDone: (() => void) | null = null;
  let release: Release | null = null;
  popover.style.animation = 'none';
  const place = () => {
    frame = 0;
    if (disposed || !popover.isConnected || !anchor.isConnected) return;
    const box = anchor.getBoundingClientRect();
    const p = placeAnchoredPopover({
      anchor: box, width: options.width, contentHeight: popover.scrollHeight, maxHeight: options.maxHeight,
      preferred: options.preferred ?? 'down', align: options.align ?? 'end',
      windowWidth: innerWidth, windowHeight: innerHeight,
    });
    Object.assign(popover.style, {
      width: `${p.width}px`, maxHeight: `${p.maxHeight}px`, left: `${p.left}px`,
      top: p.top === undefined ? 'auto' : `${p.top}px`, bottom: p.bottom === undefined ? 'auto' : `${p.bottom}px`,
    });
    popover.dataset.openDirection = p.direction;
  };
  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(place);
  };
  const observer = new ResizeObserver(schedule);
  observer.observe(popover);
  observer.observe(anchor);
  addEventListener('resize', schedule);
  const clipped = () => (popover.dataset.openDirection === 'up' ? 'inset(100% 0 0 0)' : 'inset(0 0 100% 0)');
  const open = () => {
    closing = false;
    pendingDone = null;
    popover.inert = false;
    popover.style.pointerEvents = '';
    place();
    if (!motionAllowed()) return;
    const from = animation ? getComputedStyle(popover).clipPath : clipped();
    animation?.cancel();
    animation = popover.animate([{ clipPath: from === 'none' ? clipped() : from }, { clipPath: 'inset(0 0 0 0)' }],
      { duration: 280, easing: standardEasing });
  };
  const handle = (() => {
    if (disposed) return;
    disposed = true;
    release?.();
    animation?.cancel();
    pulse?.cancel();
    if (frame) cancelAnimationFrame(frame);
    observer.disconnect();
    removeEventListener('resize', schedule);
  }) as PopoverHandle;
  handle.close = (done = () => {}, animate = true) => {
    if (closing && animate) return;
    closing = true;
    popover.inert = true;
    popover.style.pointerEvents = 'none';
    if (!animate || !motionAllowed()) {
      animation?.cancel();
      done();
      return;
    }
    pendingDone = done;
    animation?.cancel();
    animation = popover.animate([{ clipPath: 'inset(0 0 0 0)' }, { clipPath: clipped() }],
      { duration: 200, easing: standardEasing, fill: 'forwards' });
    const mine = animation;
    mine.addEventListener('finish', () => {
      if (animation === mine && pendingDone) {
        const run = pendingDone;
        pendingDone = null;
        run();
      }
    });
  };
  handle.open = open;
  handle.hint = () => {
    if (closing) return open();
    if (!motionAllowed() || pulse) return;
    pulse = popover.animate([{ transform: 'scale(1)' }, { transform: 'scale(1.008)', offset: 0.45 }, { transform: 'scale(1)' }],
      { duration: 240, easing: 'ease-out' });
    pulse.addEventListener('finish', () => (pulse = null));
  };
  handle.isClosing = () => closing;
  if (options.dismiss) {
    release = registerSurface(popover, options.dismiss, anchor);
  }
  open();
  return handle;
}

// An empty modal dialog in #modal-root, for dialogs that manage their own surface: the backdrop
// and the dialog section labelled by the element with `labelledBy`.
export function createModalFrame(backdropClass: string, dialogClass: string, labelledBy: string): { backdrop: HTMLElement; dialog: HTMLElement } {
  const backdrop = document.createElement('div');
  backdrop.className = `modal-backdrop ${backdropClass}`;
  const dialog = document.createElement('section');
  dialog.className = `modal ${dialogClass}`;
  dialog.setAttribute('role', 'dialog');
  dialog.setAttribute('aria-modal', 'true');
  dialog.setAttribute('aria-labelledby', labelledBy);
  backdrop.append(dialog);
  (document.getElementById('modal-root') ?? document.body).append(backdrop);
  return { backdrop, dialog };
}
