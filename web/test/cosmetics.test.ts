import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  attachmentSize, auraLook, auraOffset, capeFrameIndex, capeMode, capeThumbnailRect, chromaColor, fitRect, lookToPreviewItems,
  previewFraming, rendererNumber, spriteFrameRect, thumbnailAnimates, wingPlacement, wingThumbnailRects, wingYaw,
} from '../src/cosmetics/cosmetic-rules';
import { animationLength, emoteBones, evaluateChannel, firstAnimation, homeEmoteDuration, homeEmoteIds, pickEmote } from '../src/cosmetics/emote-rules';
import { DecodedCache, PREVIEW_MAX_ENTRIES, PreviewCache } from '../src/cosmetics/preview-cache';
import { PollRound } from '../src/cosmetics/poll-rules';
import type { CosmeticPreview } from '../src/cosmetics/cosmetic-rules';

const close = (a: readonly number[], b: readonly number[]) => a.every((v, i) => Math.abs(v - b[i]!) < 1e-9);

describe('cosmetic drawing parameters', () => {
  it('reads renderer numbers with their defaults for missing or non-finite values', () => {
    const r = { fps: '12', frames: 'x', width: null, height: Infinity, flag: true, list: [3] };
    assert.equal(rendererNumber(r, 'fps', 1), 12);
    assert.equal(rendererNumber(r, 'frames', 1), 1);
    assert.equal(rendererNumber(r, 'width', 1), 1);
    assert.equal(rendererNumber(r, 'height', 1), 1);
    assert.equal(rendererNumber(r, 'flag', 1), 1);
    assert.equal(rendererNumber(r, 'list', 1), 1);
    assert.equal(rendererNumber(null, 'fps', 7), 7);
  });

  it('finds the sprite cell of a time, with variants and wrap-around', () => {
    const r = { columns: 4, rows: 2, variants: 2, fps: 2, frames: 3 };
    // t = 1.2 s at 2 fps: frame 2; cell = 2 × 2 + 1 = 5 → column 1, row 1
    assert.deepEqual(spriteFrameRect(r, 256, 128, 1.2, 1), { x: 64, y: 64, w: 64, h: 64 });
    // frame 3 wraps to 0
    assert.deepEqual(spriteFrameRect(r, 256, 128, 1.5, 0), { x: 0, y: 0, w: 64, h: 64 });
    assert.deepEqual(spriteFrameRect(r, 256, 128, NaN, 0), { x: 0, y: 0, w: 64, h: 64 });
    assert.deepEqual(spriteFrameRect(r, 256, 128, -3, 0), { x: 0, y: 0, w: 64, h: 64 });
  });

  it('draws without throwing or NaN for NaN, negative and 1e308 parameters', () => {
    for (const value of [NaN, -5, 1e308, -1e308, Infinity, '1e308']) {
      const r = { columns: value, rows: value, variants: value, fps: value, frames: value, width: value, height: value,
        offsetY: value, offsetZ: value, flapSpeed: value, flapAngle: value, outerU: value, opacity: value, scrollX: value, scrollY: value };
      for (const t of [0, 0.65, 3.7, 1e308, NaN]) {
        const rect = spriteFrameRect(r, 64, 64, t, 1);
        assert.ok(Object.values(rect).every(Number.isFinite), `sprite ${String(value)} at ${t}`);
        assert.ok(Number.isFinite(wingYaw(r, 1, t)));
        assert.ok(auraOffset('aura:custom_x', r, t).every(Number.isFinite));
        assert.ok(chromaColor(t).every((c) => c >= 0.2 && c <= 1));
      }
      const size = attachmentSize('wing', r);
      assert.ok(size.width >= 1.6 && size.width <= 48 && size.height >= 1.6 && size.height <= 48);
      const place = wingPlacement(r, -1, size.width, size.height);
      assert.ok([place.position.x, place.shift.x, place.shift.y].every(Number.isFinite));
      assert.ok(Object.values(capeThumbnailRect(r, 64).source).every(Number.isFinite));
      const fit = fitRect(spriteFrameRect(r, 64, 64, 0), 136);
      assert.ok(Object.values(fit.target).every(Number.isFinite));
      const look = auraLook('aura:custom_x', r, '', false);
      assert.ok(look.opacity >= 0 && look.opacity <= 1);
    }
  });

  it('cycles the chroma colour through six sextants in eight seconds', () => {
    assert.ok(close(chromaColor(0), [1, 0.2, 0.2]));
    assert.ok(close(chromaColor(2), [0.6, 1, 0.2]));   // h = 1.5: the second sextant, half way
    assert.ok(close(chromaColor(8), chromaColor(0)));
    assert.ok(close(chromaColor(-1), chromaColor(7)));
  });

  it('shows a cape by its flags: 1 cape, 4 elytra, neither hidden, 2 animates, absent all', () => {
    assert.deepEqual(capeMode(4), { show: 'elytra', animate: false });
    assert.deepEqual(capeMode(0), { show: null, animate: false });
    assert.deepEqual(capeMode(2), { show: null, animate: true });
    assert.deepEqual(capeMode(1), { show: 'cape', animate: false });
    assert.deepEqual(capeMode(5), { show: 'cape', animate: false });
    assert.deepEqual(capeMode(undefined), { show: 'cape', animate: true });
    assert.deepEqual(capeMode(NaN), { show: 'cape', animate: true });
  });

  it('picks the cape frame of a time: 24 frames at 12 fps show frame 13 at 1.1 s', () => {
    assert.equal(capeFrameIndex(12, 24, 1.1), 13);
    assert.equal(capeFrameIndex(undefined, 24, 1.1), 11);
    assert.equal(capeFrameIndex(0, 24, 100), 1);     // at least 0.01 fps
    assert.equal(capeFrameIndex(12, 24, NaN), 0);
    assert.equal(capeFrameIndex(1e308, 24, 1e308), 0);
  });

  it('makes preview items from a look in its own key order', () => {
    const look = JSON.parse('{"wing":"wing:bat","capeFlags":4,"cape":"cape:sky","emote":"","aura":"aura:hacker","chroma":["aura:hacker"],"auraColors":{"aura:hacker":"#112233"},"shareIcon":true,"icon":7}');
    assert.deepEqual(lookToPreviewItems(look), [
      { id: 'wing:bat', kind: 'wing', chroma: false, color: '', capeFlags: 4 },
      { id: 'cape:sky', kind: 'cape', chroma: false, color: '', capeFlags: 4 },
      { id: 'aura:hacker', kind: 'aura', chroma: true, color: '#112233', capeFlags: 4 },
    ]);
    assert.deepEqual(lookToPreviewItems(null), []);
    assert.deepEqual(lookToPreviewItems([1]), []);
    assert.deepEqual(lookToPreviewItems({ cape: 'cape:a', auraColors: ['x'] }), [{ id: 'cape:a', kind: 'cape', chroma: false, color: '' }]);
  });

  it('gives auras their built-in look, a custom renderer, then the item colour', () => {
    assert.deepEqual(auraLook('aura:hacker', null, '', false), { opacity: 176 / 255, color: '#30ff60', chroma: false, glint: false });
    assert.deepEqual(auraLook('aura:enchant_glint', null, '#AABBCC', false), { opacity: 1, color: '#aabbcc', chroma: false, glint: true });
    assert.deepEqual(auraLook('aura:custom_fog', { opacity: 0.5, color: '00ff00' }, 'chroma:rainbow', false), { opacity: 0.5, color: '#00ff00', chroma: true, glint: false });
    assert.equal(auraLook('aura:custom_fog', { color: '<b>' }, 'red', false).color, '#ffffff');
    assert.ok(close(auraOffset('aura:custom_fog', { scrollX: 0.25, scrollY: -0.5 }, 1), [0.25, -0.5]));
  });

  it('frames the view: wings zoom out and show the back outside Home', () => {
    assert.deepEqual(previewFraming([{ kind: 'wing' }], false), { zoom: 0.62, yaw: Math.PI + 0.25 });
    assert.deepEqual(previewFraming([{ kind: 'wing' }], true), { zoom: 0.82, yaw: 0 });
    assert.deepEqual(previewFraming([{ kind: 'cape' }, { kind: 'emote' }], false), { zoom: 0.82, yaw: -0.25 });
    assert.deepEqual(previewFraming([{ kind: 'icon' }], false), { zoom: 0.82, yaw: -0.25 });
  });

  it('lays out thumbnails: cape face, fitted cells and both wings from the centre', () => {
    assert.deepEqual(capeThumbnailRect({ outerU: 12 }, 640), { source: { x: 120, y: 10, w: 100, h: 160 }, smooth: true });
    assert.deepEqual(fitRect({ x: 0, y: 0, w: 16, h: 32 }, 136), { target: { x: 46, y: 12, w: 68, h: 136 }, smooth: false });
    const wings = wingThumbnailRects({ x: 0, y: 0, w: 144, h: 144 }, { x: 0, y: 0, w: 144, h: 144 });
    assert.deepEqual(wings.left, { x: 8, y: 44, w: 72, h: 72 });
    assert.deepEqual(wings.right, { x: 80, y: 44, w: 72, h: 72 });
    assert.equal(wings.smooth, true);
    assert.equal(thumbnailAnimates('cape', { capeFrames: ['a', 'b'] }), true);
    assert.equal(thumbnailAnimates('wing', { renderer: { frames: 1 } }), false);
    assert.equal(thumbnailAnimates('icon', { renderer: { frames: 4 } }), true);
  });
});

