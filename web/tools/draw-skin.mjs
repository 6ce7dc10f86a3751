// Draws the launcher's own player skin (web/assets/default_skin.png): a 64 × 64 skin in the
// usual layout, a traveller in a violet coat, pixel by pixel from fixed rules, so every run
// writes the same bytes.
//   node tools/draw-skin.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodePng } from './png.mjs';

const out = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'assets', 'default_skin.png');
const SIZE = 64;
const pixels = new Uint8Array(SIZE * SIZE * 4);

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

function set(x, y, colour) {
  pixels.set([...rgb(colour), 255], (y * SIZE + x) * 4);
}

function rect(x0, y0, w, h, colour) {
  for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) set(x, y, colour);
}

// A box part: its six faces around (u, v) with width w, height h and depth d, as skins lay them out.
// `paint(face, x, y, fw, fh)` gives the colour of each pixel of a face.
function box(u, v, w, h, d, paint) {
  const faces = [
    ['top', u + d, v, w, d], ['bottom', u + d + w, v, w, d],
    ['right', u, v + d, d, h], ['front', u + d, v + d, w, h], ['left', u + d + w, v + d, d, h], ['back', u + d + w + d, v + d, w, h],
  ];
  for (const [face, x0, y0, fw, fh] of faces) {
    for (let y = 0; y < fh; y++) for (let x = 0; x < fw; x++) set(x0 + x, y0 + y, paint(face, x, y, fw, fh));
  }
}

// A little variation in a colour from the pixel's place, like fabric or hair strands.
const grain = (x, y, a, b) => (((x * 7 + y * 13) % 5 === 0) ? b : a);

const SKIN = '#c99a72', SKIN_SHADE = '#b5855f', HAIR = '#3b2754', HAIR_LIGHT = '#52396f';
const COAT = '#6b4fa0', COAT_SHADE = '#58408a', TRIM = '#d8b25a', SHIRT = '#e6dcc8';
const TROUSERS = '#3d4455', TROUSERS_SHADE = '#333949', BOOTS = '#4a3427', BOOTS_SOLE = '#2c1f17';

// Head: hair on top, back and the upper sides; a face with eyes, brows and a mouth.
box(0, 0, 8, 8, 8, (face, x, y) => {
  if (face === 'top') return grain(x, y, HAIR, HAIR_LIGHT);
  if (face === 'bottom') return SKIN_SHADE;
  if (face === 'back') return y < 7 ? grain(x, y, HAIR, HAIR_LIGHT) : SKIN_SHADE;
  if (face === 'right' || face === 'left') return y < 3 || (y < 6 && (face === 'right' ? x < 3 : x > 4)) ? grain(x, y, HAIR, HAIR_LIGHT) : SKIN;
  // front
  if (y < 2 || (y === 2 && (x === 0 || x === 7 || x === 3))) return grain(x, y, HAIR, HAIR_LIGHT);
  if (y === 3 && (x === 1 || x === 2 || x === 5 || x === 6)) return HAIR;
  if (y === 4 && (x === 1 || x === 6)) return '#ffffff';
  if (y === 4 && (x === 2 || x === 5)) return '#4a78c2';
  if (y === 5 && (x === 3 || x === 4)) return SKIN_SHADE;
  if (y === 6 && x >= 3 && x <= 4) return '#8a4f48';
  return SKIN;
});

// Body: a coat with a gold trim down the middle over a light shirt collar, and a belt.
box(16, 16, 8, 12, 4, (face, x, y, fw) => {
  if (face === 'top') return COAT;
  if (face === 'bottom') return TROUSERS;
  if (y === 8) return face === 'front' && (x === 3 || x === 4) ? TRIM : '#2e2238';
  if (face === 'front') {
    if (y < 2 && x >= 2 && x <= 5) return SHIRT;
    if (x === 3 || x === 4) return y > 8 ? COAT_SHADE : TRIM;
  }
  return grain(x, y, x === 0 || x === fw - 1 ? COAT_SHADE : COAT, COAT_SHADE);
});

// Arms: coat sleeves with a trimmed cuff and bare hands.
const arm = (face, x, y) => {
  if (face === 'top') return COAT;
  if (face === 'bottom') return SKIN_SHADE;
  if (y >= 10) return SKIN;
  if (y === 9) return TRIM;
  return grain(x, y, COAT, COAT_SHADE);
};
box(40, 16, 4, 12, 4, arm);
box(32, 48, 4, 12, 4, arm);

// Legs: trousers and boots.
const leg = (face, x, y) => {
  if (face === 'top') return TROUSERS;
  if (face === 'bottom') return BOOTS_SOLE;
  if (y >= 11) return BOOTS_SOLE;
  if (y >= 8) return BOOTS;
  return grain(x, y, TROUSERS, TROUSERS_SHADE);
};
box(0, 16, 4, 12, 4, leg);
box(16, 48, 4, 12, 4, leg);

// The outer layer stays empty but for a hood rim around the head.
rect(40, 8, 8, 1, HAIR_LIGHT);

fs.writeFileSync(out, encodePng(SIZE, SIZE, 4, pixels));
console.log(`wrote ${path.relative(process.cwd(), out)}`);
