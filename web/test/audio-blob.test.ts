import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { dataAddressBlob, DECODE_BUDGET_MS, DECODE_SLICE, type DecodeSteps } from '../src/audio/data-blob';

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