describe('emote animations', () => {
  const doc = {
    animations: {
      wave: {
        animation_length: 2, loop: true,
        bones: {
          right_arm: { rotation: { '0': [0, 0, 0], '1': { pre: [90, 0, 0], post: [45, 0, 0] }, '1.5': { vector: [0, 0, 0], lerp_mode: 'step' }, '-1': [9, 9, 9], x: [1, 1, 1] } },
          head: { position: [1, 2, 3], scale: 2 },
          tail: { rotation: [5, 5, 5] },
        },
      },
      second: {},
    },
  };

  it('evaluates keyframes: first pre, linear to the next pre, step holds, bad keys dropped', () => {
    const channel = doc.animations.wave.bones.right_arm.rotation;
    assert.deepEqual(evaluateChannel(channel, 0, [0, 0, 0]), [0, 0, 0]);
    assert.deepEqual(evaluateChannel(channel, 0.5, [0, 0, 0]), [45, 0, 0]);
    assert.deepEqual(evaluateChannel(channel, 1, [0, 0, 0]), [45, 0, 0]);
    assert.deepEqual(evaluateChannel(channel, 1.25, [0, 0, 0]), [22.5, 0, 0]);
    assert.deepEqual(evaluateChannel(channel, 1.9, [0, 0, 0]), [0, 0, 0]);
    assert.deepEqual(evaluateChannel([1e9, -1e9, 2], 0, [0, 0, 0]), [3600, -3600, 2]);
    assert.deepEqual(evaluateChannel([NaN, 1, 2], 0, [1, 1, 1]), [1, 1, 1]);
    assert.deepEqual(evaluateChannel({}, 0, [1, 1, 1]), [1, 1, 1]);
  });

  it('poses the known bones only, in radians with x and y negated and z mirrored for positions', () => {
    const animation = firstAnimation(doc);
    const bones = emoteBones(animation, 2.5);  // 2.5 mod 2 = 0.5
    assert.deepEqual([...bones.keys()].sort(), ['head', 'right_arm']);
    const arm = bones.get('right_arm')!;
    assert.ok(close(arm.rotation!, [-Math.PI / 4, -0, 0]));
    assert.deepEqual(bones.get('head'), { rotation: null, position: [1, 2, -3], scale: [2, 2, 2] });
    assert.equal(emoteBones(firstAnimation({}), 1).size, 0);
    assert.equal(emoteBones(animation, NaN).size, 2);
  });

  it('takes the length and Home duration from the first animation', () => {
    assert.equal(animationLength({ animation_length: 0 }), 3);
    assert.equal(animationLength({ animation_length: 'x' }), 3);
    assert.equal(animationLength({ animation_length: 0.01 }), 0.1);
    assert.equal(homeEmoteDuration({ loop: true, animation_length: 50 }), 5);
    assert.equal(homeEmoteDuration({ animation_length: 50 }), 30);
    assert.equal(homeEmoteDuration({ animation_length: 1e308 }), 30);
  });

  it('picks Home emotes among the enabled ones, never the last one twice unless it is alone', () => {
    const catalog = { assets: [{ id: 'emote:a', type: 'emote' }, { id: 'emote:b', type: 'emote', enabled: false }, { id: 'emote:c', type: 'emote', enabled: 'no' }, { id: 'cape:x', type: 'cape' }] };
    const ids = homeEmoteIds(catalog);
    assert.deepEqual(ids, ['emote:a', 'emote:c']);
    for (const r of [0, 0.5, 0.999]) assert.equal(pickEmote(ids, 'emote:a', () => r), 'emote:c');
    assert.equal(pickEmote(['emote:a'], 'emote:a', () => 0.7), 'emote:a');
    assert.equal(pickEmote([], null, () => 0), null);
    assert.deepEqual(homeEmoteIds(null), []);
  });
});

