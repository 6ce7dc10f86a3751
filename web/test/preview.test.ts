import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { HEAD_CACHE_SIZE, HEAD_TTL_MS, headAttribute, HeadCache, headKey, headSources } from '../src/home/head-cache';
import {
  drawingArea, frameInterval, headTargets, idlePose, nameLabelPlace, paceFrame, previewPixelRatio, restPose, returnAzimuth, skinKey, viewerSize,
} from '../src/preview/preview-rules';

describe('player preview', () => {
  it('sizes the viewer from the stage and caps the pixel ratio', () => {
    assert.deepEqual(viewerSize(800, 400), { width: 500, height: 400 });
    assert.deepEqual(viewerSize(300, 400), { width: 300, height: 400 });
    assert.deepEqual(viewerSize(0, 0), { width: 1, height: 1 });
    assert.equal(previewPixelRatio(2, false), 1.5);
    assert.equal(previewPixelRatio(2, true), 1);
    assert.equal(previewPixelRatio(NaN, false), 1);
    assert.equal(skinKey(null), '');
    assert.equal(skinKey({ uuid: 'abc', slim: true }), 'abc:true');
    assert.equal(skinKey({ uuid: 'abc' }), 'abc:false');
  });

  it('draws at 60 fps, and at 30 with software graphics once the pointer rested 2.2 s', () => {
    assert.equal(frameInterval(false, 1e9), 1000 / 60);
    assert.equal(frameInterval(true, 2200), 1000 / 60);
    assert.equal(frameInterval(true, 2201), 1000 / 30);
    const pacing = { due: null, last: null };
    const interval = 1000 / 30;
    assert.deepEqual(paceFrame(pacing, 1000, interval), { draw: true, delta: 0 });
    // a display refresh at 60 Hz comes twice per due frame: every other one is skipped
    assert.equal(paceFrame(pacing, 1016.7, interval).draw, false);
    const second = paceFrame(pacing, 1033.0, interval);
    assert.equal(second.draw, true);
    assert.ok(Math.abs(second.delta - 0.033) < 1e-9);
    // after a long pause the delta is at most 0.1 s and the next due time starts from now
    const late = paceFrame(pacing, 5000, interval);
    assert.equal(late.delta, 0.1);
    assert.equal(pacing.due, 5000);
  });

  it('draws every 60 Hz refresh at 60 fps and every other at 30, with frame times in whole milliseconds', () => {
    const refreshes = Array.from({ length: 120 }, (_, i) => Math.floor(2000 + (i * 1000) / 60));
    for (const [fps, expected] of [[60, 120], [30, 60]] as const) {
      const pacing = { due: null, last: null };
      const drawn = refreshes.filter((now) => paceFrame(pacing, now, 1000 / fps).draw).length;
      assert.equal(drawn, expected, `${fps} fps`);
    }
  });

  it('poses the player at rest and breathes away from Home without gestures', () => {
    const rest = restPose();
    assert.equal(rest.leftArmRoll, 0.055);
    assert.equal(rest.rightArmRoll, -0.055);
    assert.equal(rest.capePitch, 0.18);
    for (const p of [0, 7.3, 14.5, 21.9, 30]) {
      const pose = idlePose(p, false, 1, 0.1, 0.02);
      assert.equal(pose.bodyYaw, 0);
      assert.equal(pose.sideways, 0);
      assert.equal(pose.leftArmPitch, 0);
      assert.ok(Math.abs(pose.headYaw - 0.1) < 1e-12, 'no glance away from Home');
      assert.ok(Math.abs(pose.height - 0.075 * Math.sin(1.65 * p)) < 1e-12);
    }
    // on Home the wave lifts the right arm at its peak (9.1 s) and only with the gesture weight
    const waving = idlePose(9.1, true, 1, 0, 0);
    const quiet = idlePose(9.1, true, 0, 0, 0);
    assert.ok(waving.rightArmPitch < -1.5);
    assert.ok(quiet.rightArmPitch > -0.1);
  });

  it('turns the head toward the pointer within its limits and returns the model to the front', () => {
    assert.deepEqual(headTargets(0.5, 0.5), { yaw: 0, pitch: 0 });
    assert.deepEqual(headTargets(2, -3), { yaw: 0.18, pitch: -0.08 });
    assert.equal(returnAzimuth(0.001, 0.016), 0);
    assert.ok(Math.abs(returnAzimuth(1, 0.1) - Math.exp(-0.55)) < 1e-12);
    // a turn past half way is taken the short way round
    assert.ok(returnAzimuth(2 * Math.PI - 0.5, 0.1) < 0);
    assert.deepEqual(nameLabelPlace(0, 1, 600, 20, 500, 400), { left: 300, top: 4 });
    assert.deepEqual(nameLabelPlace(0.5, 0.5, 600, 20, 500, 400), { left: 425, top: 80 });
  });

  it('draws the bounds of the player and a margin, never outside the canvas', () => {
    const cases: [string, [number, number, number, number], { x: number; y: number; width: number; height: number }][] = [
      ['centred', [-0.5, -0.5, 0.5, 0.5], { x: 34, y: 34, width: 132, height: 132 }],
      // partial pixels at either side are drawn whole
      ['fractions', [-0.501, -0.499, 0.499, 0.501], { x: 33, y: 34, width: 133, height: 133 }],
      ['past the edges', [-1.5, -1.2, 1.5, 1.2], { x: 0, y: 0, width: 200, height: 200 }],
      ['wholly outside', [1.2, 1.2, 1.6, 1.6], { x: 200, y: 200, width: 0, height: 0 }],
    ];
    for (const [name, [minX, minY, maxX, maxY], area] of cases)
      assert.deepEqual(drawingArea(minX, minY, maxX, maxY, 200, 200, 16), area, name);
  });
});

