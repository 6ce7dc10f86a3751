// Synthesises the launcher's built-in music and sounds at build time: small chiptune pieces from
// fixed note patterns, written as FLAC inside Ogg (lossless, so every run gives the same bytes).
// soundFiles() answers [path below assets/, bytes] pairs.

const RATE = 16000;
const BLOCK = 4096;

// ---- Ogg pages ----
const OGG_CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n << 24;
  for (let k = 0; k < 8; k++) c = c & 0x80000000 ? (c << 1) ^ 0x04c11db7 : c << 1;
  return c >>> 0;
});

function oggCrc(bytes) {
  let c = 0;
  for (const b of bytes) c = ((c << 8) ^ OGG_CRC[((c >>> 24) ^ b) & 0xff]) >>> 0;
  return c;
}

function oggPage(packets, { serial, sequence, granule, first = false, last = false }) {
  const lacing = [];
  for (const p of packets) {
    let left = p.length;
    while (left >= 255) {
      lacing.push(255);
      left -= 255;
    }
    lacing.push(left);
  }
  if (lacing.length > 255) throw new Error('too many segments for one page');
  const head = Buffer.alloc(27 + lacing.length);
  head.write('OggS', 0, 'latin1');
  head[5] = (first ? 2 : 0) | (last ? 4 : 0);
  head.writeBigUInt64LE(BigInt(granule), 6);
  head.writeUInt32LE(serial, 14);
  head.writeUInt32LE(sequence, 18);
  head[26] = lacing.length;
  Buffer.from(lacing).copy(head, 27);
  const page = Buffer.concat([head, ...packets]);
  page.writeUInt32LE(oggCrc(page), 22);
  return page;
}

// ---- FLAC ----
class Bits {
  constructor() {
    this.bytes = [];
    this.acc = 0;
    this.count = 0;
  }
  put(value, width) {
    for (let i = width - 1; i >= 0; i--) {
      this.acc = (this.acc << 1) | (Math.floor(value / 2 ** i) & 1);
      if (++this.count === 8) {
        this.bytes.push(this.acc);
        this.acc = 0;
        this.count = 0;
      }
    }
  }
  zeros(n) {
    for (let i = 0; i < n; i++) this.put(0, 1);
  }
  align() {
    if (this.count) this.put(0, 8 - this.count);
  }
}

function crc8(bytes) {
  let c = 0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 0x80 ? ((c << 1) ^ 0x07) & 0xff : (c << 1) & 0xff;
  }
  return c;
}

function crc16(bytes) {
  let c = 0;
  for (const b of bytes) {
    c ^= b << 8;
    for (let k = 0; k < 8; k++) c = c & 0x8000 ? ((c << 1) ^ 0x8005) & 0xffff : (c << 1) & 0xffff;
  }
  return c;
}

// The frame number in FLAC's UTF-8-like coding.
function codedNumber(n) {
  if (n < 0x80) return [n];
  if (n < 0x800) return [0xc0 | (n >> 6), 0x80 | (n & 0x3f)];
  return [0xe0 | (n >> 12), 0x80 | ((n >> 6) & 0x3f), 0x80 | (n & 0x3f)];
}

// One mono 16-bit frame of BLOCK samples: a fixed second-order predictor, Rice-coded residuals.
function flacFrame(samples, index) {
  const header = [0xff, 0xf8, (0b1100 << 4) | 0b0101, (0b0000 << 4) | (0b100 << 1), ...codedNumber(index)];
  header.push(crc8(header));
  const residuals = [];
  for (let i = 2; i < samples.length; i++) residuals.push(samples[i] - 2 * samples[i - 1] + samples[i - 2]);
  const folded = residuals.map((r) => (r >= 0 ? 2 * r : -2 * r - 1));
  const mean = folded.reduce((s, u) => s + u, 0) / Math.max(1, folded.length);
  const k = Math.min(14, Math.max(0, Math.floor(Math.log2(mean + 1))));
  const bits = new Bits();
  header.forEach((b) => bits.put(b, 8));
  bits.put(0, 1);
  bits.put(0b001010, 6); // fixed predictor, order 2
  bits.put(0, 1);
  for (const s of samples.slice(0, 2)) bits.put(s & 0xffff, 16);
  bits.put(0, 2); // Rice parameters of 4 bits
  bits.put(0, 4); // one partition
  bits.put(k, 4);
  for (const u of folded) {
    bits.zeros(Math.floor(u / 2 ** k));
    bits.put(1, 1);
    if (k) bits.put(u % 2 ** k, k);
  }
  bits.align();
  const crc = crc16(bits.bytes);
  return Buffer.from([...bits.bytes, crc >> 8, crc & 0xff]);
}

