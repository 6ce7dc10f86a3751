// The pixel-art badges of the built-in auras: 16 × 16 pictures drawn in 10-pixel blocks.

const PALETTES: Record<string, string[]> = {
  charged_creeper: ['#20b9ee', '#1b6244', '#62c96c', '#102d30', '#a8f9ff'],
  wither_armor: ['#242039', '#9e76d4', '#d4bafa'],
  enchant_glint: ['#3b195e', '#9249e8', '#efd4ff'],
  hacker: ['#123a28', '#53f786'],
};

// Which palette entry each block takes (−1: left clear).
function block(name: string, x: number, y: number): number {
  const dx = x - 7.5, dy = y - 7.5;
  const r = Math.hypot(dx, dy);
  switch (name) {
    case 'charged_creeper': {
      if (r > 7.5) return -1;
      if (r > 6.4) return 0;
      const face = (y === 5 || y === 6) && (x === 4 || x === 5 || x === 10 || x === 11);
      const mouth = (y >= 8 && y <= 11 && (x === 7 || x === 8)) || (y >= 9 && y <= 12 && (x === 6 || x === 9));
      if (face || mouth) return 3;
      if ((x + 2 * y) % 7 === 0) return 4;
      return (x * 3 + y) % 5 === 0 ? 1 : 2;
    }
    case 'wither_armor': {
      if (Math.abs(dx) + Math.abs(dy) > 8) return -1;
      if (Math.abs(dx) + Math.abs(dy) > 6.5) return 0;
      if ((y === 6 || y === 7) && (x === 5 || x === 10)) return 0;
      return (x + y) % 4 === 0 ? 2 : 1;
    }
    case 'hacker': {
      if (x === 0 || y === 0 || x === 15 || y === 15) return 1;
      return (x * 7 + y * 13) % 5 === 0 || (x % 4 === 1 && y % 3 === 0) ? 1 : 0;
    }
    default: {
      if (r > 7.5) return -1;
      if (Math.abs(dx) < 1 || Math.abs(dy) < 1 || Math.abs(Math.abs(dx) - Math.abs(dy)) < 0.6) return 2;
      return r > 6.4 ? 0 : 1;
    }
  }
}

export function badgeName(id: string): string {
  const name = id.slice(id.indexOf(':') + 1);
  return Object.hasOwn(PALETTES, name) ? name : 'enchant_glint';
}

export function drawAuraBadge(id: string): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = 160;
  canvas.height = 160;
  const g = canvas.getContext('2d')!;
  const name = badgeName(id);
  const palette = PALETTES[name]!;
  for (let y = 0; y < 16; y += 1) {
    for (let x = 0; x < 16; x += 1) {
      const index = block(name, x, y);
      if (index < 0) continue;
      g.fillStyle = palette[index % palette.length]!;
      g.fillRect(x * 10, y * 10, 10, 10);
    }
  }
  return canvas;
}
