// Motion shared by every control: whether it may play, the standard curve, dismiss and
// entrance animations.

export const standardEasing = 'cubic-bezier(.22,.75,.25,1)';

const reducedMotion = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

export function motionAllowed(): boolean {
  return document.documentElement.dataset.motion !== 'false' && !reducedMotion();
}

const entrances = new Set<Animation>();

export function cancelEntranceAnimations(): void {
  for (const animation of entrances) animation.cancel();
  entrances.clear();
}

function track(animation: Animation): void {
  entrances.add(animation);
  const forget = () => {
    entrances.delete(animation);
    animation.cancel();
  };
  animation.addEventListener('finish', forget);
  animation.addEventListener('cancel', () => entrances.delete(animation));
}

// Calls `changed` whenever motion turns off or on (the marker or the system preference).
export function watchMotion(changed: (allowed: boolean) => void): void {
  let last = motionAllowed();
  const check = () => {
    const now = motionAllowed();
    if (now === last) return;
    last = now;
    if (!now) cancelEntranceAnimations();
    changed(now);
  };
  new MutationObserver(check).observe(document.documentElement, { attributes: true, attributeFilter: ['data-motion'] });
  globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').addEventListener('change', check);
}

const dismissing = new WeakSet<Element>();

export function playDismissAnimation(element: HTMLElement, done: () => void = () => element.remove()): void {
  if (dismissing.has(element)) return;
  dismissing.add(element);
  element.inert = true;
  if (!motionAllowed()) {
    done();
    return;
  }
  element.classList.add('leaving');
  setTimeout(done, 160);
}

export function setRevealed(element: HTMLElement, open: boolean): void {
  const first = element.dataset.open === undefined;
  if (!first && (element.dataset.open === 'true') === open) return;
  element.dataset.open = String(open);
  element.inert = !open;
  if (open) element.removeAttribute('aria-hidden');
  else element.setAttribute('aria-hidden', 'true');
  if (first) requestAnimationFrame(() => requestAnimationFrame(() => element.classList.add('reveal-ready')));
}

const visible = (e: Element) => {
  const box = (e as HTMLElement).getBoundingClientRect();
  return box.width > 0 && box.height > 0;
};

// The window's entrance after the first render.
export function playStartupEntrance(): void {
  cancelEntranceAnimations();
  if (!motionAllowed()) return;
  document.querySelectorAll('.sidebar .nav-button').forEach((button, i) => {
    track(button.animate([{ opacity: 0, transform: 'translateY(-12px)' }, { opacity: 1, transform: 'none' }],
      { duration: 320, delay: 32 * i, easing: standardEasing, fill: 'backwards' }));
  });
  const selectors = ['.titlebar', '.player-stage', '.player-name', '#hero-launch', '.play-tools', '.friends-panel',
    '.news-panel', '.referral-invite', '.versions-layout', '.settings-groups', '.locker-browser', '.shop-grid'];
  const chosen: Element[] = [];
  for (const selector of selectors) {
    for (const element of document.querySelectorAll(selector)) {
      if (chosen.length >= 12) break;
      if (!visible(element) || chosen.some((c) => c.contains(element) || element.contains(c))) continue;
      chosen.push(element);
    }
  }
  if (!chosen.some((e) => e.closest('.page-body') || e.matches('.player-stage, .versions-layout'))) {
    const body = document.querySelector('.page-body');
    if (body && chosen.length < 12) chosen.push(body);
  }
  chosen.forEach((element, i) => {
    track(element.animate([{ opacity: 0, transform: 'translateY(-22px)' }, { opacity: 1, transform: 'none' }],
      { duration: 460, delay: Math.min(270, 45 * i), easing: standardEasing, fill: 'backwards' }));
  });
}
