// Notices: short messages stacked in the top right corner, at most three.
import { html, render } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { pixelIcon } from './icons';
import { motionAllowed, watchMotion } from './motion';
import { DEFAULT_NOTICE_MS, MAX_NOTICES, NoticeList, NoticeTimer } from './notice-list';

export interface NoticeAction {
  label: string;
  run(): Promise<unknown> | unknown;
}

interface Shown {
  element: HTMLElement;
  dismiss(): void;
  restart(): void;
}

const notices = new NoticeList<Shown>();
const closing: HTMLElement[] = [];
const running = new Map<HTMLElement, Animation[]>();

function host(): HTMLElement {
  let aside = document.getElementById('launcher-notifications');
  if (!aside) {
    aside = document.createElement('aside');
    aside.id = 'launcher-notifications';
    aside.setAttribute('aria-label', 'Launcher notifications');
    document.body.append(aside);
  }
  return aside;
}

export function showNotice(text: string, duration = DEFAULT_NOTICE_MS, action?: NoticeAction): void {
  if (!notices.admit(text)) return;
  const holder = document.createElement('div');
  render(html`<section class="launcher-notice">
      <span class="notice-symbol" aria-hidden="true">${unsafeHTML(pixelIcon('bell'))}</span>
      <p role="status" aria-live="polite">${text}</p>
      <button class="button square" aria-label="Dismiss notification" title="Dismiss notification">${unsafeHTML(pixelIcon('close'))}</button>
      ${action ? html`<button class="button notice-action">${action.label}</button>` : ''}
      <div class="notice-progress"><i></i></div>
    </section>`, holder);
  const element = holder.firstElementChild as HTMLElement;
  const paragraph = element.querySelector('p')!;
  const bar = element.querySelector<HTMLElement>('.notice-progress i')!;
  let key = text;
  let barAnimation: Animation | null = null;
  let dismissed = false;
  let pointerInside = false;
  let focusInside = false;

  const timer = new NoticeTimer(duration, () => entry.dismiss(), (run, ms) => setTimeout(run, ms), (h) => clearTimeout(h as number));
  const freezeBar = () => barAnimation?.pause();
  const entry: Shown = {
    element,
    restart() {
      if (dismissed) return;
      barAnimation?.cancel();
      barAnimation = null;
      bar.style.transform = 'scaleX(1)';
      if (motionAllowed()) {
        barAnimation = bar.animate([{ transform: 'scaleX(1)' }, { transform: 'scaleX(0)' }],
          { duration, easing: 'linear', fill: 'forwards' });
      }
      timer.restart();
    },
    dismiss() {
      if (dismissed) return;
      dismissed = true;
      timer.pause();
      freezeBar();
      notices.forget(key, entry);
      if (!motionAllowed()) {
        element.remove();
        return;
      }
      element.inert = true;
      element.style.pointerEvents = 'none';
      closing.push(element);
      while (closing.length > MAX_NOTICES) closing.shift()!.remove();
      const style = getComputedStyle(element);
      const leave = element.animate([
        { opacity: style.opacity, transform: style.transform === 'none' ? 'none' : style.transform, height: `${element.offsetHeight}px`,
          paddingTop: style.paddingTop, paddingBottom: style.paddingBottom, borderTopWidth: style.borderTopWidth,
          borderBottomWidth: style.borderBottomWidth, marginBottom: '10px' },
        { opacity: 0, transform: 'translateX(24px)', height: '0px', paddingTop: '0px', paddingBottom: '0px',
          borderTopWidth: '0px', borderBottomWidth: '0px', marginBottom: '0px' },
      ], { duration: 180, easing: 'cubic-bezier(.4,0,1,1)', fill: 'forwards' });
      running.set(element, [leave]);
      const remove = () => {
        element.remove();
        running.delete(element);
        const at = closing.indexOf(element);
        if (at >= 0) closing.splice(at, 1);
      };
      leave.addEventListener('finish', remove);
      setTimeout(remove, 240);
    },
  };
  const pause = () => {
    timer.pause();
    freezeBar();
  };
  element.addEventListener('pointerenter', () => {
    pointerInside = true;
    pause();
  });
  element.addEventListener('pointerleave', () => {
    pointerInside = false;
    if (!focusInside) entry.restart();
  });
  element.addEventListener('focusin', () => {
    focusInside = true;
    pause();
  });
  element.addEventListener('focusout', (e) => {
    if (element.contains(e.relatedTarget as Node)) return;
    focusInside = false;
    if (!pointerInside) entry.restart();
  });
  element.querySelector('[aria-label="Dismiss notification"]')!.addEventListener('click', () => entry.dismiss());
  const actionButton = element.querySelector<HTMLButtonElement>('.notice-action');
  actionButton?.addEventListener('click', async () => {
    actionButton.disabled = true;
    try {
      await action!.run();
      entry.dismiss();
    } catch (error) {
      notices.forget(key, entry);
      key = String(error);
      paragraph.textContent = key;
      notices.add(key, entry);
      actionButton.disabled = false;
      entry.restart();
    }
  });
  notices.add(text, entry);
  host().append(element);
  if (motionAllowed()) {
    const enter = element.animate([{ transform: 'translateY(-10px)', opacity: 0.5 }, { transform: 'none', opacity: 1 }],
      { duration: 240, easing: 'cubic-bezier(.22,.75,.25,1)' });
    running.set(element, [enter]);
  }
  entry.restart();
}

// Motion switched off: bars stop, closing notices go at once, entrances end.
export function watchNoticeMotion(): void {
  watchMotion((allowed) => {
    if (allowed) return;
    document.querySelectorAll<HTMLElement>('#launcher-notifications .notice-progress i').forEach((bar) =>
      bar.getAnimations().forEach((a) => a.cancel()));
    for (const element of closing.splice(0)) element.remove();
    for (const [element, list] of running) {
      list.forEach((a) => a.cancel());
      if (element.inert) element.remove();
    }
    running.clear();
  });
}
