import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { dataAddressBlob, DECODE_SLICE } from '../src/audio/data-blob';

const address = (type: string, bytes: Uint8Array) => `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;

describe('data: address to blob', () => {
  it('gives back the same bytes and type across slice boundaries, yielding between slices', async () => {
    // Sizes whose base64 ends just before, at and after a slice boundary.
    const perSlice = (DECODE_SLICE / 4) * 3;
    for (const size of [0, 1, perSlice - 1, perSlice, perSlice + 1, 2 * perSlice + 2]) {
      const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 131 + 7) & 0xff);
      let turns = 0;
      const blob = await dataAddressBlob(address('audio/ogg', bytes), async () => { turns += 1; });
      assert.ok(blob, `size ${size}`);
      assert.equal(blob.type, 'audio/ogg');
      assert.deepEqual(new Uint8Array(await blob.arrayBuffer()), bytes, `size ${size}`);
      const slices = Math.ceil((Math.ceil(size / 3) * 4) / DECODE_SLICE);
      assert.equal(turns, Math.max(0, slices - 1), `turns for size ${size}`);
    }
  });

  it('leaves other addresses alone and refuses broken base64', async () => {
    for (const other of ['/assets/music/a.ogg', 'blob:velmora://app/x', 'data:text/html;base64,PGI+', 'data:audio/ogg,raw']) {
      assert.equal(await dataAddressBlob(other), null, other);
    }
    await assert.rejects(dataAddressBlob('data:audio/ogg;base64,@@@@'));
  });
});
