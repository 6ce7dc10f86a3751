// Draws the launcher's pictures into web/assets in one pixel-art style: scenes on a coarse grid
// of cells scaled up without smoothing, from fixed seeds, so every run writes the same bytes.
//   node tools/draw-pictures.mjs
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodePng } from './png.mjs';

const assets = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'assets');

// Deterministic random numbers (mulberry32).
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).concat(hex.length > 7 ? [parseInt(hex.slice(7, 9), 16)] : [255]);

class Grid {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.cells = new Array(width * height).fill(null);
  }
  set(x, y, colour) {
    x = Math.floor(x); y = Math.floor(y);
    if (x >= 0 && y >= 0 && x < this.width && y < this.height) this.cells[y * this.width + x] = colour;
  }
  get(x, y) { return this.cells[y * this.width + x]; }
  rect(x0, y0, w, h, colour) {
    for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) this.set(x, y, colour);
  }
  // Scales every cell to `scale` pixels and crops to width × height.
  png(width, height, scale, alpha = false) {
    const channels = alpha ? 4 : 3;
    const pixels = new Uint8Array(width * height * channels);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const c = this.get(Math.min(this.width - 1, Math.floor(x / scale)), Math.min(this.height - 1, Math.floor(y / scale)));
        const v = c ? rgb(c) : [0, 0, 0, 0];
        pixels.set(v.slice(0, channels), (y * width + x) * channels);
      }
    }
    return encodePng(width, height, channels, pixels);
  }
}

function ridge(rand, width, base, rough) {
  const heights = [];
  let h = base;
  for (let x = 0; x < width; x++) {
    h += Math.round((rand() - 0.5) * rough);
    h = Math.max(base - rough * 3, Math.min(base + rough * 3, h));
    heights.push(h);
  }
  return heights;
}

// A landscape on a grid: sky bands, a sun or moon, clouds, far and near ground, trees or cacti.
function scene(width, height, look, seed) {
  const rand = random(seed);
  const g = new Grid(width, height);
  const bands = look.sky;
  for (let y = 0; y < height; y++) {
    const band = Math.min(bands.length - 1, Math.floor((y / (height * 0.75)) * bands.length));
    for (let x = 0; x < width; x++) g.set(x, y, bands[band]);
  }
  const stars = look.stars ? Math.floor(width * height / 60) : 0;
  for (let i = 0; i < stars; i++) g.set(rand() * width, rand() * height * 0.5, '#e9dcff');
  const sunX = Math.floor(width * (0.15 + rand() * 0.7)), sunY = Math.floor(height * 0.18), r = Math.max(3, Math.floor(height / 14));
  for (let y = -r; y <= r; y++) for (let x = -r; x <= r; x++) if (Math.abs(x) + Math.abs(y) <= r * 1.4) g.set(sunX + x, sunY + y, look.sun);
  for (let c = 0; c < Math.floor(width / 30); c++) {
    const cx = Math.floor(rand() * width), cy = Math.floor(height * (0.08 + rand() * 0.3)), w = 6 + Math.floor(rand() * 14);
    g.rect(cx, cy, w, 2, look.cloud);
    g.rect(cx + 2, cy - 1, w - 5, 1, look.cloud);
    g.rect(cx + 1, cy + 2, w - 2, 1, look.cloudShade);
  }
  const far = ridge(rand, width, Math.floor(height * 0.55), Math.max(2, Math.floor(height / 40)));
  for (let x = 0; x < width; x++) for (let y = far[x]; y < height; y++) g.set(x, y, y === far[x] ? look.farTop : look.far);
  const near = ridge(rand, width, Math.floor(height * 0.72), Math.max(1, Math.floor(height / 60)));
  for (let x = 0; x < width; x++) {
    for (let y = near[x]; y < height; y++) {
      const depth = y - near[x];
      g.set(x, y, depth < 2 ? look.top : depth < 7 ? look.soil : look.rock);
    }
  }
  if (look.water) {
    const level = Math.floor(height * 0.8);
    for (let x = 0; x < width; x++) for (let y = level; y < height; y++) if (g.get(x, y) !== look.rock || y < level + 2) {
      if (near[x] > level - 1) g.set(x, y, (x + y) % 7 === 0 ? look.waterLight : look.water);
    }
  }
  for (let t = 0; t < Math.floor(width / 14); t++) {
    const x = Math.floor(rand() * width), base = near[x];
    if (look.tree === 'cactus') {
      g.rect(x, base - 6, 1, 6, look.trunk);
      g.rect(x - 2, base - 4, 2, 1, look.trunk);
      g.rect(x - 2, base - 6, 1, 2, look.trunk);
    } else if (look.tree === 'crystal') {
      g.rect(x, base - 4, 2, 4, look.leaves);
      g.set(x, base - 5, look.leavesLight);
    } else {
      g.rect(x, base - 4, 1, 4, look.trunk);
      g.rect(x - 2, base - 8, 5, 4, look.leaves);
      g.rect(x - 1, base - 9, 3, 1, look.leaves);
      g.rect(x - 2, base - 8, 2, 1, look.leavesLight);
    }
  }
  if (look.pyramids) {
    for (let p = 0; p < 2; p++) {
      const px = Math.floor(width * (0.25 + p * 0.4)), h = Math.floor(height * (0.16 - p * 0.04)), base = far[px] + 4;
      for (let y = 0; y < h; y++) g.rect(px - y, base - h + y, y * 2 + 1, 1, y % 3 === 0 ? look.farTop : look.soil);
    }
  }
  if (look.ceiling) {
    const top = ridge(rand, width, Math.floor(height * 0.12), Math.max(2, Math.floor(height / 30)));
    for (let x = 0; x < width; x++) for (let y = 0; y <= top[x]; y++) g.set(x, y, y === top[x] ? look.farTop : look.rock);
    for (let s = 0; s < Math.floor(width / 9); s++) {
      const x = Math.floor(rand() * width), len = 2 + Math.floor(rand() * 6);
      g.rect(x, top[x], 1, len, look.rock);
    }
  }
  return g;
}

