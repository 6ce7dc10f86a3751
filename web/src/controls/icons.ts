// Pixel icons drawn in code: each name's 16 × 16 map becomes an inline SVG of one-cell squares
// on an 18 × 18 grid (a one-cell margin for the outline). Colour icons use their palette;
// outline icons are masks that get a fill, shading and a dark outline by one fixed rule.
import { ALIASES, COLOUR_MAPS, OUTLINE_BASE, OUTLINE_MASKS, OWN_PALETTES, SHARED_PALETTE } from './icon-maps';

const OUTLINE_COLOUR = '#292632';
const cache = new Map<string, string>();

const hex2 = (n: number) => n.toString(16).padStart(2, '0');

export function mix(a: string, b: string, t: number): string {
  const channel = (hex: string, i: number) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  let out = '#';
  for (let i = 0; i < 3; i++) out += hex2(Math.round(channel(a, i) * (1 - t) + channel(b, i) * t));
  return out;
}

const piece = (x: number, y: number) => `M${x} ${y}h1v1h-1z`;

function paths(groups: Map<string, string[]>): string {
  let out = '';
  for (const [fill, pieces] of groups) out += `<path fill="${fill}" d="${pieces.join('')}"/>`;
  return out;
}

function addPiece(groups: Map<string, string[]>, colour: string, x: number, y: number) {
  let list = groups.get(colour);
  if (!list) groups.set(colour, (list = []));
  list.push(piece(x, y));
}

function colourIcon(name: string, centre: boolean): string {
  const map = COLOUR_MAPS[name] ?? [];
  const own = OWN_PALETTES[name] ?? {};
  const cells: [number, number, string][] = [];
  map.forEach((row, y) =>
    [...row].forEach((c, x) => {
      const colour = own[c] ?? SHARED_PALETTE[c];
      if (colour) cells.push([x, y, colour]);
    }),
  );
  let dx = 0;
  let dy = 0;
  if (centre && cells.length) {
    const xs = cells.map((c) => c[0]);
    const ys = cells.map((c) => c[1]);
    const [minX, maxX, minY, maxY] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    dx = (16 - (maxX - minX + 1)) / 2 - minX;
    dy = (16 - (maxY - minY + 1)) / 2 - minY;
  }
  const groups = new Map<string, string[]>();
  for (const [x, y, colour] of cells) addPiece(groups, colour, x + dx + 1, y + dy + 1);
  return paths(groups);
}

// The colour of the fill at (x, y) before shading.
export function accentColour(name: string, x: number, y: number): string {
  const base = OUTLINE_BASE[name] ?? '#c6bcd9';
  switch (name) {
    case 'news':
      if ((y >= 5 && y <= 7 && x >= 3 && x <= 8) || (y >= 9 && y <= 11 && x >= 5 && x <= 10)) return '#568fcc';
      if (x >= 13 || y <= 2) return '#718597';
      return '#cdd6de';
    case 'mail':
      return y <= 6 ? '#ead9b5' : base;
    case 'inbox':
      return y <= 7 ? '#ead9b5' : y >= 11 ? '#a3b0c1' : '#8193aa';
    case 'bell':
      return y <= 3 ? '#b8c4d0' : base;
    case 'monitor':
      return y >= 4 && y <= 10 && x >= 3 && x <= 12 ? '#79bfaa' : base;
    case 'friends':
      return y <= 5 ? '#e1c5a1' : base;
    case 'server':
      return (x === 4 || x === 5) && [3, 4, 11, 12].includes(y) ? '#79ce93' : base;
    case 'ram':
      return x >= 6 && x <= 9 && y >= 6 && y <= 9 ? '#71b89a' : base;
    case 'home':
      if (y <= 6) return '#b86f52';
      if (x >= 7 && x <= 8 && y >= 9) return '#745235';
      return '#e4d8b6';
    case 'skin':
      if (y >= 3 && y <= 4 && x >= 6 && x <= 9) return '#d2dce2';
      return x <= 3 || x >= 12 ? '#55949e' : base;
    case 'person':
      if (y <= 2) return '#6c594c';
      if (y <= 6) return y === 4 && (x === 6 || x === 9) ? '#3f3842' : '#dfc3a0';
      return '#a089ca';
    case 'edit':
      if (x >= 11 && y <= 5) return '#eab2aa';
      if (x <= 3 && y >= 11) return '#f0e6cf';
      return base;
    default:
      return base;
  }
}