function streamInfo(totalSamples) {
  const bits = new Bits();
  bits.put(BLOCK, 16);
  bits.put(BLOCK, 16);
  bits.put(0, 24);
  bits.put(0, 24);
  bits.put(RATE, 20);
  bits.put(0, 3); // one channel
  bits.put(15, 5); // 16 bits
  bits.put(totalSamples, 36);
  for (let i = 0; i < 16; i++) bits.put(0, 8); // no signature
  return Buffer.from(bits.bytes);
}

function metadataBlock(type, body, last) {
  const head = Buffer.alloc(4);
  head[0] = (last ? 0x80 : 0) | type;
  head.writeUIntBE(body.length, 1, 3);
  return Buffer.concat([head, body]);
}

function vorbisComment(title) {
  const vendor = Buffer.from('velmora synth');
  const entry = Buffer.from(`TITLE=${title}`);
  const body = Buffer.alloc(4 + vendor.length + 4 + 4 + entry.length);
  let at = body.writeUInt32LE(vendor.length, 0);
  at += vendor.copy(body, at);
  at = body.writeUInt32LE(1, at);
  at = body.writeUInt32LE(entry.length, at);
  entry.copy(body, at);
  return body;
}

export function oggFlac(samples, title, serial) {
  const total = samples.length;
  const first = Buffer.concat([
    Buffer.from([0x7f]), Buffer.from('FLAC', 'latin1'), Buffer.from([1, 0, 0, 1]), Buffer.from('fLaC', 'latin1'),
    metadataBlock(0, streamInfo(total), false),
  ]);
  const pages = [oggPage([first], { serial, sequence: 0, granule: 0, first: true })];
  pages.push(oggPage([metadataBlock(4, vorbisComment(title), true)], { serial, sequence: 1, granule: 0 }));
  const frames = Math.ceil(total / BLOCK);
  for (let f = 0; f < frames; f++) {
    const block = samples.slice(f * BLOCK, (f + 1) * BLOCK);
    const end = Math.min(total, (f + 1) * BLOCK);
    pages.push(oggPage([flacFrame(block, f)], { serial, sequence: pages.length, granule: end, last: f === frames - 1 }));
  }
  return Buffer.concat(pages);
}

// ---- the music ----
const NOTE = (semitones) => 220 * 2 ** (semitones / 12);

// A voice: a triangle (or pulse) tone with a linear attack and fall, added into the mix.
function voice(mix, start, length, frequency, level, shape) {
  const attack = Math.min(length, Math.floor(RATE * 0.01));
  const from = Math.floor(start);
  let phase = 0;
  for (let i = 0; i < length && from + i < mix.length; i++) {
    phase = (phase + frequency / RATE) % 1;
    const wave = shape === 'pulse' ? (phase < 0.25 ? 1 : -1) * 0.5 : 1 - 4 * Math.abs(phase - 0.5);
    const envelope = i < attack ? i / attack : 1 - (i - attack) / (length - attack);
    mix[from + i] += wave * envelope * level;
  }
}

// Each piece: a scale, a tempo, a melody (steps of the scale, '.' a rest), a bass line, a length
// that is a whole number of frames.
const SCALES = {
  major: [0, 2, 4, 5, 7, 9, 11], minor: [0, 2, 3, 5, 7, 8, 10], dorian: [0, 2, 3, 5, 7, 9, 10],
  phrygian: [0, 1, 3, 5, 7, 8, 10], lydian: [0, 2, 4, 6, 7, 9, 11],
};

