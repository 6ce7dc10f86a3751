import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { characterLook, hasNameEffect, nameEffectNames } from '../src/community/name-effect-rules';

describe('name effects', () => {
  it('takes the effect names from the look only for the four effect ranks', () => {
    const cases: [string, unknown, string[]][] = [
      ['velm+', { nameEffects: ['Golden', 7, 'Waving'] }, ['Golden', 'Waving']],
      ['owner', { nameEffect: 'Fire+Shaking' }, ['Fire', 'Shaking']],
      ['staff', { nameEffects: 'Fire', nameEffect: 'Pulse' }, ['Pulse']],
      ['partner', {}, ['None']],
      ['partner', null, ['None']],
      ['normal', { nameEffect: 'Fire' }, []],
      ['VELM+', { nameEffect: 'Fire' }, []],
    ];
    for (const [rank, look, names] of cases) assert.deepEqual(nameEffectNames(rank, look), names, `${rank} ${JSON.stringify(look)}`);
    assert.equal(hasNameEffect(['None']), false);
    assert.equal(hasNameEffect(['None', 'Fade']), true);
  });

  it('mixes colours per channel with floor and averages several colour effects', () => {
    // Gradient at character 15 is exactly its end colour; at 0 its start colour.
    assert.equal(characterLook(['Gradient'], 0, 0).color, 'rgb(179, 124, 255)');
    assert.equal(characterLook(['Gradient'], 15, 0).color, 'rgb(100, 229, 213)');
    // Golden at t 0, i 0: s = 0.5 → floor(237·0.5 + 255·0.5) = 246, floor(139·0.5 + 241·0.5) = 190, floor(25·0.5 + 160·0.5) = 92.
    assert.equal(characterLook(['Golden'], 0, 0).color, 'rgb(246, 190, 92)');
    // Average of Gradient (179,124,255) and Golden (246,190,92), floored: 212, 157, 173.
    assert.equal(characterLook(['Gradient', 'Golden'], 0, 0).color, 'rgb(212, 157, 173)');
    assert.equal(characterLook(['None'], 3, 1.5).color, 'rgb(255, 255, 255)');
  });

  it('walks the rainbow through its six sextants', () => {
    // t 0: h = 0.06·i·6 floored per channel; i 0 is red at full strength, the others at 0.35·255.
    assert.equal(characterLook(['Rainbow'], 0, 0).color, 'rgb(255, 89, 89)');
    // i 5: h = 1.8 → x = 0.2, channels (0.2, 1, 0): floor(0.48·255) = 122.
    assert.equal(characterLook(['Rainbow'], 5, 0).color, 'rgb(122, 255, 89)');
    // i 10: h = 3.6 → x = 0.4, channels (0, 0.4, 1); t 10 moves on by 0.2 of the circle: h = 4.8 → (0.8, 0, 1).
    assert.equal(characterLook(['Rainbow'], 10, 0).color, 'rgb(89, 155, 255)');
    assert.equal(characterLook(['Rainbow'], 10, 10 / 6).color, 'rgb(221, 89, 255)');
  });

  it('moves, turns and fades characters and stacks the shadows in order', () => {
    const still = characterLook([], 0, 0);
    assert.equal(still.transform, 'translate(0px, 0px)');
    assert.equal(still.opacity, '');
    assert.equal(still.textShadow, '2px 2px #0009');
    // Waving at t 0, i 1: 3.75·sin(−0.5).
    assert.equal(characterLook(['Waving'], 1, 0).transform, `translate(0px, ${Math.round(3.75 * Math.sin(-0.5) * 1000) / 1000}px)`);
    assert.match(characterLook(['Flipping', 'Skewing', 'Growing'], 0, 0).transform, /^translate\(0px, 0px\) rotate\(0deg\) skewX\(0deg\) scale\(1\)$/);
    assert.equal(characterLook(['Fade'], 0, 0).opacity, '0.7');
    const shadows = characterLook(['Chromatic', 'Glowing', 'Outline', 'Golden'], 0, 0).textShadow.split(', ');
    assert.deepEqual(shadows, ['0 0 5px rgb(246', '190', '92)', '2px 0 #181020', '-2px 0 #181020', '0 2px #181020', '0 -2px #181020',
      '-2px 0 #FA629B', '2px 0 #60EBFF', '2px 2px #0009']);
  });
});