describe('player heads', () => {
  it('keeps one request per player for 5 minutes, at most 128, and forgets failures', async () => {
    let now = 0;
    const asked: string[] = [];
    const cache = new HeadCache((uuid) => {
      asked.push(uuid);
      return uuid.startsWith('f') ? Promise.reject('no') : Promise.resolve(`data:${uuid}`);
    }, () => now);
    assert.equal(await cache.get('AB-CD'), 'data:abcd');
    assert.equal(await cache.get('abcd'), 'data:abcd');
    assert.deepEqual(asked, ['abcd']);
    now = HEAD_TTL_MS - 1;
    await cache.get('abcd');
    assert.equal(asked.length, 1);
    now = HEAD_TTL_MS;
    await cache.get('abcd');
    assert.equal(asked.length, 2);
    await assert.rejects(cache.get('ff'));
    await cache.get('ab').catch(() => {});
    assert.equal(cache.size, 2, 'the failed request left the cache');
    await assert.rejects(cache.get('ff'));
    assert.equal(asked.filter((u) => u === 'ff').length, 2);
    for (let i = 0; i < 200; i += 1) cache.get(i.toString(16).padStart(4, '0'));
    assert.equal(cache.size, HEAD_CACHE_SIZE);
    const before = asked.length;
    cache.get('0000');  // the oldest were dropped first
    cache.get('00c7');  // the newest stayed
    assert.equal(asked.length, before + 1);
  });

  it('keeps only hexadecimal digits and dashes in the head id and scales the face to the skin', () => {
    assert.equal(headAttribute('12ab-CD"><img src=x>'), '12ab-CDc');
    assert.equal(headKey('12AB-cd'), '12abcd');
    assert.deepEqual(headSources(64), [[8, 8, 8], [40, 8, 8]]);
    assert.deepEqual(headSources(128), [[16, 16, 16], [80, 16, 16]]);
    assert.deepEqual(headSources(0), [[8, 8, 8], [40, 8, 8]]);
  });
});
