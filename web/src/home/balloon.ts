// One friend's balloon: the balloon picture, the friend's head as its passenger (drawn at once by
// `fillHead`), the basket and the friend's name below, hidden from assistive technology.
import { headAttribute } from './head-cache';
import type { BalloonFriend } from './sky-rules';

export function balloonElement(doc: Pick<Document, 'createElement'>, friend: BalloonFriend,
  fillHead: (canvas: HTMLCanvasElement) => void): HTMLElement {
  const element = doc.createElement('div');
  element.className = 'friend-balloon';
  element.setAttribute('aria-hidden', 'true');
  const head = doc.createElement('canvas');
  head.className = 'player-head';
  head.width = head.height = 32;
  head.dataset.head = headAttribute(friend.id);
  const name = doc.createElement('span');
  name.className = 'balloon-name';
  name.textContent = friend.name;
  const bob = doc.createElement('div');
  bob.className = 'balloon-bob';
  bob.append(Object.assign(doc.createElement('img'), { src: '/assets/sprites/balloon.png', alt: '', width: 80, height: 90 }), head,
    Object.assign(doc.createElement('i'), { className: 'balloon-basket' }), name);
  element.append(bob);
  fillHead(head);
  return element;
}