describe('preview caches', () => {
  function harness() {
    let now = 1_000_000;
    const calls: { id: string; resolve(p: CosmeticPreview): void; reject(e: unknown): void }[] = [];
    const cache = new PreviewCache((id) => new Promise((resolve, reject) => calls.push({ id, resolve, reject })), () => now);
    return { cache, calls, advance: (ms: number) => { now += ms; } };
  }
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  it('runs at most two requests, shares one per id, and starts the third when one ends', async () => {
    const { cache, calls } = harness();
    const answers = ['a', 'b', 'c', 'a', 'd', 'e'].map((id) => cache.load(`cape:${id}`));
    assert.deepEqual(calls.map((c) => c.id), ['cape:a', 'cape:b']);
    assert.equal(answers[0], answers[3]);
    calls[1]!.reject('Cosmetic unavailable.');
    await assert.rejects(answers[1]!, (e) => e === 'Cosmetic unavailable.');
    await settle();
    assert.deepEqual(calls.map((c) => c.id), ['cape:a', 'cape:b', 'cape:c']);
    assert.equal(cache.has('cape:b'), false);
    calls[0]!.resolve({ image: 'data:x' });
    assert.deepEqual(await answers[3], { image: 'data:x' });
  });

  it('serves an entry for five minutes, moving it to the recent end, then asks again', async () => {
    const { cache, calls, advance } = harness();
    for (const id of ['a', 'b']) {
      const p = cache.load(id);
      calls.at(-1)!.resolve({ image: id });
      await p;
      await settle();
    }
    advance(299_000);
    assert.deepEqual(await cache.load('a'), { image: 'a' });
    assert.deepEqual(cache.ids(), ['b', 'a']);
    assert.equal(calls.length, 2);
    advance(1_000);
    void cache.load('a');
    assert.equal(calls.length, 3);
  });

  it('keeps 80 entries and 96,000,000 characters, the least recently used leaving first', async () => {
    const { cache, calls } = harness();
    for (let i = 0; i <= PREVIEW_MAX_ENTRIES; i += 1) {
      const p = cache.load(`icon:${i}`);
      calls.at(-1)!.resolve({ image: 'x' });
      await p;
      await settle();
    }
    assert.equal(cache.ids().length, 80);
    assert.equal(cache.has('icon:0'), false);
    const big = cache.load('cape:big');
    calls.at(-1)!.resolve({ image: 'x'.repeat(50_000_000), capeFrames: ['y'.repeat(46_000_000)] });
    assert.equal((await big).capeFrames?.length, 1);
    await settle();
    assert.deepEqual(cache.ids(), ['cape:big']);
    const huge = cache.load('cape:huge');
    calls.at(-1)!.resolve({ image: 'z'.repeat(96_000_001) });
    assert.equal((await huge).image?.length, 96_000_001);
    assert.deepEqual(cache.ids(), []);
  });

  it('keeps decoded pictures within 40 and 128 MiB, dropping failed decodes', async () => {
    const cache = new DecodedCache<string>((url) => url.startsWith('bad')
      ? Promise.reject(new Error('no')) : Promise.resolve({ picture: url, width: url.startsWith('big') ? 4096 : 1, height: url.startsWith('big') ? 4096 : 1 }));
    const first = cache.get('a');
    assert.equal(cache.get('a'), first);
    for (let i = 0; i < 40; i += 1) cache.get(`p${i}`);
    assert.equal(cache.has('a'), false);
    await assert.rejects(cache.get('bad'));
    assert.equal(cache.has('bad'), false);
    await Promise.all([cache.get('big1'), cache.get('big2'), cache.get('big3')]);
    assert.equal(cache.has('big1'), false);
    assert.equal(cache.has('big3'), true);
  });
});

describe('service polls', () => {
  it('starts no round while one is unanswered and reports a failure once, then the recovery', () => {
    const poll = new PollRound();
    assert.equal(poll.begin(), true);
    assert.equal(poll.begin(), false);
    assert.equal(poll.end(false), 'failed');
    for (let i = 0; i < 3; i += 1) {
      assert.equal(poll.begin(), true);
      assert.equal(poll.end(false), null);
    }
    assert.equal(poll.begin(), true);
    assert.equal(poll.end(true), 'recovered');
    assert.equal(poll.begin(), true);
    assert.equal(poll.end(true), null);
  });
});