const TRACKS = [
  ['normal_theme', 'Velmora Theme', { scale: 'major', root: 3, bpm: 112, melody: '0246 5.43 2.4. 1...', bass: '0 3 4 0' }],
  ['halloween_theme', 'Halloween Theme', { scale: 'phrygian', root: -2, bpm: 96, melody: '0.1. 3.21 0.6. 5...', bass: '0 1 0 5' }],
  ['afterglow', 'Afterglow', { scale: 'lydian', root: 5, bpm: 84, melody: '4.3. 2.1. 2.34 6...', bass: '0 4 2 3' }],
  ['far_horizon', 'Far Horizon', { scale: 'dorian', root: 0, bpm: 100, melody: '0.24 3.2. 4.56 4...', bass: '0 6 3 4' }],
  ['sands_of_dawn', 'Sands of Dawn', { scale: 'phrygian', root: 2, bpm: 90, melody: '0123 2.1. 0.12 0...', bass: '0 0 6 5' }],
  ['astral_voyage', 'Astral Voyage', { scale: 'minor', root: 7, bpm: 104, melody: '0.4. 7.64 5.42 4...', bass: '0 5 3 4' }],
  ['cleopatra', 'Cleopatra', { scale: 'minor', root: 0, bpm: 118, melody: '0.13 4.3. 1.31 0...', bass: '0 3 5 4' }],
];

const pitch = (scale, root, step, octave = 0) => {
  const notes = SCALES[scale];
  return NOTE(root + notes[step % 7] + 12 * (Math.floor(step / 7) + octave));
};

function render(mix) {
  const peak = mix.reduce((m, v) => Math.max(m, Math.abs(v)), 0) || 1;
  return Int32Array.from(mix, (v) => Math.round((v / peak) * 9000));
}

function piece({ scale, root, bpm, melody, bass }) {
  const beat = (60 / bpm) * RATE;
  const step = beat / 2;
  const notes = melody.replaceAll(' ', '');
  const bars = bass.split(' ');
  const loops = 2;
  const length = Math.ceil((notes.length * step * loops + RATE) / BLOCK) * BLOCK;
  const mix = new Float64Array(length);
  for (let loop = 0; loop < loops; loop++) {
    const offset = loop * notes.length * step;
    [...notes].forEach((n, i) => {
      if (n === '.') return;
      let held = 1;
      while (notes[i + held] === '.') held++;
      voice(mix, offset + i * step, Math.floor(held * step * 0.95), pitch(scale, root, Number(n), 1), 0.6, 'triangle');
    });
    const barLength = (notes.length * step) / bars.length;
    bars.forEach((b, i) => {
      for (let q = 0; q < 4; q++) {
        voice(mix, offset + i * barLength + (q * barLength) / 4, Math.floor((barLength / 4) * 0.8),
          pitch(scale, root, Number(b), -1), 0.35, q % 2 ? 'triangle' : 'pulse');
      }
    });
  }
  return render(mix);
}

// The update sound: a short rising chime.
function chime() {
  const length = Math.ceil((RATE * 0.7) / BLOCK) * BLOCK;
  const mix = new Float64Array(length);
  [0, 4, 7, 12].forEach((n, i) => voice(mix, i * RATE * 0.08, Math.floor(RATE * 0.4), NOTE(n + 15), 0.5, 'triangle'));
  return render(mix);
}

export const MUSIC_TRACKS = TRACKS.map(([file, title]) => ({ file: `${file}.ogg`, title }));

export function soundFiles() {
  const files = TRACKS.map(([file, title, notes], i) => [`music/${file}.ogg`, oggFlac(piece(notes), title, 0x56e10 + i)]);
  files.push(['update.ogg', oggFlac(chime(), 'Update', 0x56e20)]);
  return files;
}
