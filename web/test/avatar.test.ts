import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { avatarPixelRatio, avatarSize } from '../src/shell/avatar-rules';

describe('account figure', () => {
  it('takes its container size, or 24 × 28 when the container reports none', () => {
    const cases: [number, number, { width: number; height: number }][] = [
      [30, 36, { width: 30, height: 36 }], [0, 0, { width: 24, height: 28 }], [24, 0, { width: 24, height: 28 }],
      [0, 28, { width: 24, height: 28 }], [23.6, 27.4, { width: 24, height: 27 }],
    ];
    for (const [w, h, want] of cases) assert.deepEqual(avatarSize(w, h), want, `${w} × ${h}`);
  });

  it('caps the pixel ratio at 2 and treats a missing ratio as 1', () => {
    for (const [ratio, want] of [[1, 1], [1.5, 1.5], [2, 2], [3, 2], [0, 1], [Number.NaN, 1]] as const) {
      assert.equal(avatarPixelRatio(ratio), want, String(ratio));
    }
  });
});