const LOOKS = {
  classic: { sky: ['#6a9ce0', '#7eaaec', '#93baf2', '#a9cbf6', '#c0dbf8'], sun: '#fff3b0', cloud: '#ffffff', cloudShade: '#d6e4f5',
    far: '#6f8fae', farTop: '#8eabc6', top: '#6fb043', soil: '#8a5f3c', rock: '#6d6d72', trunk: '#6b4a2c', leaves: '#3f8a33', leavesLight: '#5fae45', water: '#3f6fd0', waterLight: '#6f98e8' },
  millennium: { sky: ['#2a1a4a', '#3b2463', '#53307a', '#7a4193', '#a3569c'], sun: '#ffd7f0', cloud: '#c690d8', cloudShade: '#9b6cc0', stars: true,
    far: '#3a2a56', farTop: '#57407a', top: '#6d4aa5', soil: '#47306b', rock: '#2d2140', trunk: '#3b2640', leaves: '#8b5cd6', leavesLight: '#b083ff' },
  hall: { sky: ['#120e1c', '#181226', '#1f1732', '#271d3e', '#30244a'], sun: '#d9c7ff', cloud: '#3c2f58', cloudShade: '#2c2244', stars: true,
    far: '#221a33', farTop: '#3a2d52', top: '#5b4a7a', soil: '#33284a', rock: '#1c1628', trunk: '#2a2138', leaves: '#6a52a0', leavesLight: '#8d73c8' },
  cavern: { sky: ['#0e0c14', '#14111c', '#1a1624', '#211b2d', '#282136'], sun: '#5f4b86', cloud: '#1e1829', cloudShade: '#18131f', ceiling: true,
    far: '#251e31', farTop: '#3b3049', top: '#4c405c', soil: '#322a3e', rock: '#1b1722', trunk: '#3a3048', leaves: '#7ad6e0', leavesLight: '#c2f4ff', tree: 'crystal' },
  dyinglight: { sky: ['#2b1020', '#5a1a2a', '#8e2a2a', '#c4482c', '#e9823a'], sun: '#ffd27a', cloud: '#6e2232', cloudShade: '#4a1626',
    far: '#3e1624', farTop: '#5e2230', top: '#6e5a32', soil: '#4a3224', rock: '#2e2026', trunk: '#2b1a18', leaves: '#4d3a22', leavesLight: '#6e5430' },
  sands_of_dawn: { sky: ['#f0a86a', '#f4b97c', '#f7c98f', '#f9d8a6', '#fbe6c0'], sun: '#fff6d8', cloud: '#fff0dc', cloudShade: '#f1cfa8', pyramids: true,
    far: '#d9a86a', farTop: '#e8bd82', top: '#eac68a', soil: '#d6ab6c', rock: '#b58950', trunk: '#5f8f3a', leaves: '#5f8f3a', leavesLight: '#7fb050', tree: 'cactus' },
};

