import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { advanceWithRetries, builtInTracks, CatalogRefresher, currentTrack, neighbourTrack, progressPixels, trackListFrom } from '../src/music/music-rules';
import { balloonCandidates, canvasSize, celestialBody, clouds, mixRgb, parallaxStep, sceneParallax, skyHour, skyLight, stars } from '../src/home/sky-rules';

const digest = (c: string) => c.repeat(64);

describe('music catalogue', () => {
  it('updates built-in tracks in place and appends new ones', () => {
    const list = trackListFrom({ schema: 1, tracks: [
      { id: 'astral_voyage', title: 'Astral Voyage II', sha256: digest('a') },
      { id: 'new_one', title: 'New', sha256: digest('b') },
    ] })!;
    assert.equal(list.length, 8);
    assert.deepEqual(list[5], { id: 'astral_voyage', title: 'Astral Voyage II', file: '/assets/music/astral_voyage.ogg', sha256: digest('a') });
    assert.deepEqual(list[7], { id: 'new_one', title: 'New', sha256: digest('b') });
    assert.equal(builtInTracks[5]!.title, 'Astral Voyage', 'the built-in list itself is unchanged');
  });

  it('skips bad tracks and refused digests', () => {
    const bad = [
      { id: '../x', title: 't', sha256: digest('c') }, { id: 'Upper', title: 't', sha256: digest('c') },
      { id: 'x'.repeat(49), title: 't', sha256: digest('c') }, { id: 'ok', title: '', sha256: digest('c') },
      { id: 'ok', title: 'x'.repeat(81), sha256: digest('c') }, { id: 'ok', title: 't', sha256: digest('C') },
      { id: 'ok', title: 't', sha256: 'abc' }, { id: 'refused', title: 't', sha256: digest('d') }, null,
    ];
    assert.equal(trackListFrom({ schema: 1, tracks: bad }, new Set([digest('d')]))!.length, 7);
  });

  it('ignores a malformed or too long catalogue whole', () => {
    const track = (i: number) => ({ id: `t${i}`, title: 't', sha256: digest('e') });
    assert.equal(trackListFrom({ schema: 1, tracks: Array.from({ length: 49 }, (_, i) => track(i)) }), null);
    assert.equal(trackListFrom({ schema: 2, tracks: [] }), null);
    assert.equal(trackListFrom(null), null);
    assert.equal(trackListFrom({ schema: 1, tracks: Array.from({ length: 48 }, (_, i) => track(i)) })!.length, 55);
  });

  it('falls back to Astral Voyage and wraps previous and next', () => {
    assert.equal(currentTrack(builtInTracks, 'missing').id, 'astral_voyage');
    assert.equal(neighbourTrack(builtInTracks, 'normal', -1).id, 'cleopatra');
    assert.equal(neighbourTrack(builtInTracks, 'cleopatra', 1).id, 'normal');
  });
});

describe('progress fill', () => {
  it('fills whole pixels of the bar, within it', () => {
    const cases: [number, number, number][] = [
      [0, 150, 0], [1, 150, 150], [0.5, 151, 76], [0.003, 150, 0], [0.004, 150, 1], [-0.2, 150, 0], [1.7, 150, 150],
      [Number.NaN, 150, 0], [Number.POSITIVE_INFINITY, 150, 0], [0.5, 0, 0], [0.5, -10, 0], [0.5, Number.NaN, 0],
    ];
    for (const [fraction, width, pixels] of cases) assert.equal(progressPixels(fraction, width), pixels, `${fraction} of ${width}`);
  });

  it('changes about once a second over a 100 ms clock for a three-minute track on a 150-pixel bar', () => {
    let changes = 0;
    let last = progressPixels(0, 150);
    for (let tick = 1; tick <= 1800; tick++) {
      const pixels = progressPixels((tick * 0.1) / 180, 150);
      if (pixels !== last) changes += 1;
      last = pixels;
    }
    assert.equal(last, 150);
    assert.equal(changes, 150);
  });
});

