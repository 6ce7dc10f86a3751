import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { balloonElement } from '../src/home/balloon';
import { fillHead, type HeadCanvas, type HeadPicture } from '../src/home/head-drawing';

// A canvas that writes down what is drawn on it.
class FakeNode {
  className = '';
  textContent = '';
  width = 0;
  height = 0;
  isConnected = true;
  dataset: Record<string, string> = {};
  style: Record<string, string> = {};
  children: FakeNode[] = [];
  attributes = new Map<string, string>();
  drawn: string[] = [];
  constructor(readonly tagName: string) {}
  append(...nodes: FakeNode[]): void { this.children.push(...nodes); }
  setAttribute(name: string, value: string): void { this.attributes.set(name, value); }
  getContext(kind: string) {
    if (this.tagName !== 'canvas' || kind !== '2d') return null;
    const drawn = this.drawn;
    const g = {
      imageSmoothingEnabled: true,
      fillStyle: '' as unknown,
      clearRect: (x: number, y: number, w: number, h: number) => drawn.push(`clear ${x},${y},${w},${h}`),
      fillRect: (x: number, y: number, w: number, h: number) => drawn.push(`fill ${String(g.fillStyle)} ${x},${y},${w},${h}`),
      drawImage: (image: { name: string }, ...at: number[]) =>
        drawn.push(`${g.imageSmoothingEnabled ? 'smooth' : 'sharp'} ${image.name} ${at.slice(0, 4).join(',')} -> ${at.slice(4).join(',')}`),
    };
    return g;
  }
  all(): FakeNode[] { return [this, ...this.children.flatMap((c) => c.all())]; }
}

const fakeDocument = { createElement: (tag: string) => new FakeNode(tag) } as unknown as Pick<Document, 'createElement'>;
const picture = (name: string, naturalWidth = 64) => ({ name, naturalWidth }) as unknown as HeadPicture;
const settle = () => new Promise((resolve) => setImmediate(resolve));

const DEFAULT_FACE_DRAWN = [
  'clear 0,0,32,32',
  'fill #ad8060 0,0,32,32', 'fill #443126 0,0,32,10', 'fill #443126 0,8,4,12', 'fill #443126 28,8,4,12',
  'fill #eee 4,16,8,4', 'fill #eee 20,16,8,4', 'fill #514381 8,16,4,4', 'fill #514381 20,16,4,4', 'fill #59392e 8,25,16,5',
];
const faceDrawn = (name: string, s: number) =>
  ['clear 0,0,32,32', `sharp ${name} ${8 * s},${8 * s},${8 * s},${8 * s} -> 0,0,32,32`, `sharp ${name} ${40 * s},${8 * s},${8 * s},${8 * s} -> 0,0,32,32`];

describe('player head drawing', () => {
  const ID = '069a79f444e94726a5befca90e38aaf5';
  const cases: { name: string; id: string; skin: 'none' | 'ok' | 'fails'; width?: number; change?: (c: FakeNode) => void; then: string[] }[] = [
    { name: 'the browser preview has no skins', id: ID, skin: 'none', then: [] },
    { name: 'a canvas without a player', id: '', skin: 'ok', then: [] },
    { name: "the player's face and hat", id: ID, skin: 'ok', then: faceDrawn('skin', 1) },
    { name: 'a skin of twice the size', id: ID, skin: 'ok', width: 128, then: faceDrawn('skin', 2) },
    { name: 'a skin that does not come', id: ID, skin: 'fails', then: [] },
    { name: 'a canvas that left the page', id: ID, skin: 'ok', change: (c) => { c.isConnected = false; }, then: [] },
    { name: 'a canvas that now shows another player', id: ID, skin: 'ok', change: (c) => { c.dataset.head = 'ab'; }, then: [] },
  ];
  for (const c of cases) {
    it(`draws the default face at once, then: ${c.name}`, async () => {
      const canvas = new FakeNode('canvas');
      if (c.id) canvas.dataset.head = c.id;
      const asked: string[] = [];
      const skinOf = c.skin === 'none' ? null : (id: string) => {
        asked.push(id);
        return c.skin === 'ok' ? Promise.resolve(picture('skin', c.width)) : Promise.reject(new Error('no skin'));
      };
      fillHead(canvas as unknown as HeadCanvas, skinOf);
      assert.deepEqual(canvas.drawn, DEFAULT_FACE_DRAWN);
      c.change?.(canvas);
      await settle();
      assert.deepEqual(canvas.drawn.slice(DEFAULT_FACE_DRAWN.length), c.then);
      assert.deepEqual(asked, c.skin !== 'none' && c.id ? [c.id] : []);
    });
  }
});

describe('friend balloon', () => {
  it("carries the friend's head, drawn at once and then with the friend's face", async () => {
    const friend = { id: '069A79F4-44E9-4726-A5BE-FCA90E38AAF5', name: '<b>Notch</b>' };
    const asked: string[] = [];
    const balloon = balloonElement(fakeDocument, friend, (canvas) => fillHead(canvas, (id) => {
      asked.push(id);
      return Promise.resolve(picture(`face of ${id}`));
    })) as unknown as FakeNode;
    assert.equal(balloon.className, 'friend-balloon');
    assert.equal(balloon.attributes.get('aria-hidden'), 'true');
    const heads = balloon.all().filter((n) => n.tagName === 'canvas');
    assert.equal(heads.length, 1);
    const head = heads[0]!;
    assert.deepEqual([head.className, head.width, head.height, head.dataset.head], ['player-head', 32, 32, friend.id]);
    assert.deepEqual(head.drawn, DEFAULT_FACE_DRAWN, 'the passenger is drawn before the balloon is shown');
    await settle();
    assert.deepEqual(asked, [friend.id]);
    assert.deepEqual(head.drawn.slice(DEFAULT_FACE_DRAWN.length), faceDrawn(`face of ${friend.id}`, 1));
    const name = balloon.all().find((n) => n.className === 'balloon-name')!;
    assert.equal(name.textContent, '<b>Notch</b>');
    assert.deepEqual(balloon.all().map((n) => n.tagName), ['div', 'div', 'img', 'canvas', 'i', 'span']);
  });
});
