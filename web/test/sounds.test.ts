import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { soundFiles } from '../tools/synth-sounds.mjs';

// The Ogg pages of a file: each checked against its own CRC, packets put back together.
function readOgg(bytes: Buffer) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n << 24;
    for (let k = 0; k < 8; k++) c = c & 0x80000000 ? (c << 1) ^ 0x04c11db7 : c << 1;
    return c >>> 0;
  });
  const pages: { granule: bigint; flags: number; packets: Buffer[] }[] = [];
  let at = 0;
  while (at < bytes.length) {
    assert.equal(bytes.toString('latin1', at, at + 4), 'OggS', `page at ${at}`);
    const segments = bytes[at + 26]!;
    const lacing = [...bytes.subarray(at + 27, at + 27 + segments)];
    const size = 27 + segments + lacing.reduce((s, n) => s + n, 0);
    const page = Buffer.from(bytes.subarray(at, at + size));
    const stored = page.readUInt32LE(22);
    page.writeUInt32LE(0, 22);
    let crc = 0;
    for (const b of page) crc = ((crc << 8) ^ table[((crc >>> 24) ^ b) & 0xff]!) >>> 0;
    assert.equal(crc, stored, `CRC of the page at ${at}`);
    const packets: Buffer[] = [];
    let offset = at + 27 + segments;
    let current: Buffer[] = [];
    for (const n of lacing) {
      current.push(bytes.subarray(offset, offset + n));
      offset += n;
      if (n < 255) {
        packets.push(Buffer.concat(current));
        current = [];
      }
    }
    pages.push({ granule: bytes.readBigUInt64LE(at + 6), flags: bytes[at + 5]!, packets });
    at += size;
  }
  return pages;
}

describe('built-in music and sounds', () => {
  const files = soundFiles();

  it('makes the seven tracks and the update sound, the same bytes every time', () => {
    assert.deepEqual(files.map(([name]) => name), [
      'music/normal_theme.ogg', 'music/halloween_theme.ogg', 'music/afterglow.ogg', 'music/far_horizon.ogg',
      'music/sands_of_dawn.ogg', 'music/astral_voyage.ogg', 'music/cleopatra.ogg', 'update.ogg',
    ]);
    const again = soundFiles();
    files.forEach(([name, bytes], i) => assert.ok(bytes.equals(again[i]![1]), name));
    for (const [name, bytes] of files) assert.ok(bytes.length < 400_000, `${name} has ${bytes.length} bytes`);
  });

  it('writes FLAC in Ogg: valid pages, the stream header first, frames counting up to the length', () => {
    for (const [name, bytes] of files) {
      const pages = readOgg(bytes);
      const first = pages[0]!.packets[0]!;
      assert.equal(pages[0]!.flags, 2, `${name}: first page`);
      assert.equal(pages.at(-1)!.flags, 4, `${name}: last page`);
      assert.equal(first.toString('latin1', 0, 5), '\x7fFLAC');
      assert.equal(first.toString('latin1', 9, 13), 'fLaC');
      // STREAMINFO: 16 kHz, one channel, 16 bits; its total sample count is the last granule.
      const info = first.subarray(17);
      const rate = (info[10]! << 12) | (info[11]! << 4) | (info[12]! >> 4);
      assert.equal(rate, 16000, name);
      assert.equal((info[12]! >> 1) & 7, 0, `${name}: channels`);
      const total = (BigInt(info[13]! & 0x0f) << 32n) | BigInt(info.readUInt32BE(14));
      assert.equal(pages.at(-1)!.granule, total, name);
      assert.ok(total > 8000n, `${name}: ${total} samples`);
      for (const page of pages.slice(2)) assert.equal(page.packets[0]!.readUInt16BE(0) & 0xfffe, 0xfff8, `${name}: frame sync`);
    }
  });
});
