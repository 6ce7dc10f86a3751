// Hot-air balloons that carry online friends across the Home world now and then.
import { motionAllowed } from '../controls/motion';
import { balloonElement } from './balloon';
import { fillPlayerHead } from './player-heads';
import { balloonCandidates, type BalloonFriend } from './sky-rules';

export interface Friend { uuid?: unknown; id?: unknown; name?: unknown; online?: unknown; accepted?: unknown; status?: unknown }

const FRIEND_ID = /^[0-9a-fA-F-]{32,36}$/;
let friends: BalloonFriend[] = [];
let updatedAt = -Infinity;
let lastShown: string | null = null;
let host: HTMLElement | null = null;
let enabled = false;
let timer = 0;
let balloon: { element: HTMLElement; friend: string; animation: Animation } | null = null;

const canFly = () => enabled && host !== null && host.isConnected && !document.hidden && motionAllowed();

export function setBalloonFriends(list: Friend[]): void {
  friends = list.filter((f) => f && f.online === true && f.accepted !== false && typeof f.name === 'string')
    .map((f) => ({ id: String(f.uuid ?? f.id ?? ''), name: String(f.name) }))
    .filter((f) => FRIEND_ID.test(f.id));
  updatedAt = performance.now();
  if (balloon && !friends.some((f) => f.id === balloon!.friend)) removeBalloon();
}

function removeBalloon(): void {
  balloon?.animation.cancel();
  balloon?.element.remove();
  balloon = null;
}

function schedule(delay = 45000 + Math.random() * 25000): void {
  clearTimeout(timer);
  if (!canFly()) return;
  timer = window.setTimeout(launch, delay);
}

function launch(): void {
  if (!canFly() || !host) return;
  const candidates = balloonCandidates(friends, updatedAt, performance.now(), lastShown);
  if (!candidates.length) return schedule(15000);
  const friend = candidates[Math.floor(Math.random() * candidates.length)]!;
  lastShown = friend.id;
  const element = balloonElement(document, friend, fillPlayerHead);
  element.style.top = `${9 + Math.random() * 21}%`;
  host.append(element);
  const width = host.clientWidth;
  const fromLeft = Math.random() < 0.5;
  const [from, to] = fromLeft ? [-150, width + 25] : [width + 25, -150];
  const animation = element.animate([{ transform: `translateX(${from}px)` }, { transform: `translateX(${to}px)` }],
    { duration: 22000, easing: 'linear', fill: 'forwards' });
  balloon = { element, friend: friend.id, animation };
  animation.finished.then(() => {
    if (balloon?.element !== element) return;
    removeBalloon();
    schedule();
  }, () => {});
}

function onChange(): void {
  if (!motionAllowed()) {
    removeBalloon();
    clearTimeout(timer);
    return;
  }
  if (document.hidden) {
    balloon?.animation.pause();
    clearTimeout(timer);
    return;
  }
  if (balloon) balloon.animation.play();
  else schedule(16000 + Math.random() * 8000);
}

const media = matchMedia('(prefers-reduced-motion: reduce)');

// The Home world (or none) and whether balloons may fly there (motion on, friends shown).
export function setBalloonHost(next: HTMLElement | null, on: boolean): void {
  if (next === host && on === enabled) return;
  clearTimeout(timer);
  removeBalloon();
  document.removeEventListener('visibilitychange', onChange);
  media.removeEventListener('change', onChange);
  host = next;
  enabled = on;
  if (!host || !enabled) return;
  document.addEventListener('visibilitychange', onChange);
  media.addEventListener('change', onChange);
  schedule(16000 + Math.random() * 8000);
}