function outlineIcon(name: string): string {
  const mask = OUTLINE_MASKS[name] ?? [];
  const set = (x: number, y: number) => mask[y]?.[x] === '#';
  // Empty cells reachable from the border are outside.
  const outside = new Set<number>();
  const queue: number[] = [];
  const seed = (x: number, y: number) => {
    const p = 16 * y + x;
    if (!set(x, y) && !outside.has(p)) {
      outside.add(p);
      queue.push(p);
    }
  };
  for (let m = 0; m < 16; m++) {
    seed(m, 0);
    seed(m, 15);
    seed(0, m);
    seed(15, m);
  }
  while (queue.length) {
    const p = queue.shift()!;
    const x = p % 16;
    const y = Math.floor(p / 16);
    if (x > 0) seed(x - 1, y);
    if (x < 15) seed(x + 1, y);
    if (y > 0) seed(x, y - 1);
    if (y < 15) seed(x, y + 1);
  }
  const inShape = (x: number, y: number) =>
    x >= 0 && x < 16 && y >= 0 && y < 16 && (set(x, y) || (name !== 'maximize' && !outside.has(16 * y + x)));
  let minX = 16, maxX = -1, minY = 16, maxY = -1;
  for (let y = 0; y < 16; y++) {
    for (let x = 0; x < 16; x++) {
      if (!inShape(x, y)) continue;
      minX = Math.min(minX, x); maxX = Math.max(maxX, x);
      minY = Math.min(minY, y); maxY = Math.max(maxY, y);
    }
  }
  if (maxX < 0) return '';
  const dx = Math.floor((16 - (maxX - minX + 1)) / 2) - minX;
  const dy = name === 'minimize' ? 0 : Math.floor((16 - (maxY - minY + 1)) / 2) - minY;
  const groups = new Map<string, string[]>();
  for (let y = -1; y <= 16; y++) {
    for (let x = -1; x <= 16; x++) {
      if (inShape(x, y)) continue;
      if (inShape(x - 1, y) || inShape(x + 1, y) || inShape(x, y - 1) || inShape(x, y + 1)) {
        addPiece(groups, OUTLINE_COLOUR, x + dx + 1, y + dy + 1);
      }
    }
  }
  for (let y = 0; y < 16; y++) {
    for (let x = 0; x < 16; x++) {
      if (!inShape(x, y)) continue;
      const base = accentColour(name, x, y);
      let colour: string;
      if (!inShape(x, y - 1)) colour = mix(base, '#ffffff', 0.48);
      else if (!inShape(x, y + 1) || !inShape(x + 1, y)) colour = mix(base, '#252136', 0.35);
      else if (!inShape(x - 1, y)) colour = mix(base, '#ffffff', 0.26);
      else if (set(x, y)) colour = base;
      else colour = mix(base, '#39313f', 0.2);
      addPiece(groups, colour, x + dx + 1, y + dy + 1);
    }
  }
  return paths(groups);
}

export function resolveIconName(name: string): string {
  const resolved = ALIASES[name] ?? name;
  if (resolved === 'cube' || COLOUR_MAPS[resolved] || OUTLINE_MASKS[resolved]) return resolved;
  return 'cube';
}

function iconPaths(name: string): string {
  let cached = cache.get(name);
  if (cached === undefined) {
    if (name === 'cube') cached = colourIcon('cube', false);
    else if (COLOUR_MAPS[name]) cached = colourIcon(name, true);
    else cached = outlineIcon(name);
    cache.set(name, cached);
  }
  return cached;
}

// The markup of one icon; the page's own text, never built from outside input.
export function pixelIcon(name: string, extraClasses = ''): string {
  const classes = extraClasses ? `icon ${extraClasses}` : 'icon';
  return `<svg class="${classes}" viewBox="0 0 18 18" aria-hidden="true" focusable="false" ` +
    `shape-rendering="crispEdges">${iconPaths(resolveIconName(name))}</svg>`;
}
