import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { dataAddressBlob, DataAddressPieces, DECODE_BUDGET_MS, DECODE_SLICE, type DecodeSteps } from '../src/audio/data-blob';

const address = (type: string, bytes: Uint8Array) => `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;

// Each decoded slice takes `msPerSlice` on a fake clock; turns given to the window are counted.
function fakeSteps(msPerSlice: number) {
  let clock = 0;
  const seen = { turns: 0, slices: 0 };
  const steps: DecodeSteps = {
    decode(text) {
      seen.slices += 1;
      clock += msPerSlice;
      return new Uint8Array(Buffer.from(text, 'base64'));
    },
    now: () => clock,
    nextTurn: async () => void (seen.turns += 1),
  };
  return { steps, seen };
}

describe('data: address to blob', () => {
  it('gives back the same bytes and type across slice boundaries', async () => {
    // Sizes whose base64 ends just before, at and after a slice boundary.
    const perSlice = (DECODE_SLICE / 4) * 3;
    for (const size of [0, 1, 2, perSlice - 1, perSlice, perSlice + 1, 2 * perSlice + 2]) {
      const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 131 + 7) & 0xff);
      const blob = await dataAddressBlob(address('audio/ogg', bytes));
      assert.ok(blob, `size ${size}`);
      assert.equal(blob.type, 'audio/ogg');
      assert.deepEqual(new Uint8Array(await blob.arrayBuffer()), bytes, `size ${size}`);
    }
  });

  it('gives the window a turn each time a frame share of decoding is used, not after every slice', async () => {
    const bytes = new Uint8Array((DECODE_SLICE / 4) * 3 * 12);
    for (const [msPerSlice, turns] of [[0, 0], [DECODE_BUDGET_MS / 3, 3], [DECODE_BUDGET_MS, 11]] as const) {
      const { steps, seen } = fakeSteps(msPerSlice);
      assert.equal((await dataAddressBlob(address('audio/ogg', bytes), steps))?.size, bytes.length);
      assert.deepEqual(seen, { turns, slices: 12 }, `${msPerSlice} ms a slice`);
    }
  });

  it('leaves other addresses alone and refuses broken base64', async () => {
    for (const other of ['/assets/music/a.ogg', 'blob:velmora://app/x', 'data:text/html;base64,PGI+', 'data:audio/ogg,raw',
      ' data:audio/ogg;base64,AAAA', 'DATA:audio/ogg;base64,AAAA']) {
      assert.equal(await dataAddressBlob(other), null, other);
    }
    await assert.rejects(dataAddressBlob('data:audio/ogg;base64,@@@@'));
  });
});

describe('data: address decoded while its pieces arrive', () => {
  const bytes = Uint8Array.from({ length: 1000 }, (_, i) => (i * 37 + 11) & 0xff);
  const whole = address('audio/ogg', bytes);
  const split = (text: string, cuts: number[]) => [0, ...cuts].map((at, i) => text.slice(at, cuts[i] ?? text.length));

  it('gives the same bytes wherever the pieces are cut', async () => {
    // Cuts inside the head, inside a group of four and at its edges, and a piece of one character.
    for (const cuts of [[], [5], [21, 22, 23], [30, 31], [24, 28, 600], [700, 1000, 1335]]) {
      const pieces = new DataAddressPieces((t) => new Uint8Array(Buffer.from(t, 'base64')));
      for (const piece of split(whole, cuts)) pieces.push(piece);
      const blob = pieces.finish(whole);
      assert.ok(blob, `cuts ${cuts}`);
      assert.equal(blob.type, 'audio/ogg');
      assert.deepEqual(new Uint8Array(await blob.arrayBuffer()), bytes, `cuts ${cuts}`);
    }
  });

  it('gives up, for the whole-address path, on anything unexpected', () => {
    const strict = (t: string) => {
      if (!/^[A-Za-z0-9+/]*={0,2}$/.test(t)) throw new SyntaxError('bad base64');
      return new Uint8Array(Buffer.from(t, 'base64'));
    };
    const cases: [string, string[], string][] = [
      ['not audio', ['data:text/html;base64,', 'PGI+'], 'data:text/html;base64,PGI+'],
      ['broken base64', ['data:audio/ogg;base64,AA', '@@', 'AA'], 'data:audio/ogg;base64,AA@@AA'],
      ['a piece missed', [whole.slice(0, 100)], whole],
      ['nothing pushed', [], whole],
    ];
    for (const [what, pushed, answer] of cases) {
      const pieces = new DataAddressPieces(strict);
      for (const piece of pushed) pieces.push(piece);
      assert.equal(pieces.finish(answer), null, what);
    }
  });
});