const BACKGROUNDS = [
  ['classic', 1920, 1009, 11], ['millennium', 1729, 910, 12], ['hall', 1920, 1080, 13],
  ['cavern', 1920, 1080, 14], ['dyinglight', 1920, 1080, 15], ['sands_of_dawn', 1920, 1080, 16],
];

// Minor versions, newest first, with the update's name and where it was announced.
const VERSIONS = [
  ['26.3', 'Wilderness Bound', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-26-3'],
  ['26.2', 'Chaos Cubed', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-26-2'],
  ['26.1', 'Tiny Takeover', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-26-1'],
  ['1.21', 'Mounts of Mayhem', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-1-21'],
  ['1.20', 'Trails & Tales', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-1-20'],
  ['1.19', 'The Wild Update', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-1-19'],
  ['1.18', 'Caves & Cliffs: Part II', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-1-18'],
  ['1.17', 'Caves & Cliffs: Part I', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-1-17'],
  ['1.16', 'Nether Update', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-1-16'],
  ['1.15', 'Buzzy Bees', 'https://www.minecraft.net/en-us/article/minecraft-java-edition-1-15'],
  ['1.14', 'Village & Pillage', 'https://www.minecraft.net/en-us/article/village---pillage-out-java'],
  ['1.13', 'Update Aquatic', 'https://www.minecraft.net/en-us/article/update-aquatic-out-java'],
  ['1.12', 'World of Color', 'https://www.minecraft.net/en-us/article/world-color-update-out-java'],
  ['1.11', 'Exploration Update', 'https://www.minecraft.net/en-us/article/exploration-update-out-java'],
  ['1.10', 'Frostburn Update', 'https://www.minecraft.net/en-us/article/minecraft-110-frostburn-update-out'],
  ['1.9', 'Combat Update', 'https://www.minecraft.net/en-us/article/minecraft-19-combat-update-out'],
  ['1.8', 'Bountiful Update', 'https://www.minecraft.net/en-us/article/minecraft-18-bountiful-update-out'],
  ['1.7', 'The Update that Changed the World', 'https://www.minecraft.net/en-us/article/update-changed-world'],
];

// The mascot: a violet crystal with a face, on a 14 × 14 grid.
const MASCOT = [
  '..............',
  '......KK......',
  '.....KLWK.....',
  '....KLWLPK....',
  '...KLWLPPPK...',
  '..KLLLPPPPPK..',
  '..KLKLPPKPPK..',
  '..KLKLPPKPPK..',
  '..KLLLPPPPPK..',
  '...KLLPPPPK...',
  '....KLPPPK....',
  '.....KPPK.....',
  '......KK......',
  '..............',
];
const MASCOT_COLOURS = { K: '#28153f', P: '#914de0', L: '#c89cff', W: '#f2e9ff' };

function mascot(ring) {
  const g = new Grid(14, 14);
  if (ring) {
    for (let i = 0; i < 14; i++) {
      g.set(i, 0, ring); g.set(i, 13, ring); g.set(0, i, ring); g.set(13, i, ring);
    }
  }
  MASCOT.forEach((row, y) => [...row].forEach((c, x) => { if (MASCOT_COLOURS[c]) g.set(x, y, MASCOT_COLOURS[c]); }));
  return g;
}

// A repeating armour-glow texture: diagonal stripes in two colours over transparency.
function auraTexture(width, height, colours, seed, solid) {
  const rand = random(seed);
  const g = new Grid(width, height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const stripe = Math.floor((x + y) / 4) % colours.length;
      if (solid || rand() < 0.55) g.set(x, y, colours[stripe]);
    }
  }
  return g;
}

function write(relative, bytes) {
  const file = path.join(assets, relative);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return createHash('sha256').update(bytes).digest('hex');
}

for (const [id, width, height, seed] of BACKGROUNDS) {
  write(`${id}_background.png`, scene(Math.ceil(width / 8), Math.ceil(height / 8), LOOKS[id], seed).png(width, height, 8));
}
write('news.png', scene(160, 90, LOOKS.millennium, 21).png(1600, 900, 10));
write('icon.png', mascot(null).png(70, 70, 5, true));
const RANKS = [['velmora_owner', '#edbd52'], ['velmora_partner', '#79e8d6'], ['velmora_staff', '#f07176'], ['velmora_plus', '#bb73ff']];
for (const [name, ring] of RANKS) write(`ranks/${name}.png`, mascot(ring).png(70, 70, 5, true));
// The plus rank picture is also kept under its short name; both paths serve one body.
write('plus.png', mascot('#bb73ff').png(70, 70, 5, true));
write('auras/creeper_armor.png', auraTexture(64, 32, ['#7ad6ff80', '#3f9cff60'], 31, false).png(64, 32, 1, true));
write('auras/wither_armor.png', auraTexture(64, 64, ['#8d73c880', '#3a2d5260'], 32, false).png(64, 64, 1, true));
write('auras/enchanted_glint_armor.png', auraTexture(128, 128, ['#b083ff', '#6a52a0', '#d9c7ff'], 33, true).png(128, 128, 1, true));
write('auras/hacker_aura.png', auraTexture(128, 128, ['#5fe08ac0', '#1e8a4480'], 34, false).png(128, 128, 1, true));

// The hot-air balloon that carries a friend across the home scene: the envelope and its ropes
// on a 16 × 18 grid (the basket and passenger are drawn by the page).
const BALLOON = [
  '.....KKKKKK.....',
  '...KKWLLPPPKK...',
  '..KWLLPPPPPPSK..',
  '.KWLLPPPPPPPPSK.',
  '.KLLPPPPPPPPPSK.',
  'KLLPPPPPPPPPPPSK',
  'KLLPPPPPPPPPPSSK',
  'KLPPPPPPPPPPPSSK',
  'KLPPPPPPPPPPSSSK',
  '.KPPPPPPPPPPSSK.',
  '.KSPPPPPPPPSSSK.',
  '..KSPPPPPPSSSK..',
  '...KSSPPPSSSK...',
  '....KKSSSSKK....',
  '.....R.KK.R.....',
  '.....R....R.....',
  '......R..R......',
  '......R..R......',
];
const BALLOON_COLOURS = { K: '#231534', P: '#9c49e6', L: '#c889f9', S: '#7341af', W: '#f2dcff', R: '#d3b58a' };

function sprite(rows, colours) {
  const g = new Grid(rows[0].length, rows.length);
  rows.forEach((row, y) => [...row].forEach((c, x) => { if (colours[c]) g.set(x, y, colours[c]); }));
  return g;
}

// The sky's birds: a body and one wing (drawn twice, mirrored by the page), white shapes that the
// page tints with the sky's bird colour.
const BIRD_BODY = ['.XX..', 'XXXXX', '.XXX.'];
const BIRD_WING = ['XXXX', '.XXX', '..XX'];

write('sprites/balloon.png', sprite(BALLOON, BALLOON_COLOURS).png(80, 90, 5, true));
write('sprites/bird-body.png', sprite(BIRD_BODY, { X: '#ffffff' }).png(10, 6, 2, true));
write('sprites/bird-wing.png', sprite(BIRD_WING, { X: '#ffffff' }).png(8, 6, 2, true));

const looks = Object.keys(LOOKS);
const sources = {};
VERSIONS.forEach(([minor, title, source], i) => {
  const look = LOOKS[looks[i % looks.length]];
  const digest = write(`versions/${minor}.png`, scene(160, 90, look, 100 + i).png(800, 450, 5));
  const entry = { title, source, asset: `/assets/versions/${minor}.png`,
    imageSource: `Drawn by the launcher's picture script (${looks[i % looks.length]} look, seed ${100 + i})` };
  // Digests are recorded for 1.7 to 1.20.
  if (!minor.startsWith('26.') && minor !== '1.21') entry.sha256 = digest;
  sources[minor] = entry;
});
fs.writeFileSync(path.join(assets, 'versions', 'sources.json'), JSON.stringify(sources, null, 2) + '\n');
console.log(`pictures written to ${assets}`);