describe('catalogue refresh', () => {
  it('throttles unforced refreshes for 6 hours after success and 60 s after failure', async () => {
    let now = 0;
    let answer = true;
    let calls = 0;
    const r = new CatalogRefresher(async () => (calls++, answer), () => now);
    assert.equal(await r.refresh('k', false), true);
    now = 6 * 3600e3 - 1;
    await r.refresh('k', false);
    assert.equal(calls, 1);
    await r.refresh('other', false);
    assert.equal(calls, 2, 'a new key refreshes at once');
    answer = false;
    await r.refresh('other', true);
    assert.equal(calls, 3);
    now += 59999;
    await r.refresh('other', false);
    assert.equal(calls, 3);
    now += 1;
    await r.refresh('other', false);
    assert.equal(calls, 4);
  });

  it('shares the refresh in flight, except a forced one after an unforced one', async () => {
    let calls = 0;
    const release: (() => void)[] = [];
    const r = new CatalogRefresher((force) => new Promise((resolve) => {
      calls++;
      release.push(() => resolve(force));
    }), () => 0);
    const a = r.refresh('k', false);
    const b = r.refresh('k', false);
    const forced = r.refresh('k', true);
    await Promise.resolve();
    assert.equal(calls, 1);
    release.shift()!();
    assert.equal(await a, false);
    assert.equal(await b, false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(calls, 2);
    release.shift()!();
    assert.equal(await forced, true);
  });

  it('retries the advance eight times 250 ms apart, then asks for Play', async () => {
    const waits: number[] = [];
    let saves = 0;
    assert.equal(await advanceWithRetries(async () => (saves++, false), () => true, async (ms) => void waits.push(ms)), true);
    assert.equal(saves, 8);
    assert.deepEqual(waits, Array(7).fill(250));
    saves = 0;
    assert.equal(await advanceWithRetries(async () => ++saves === 3, () => true, async () => {}), false);
    assert.equal(saves, 3);
    assert.equal(await advanceWithRetries(async () => false, () => false, async () => {}), false);
  });
});

describe('sky', () => {
  it('computes the hour and the light', () => {
    assert.equal(skyHour('day', 10, 0, new Date()), 12);
    assert.equal(skyHour('night', 10, 0, new Date()), 0);
    assert.equal(skyHour('cycle', 1, 30, new Date()), 0, 'a one-minute day is at midnight after 30 s');
    assert.equal(skyHour('cycle', 0, 30, new Date()), 0, 'a speed below 1 counts as 1');
    assert.equal(skyHour('auto', 1, 0, new Date(2026, 0, 1, 18, 30, 36)), 18.51);
    assert.equal(skyLight(12), 1);
    assert.equal(skyLight(0), 0);
    assert.ok(Math.abs(skyLight(6) - 0.1525) < 0.001 && Math.abs(skyLight(-6) - skyLight(18)) < 1e-9);
    assert.deepEqual(mixRgb([15, 9, 39], [78, 34, 151], 0.5), [47, 22, 95]);
  });

  it('shows stars and the moon at night, the sun high and no stars by day', () => {
    const [w, h] = canvasSize(1000, 500);
    assert.deepEqual([w, h], [800, 400]);
    assert.deepEqual(canvasSize(100, 100), [320, 320]);
    assert.deepEqual(canvasSize(2000, 1000), [900, 450]);
    assert.equal(stars(w, h, 0).length, 54);
    assert.equal(stars(w, h, 1).length, 0);
    assert.deepEqual(stars(w, h, 0)[0], { x: Math.floor((29 / 509) * w), y: Math.floor((13 / 211) * h * 0.83), size: 2, alpha: 0.38 + 0.21 });
    assert.ok(celestialBody(0, 12, w, h).shown && celestialBody(0, 12, w, h).y < h * 0.2);
    assert.ok(!celestialBody(0, 0, w, h).shown);
    assert.ok(celestialBody(1, 0, w, h).shown);
    assert.deepEqual(clouds()[1], { top: 37, width: 15, height: 4, duration: 179, delay: -29 });
  });

  it('moves the scene against the pointer within its limits and eases the sky toward its target', () => {
    assert.equal(sceneParallax(0, 1000, 48), 24);
    assert.equal(sceneParallax(1000, 1000, 48), -24);
    assert.equal(sceneParallax(750, 1000, 32), -8);
    assert.equal(sceneParallax(5000, 1000, 32), -16, 'limited');
    assert.ok(Math.abs(parallaxStep(0, 1, 1 / 60) - (1 - Math.exp(-8 / 60))) < 1e-12);
    assert.equal(parallaxStep(0, 1, 1), parallaxStep(0, 1, 0.05), 'a long frame counts as 0.05 s');
  });

  it('picks balloon friends', () => {
    const one = [{ id: 'a', name: 'A' }];
    const two = [...one, { id: 'b', name: 'B' }];
    assert.deepEqual(balloonCandidates(one, 0, 1000, 'a'), one);
    assert.deepEqual(balloonCandidates(two, 0, 1000, 'a'), [two[1]]);
    assert.deepEqual(balloonCandidates(two, 0, 45000, null), []);
  });
});
