// Drawing one arcade round on a 360 × 400 field (the canvas is twice that, unsmoothed). Only the
// few context calls named in `Paint` are used, so the drawing can be followed without a browser.
import { BIRD_X, FIELD_HEIGHT, FIELD_WIDTH, PIPE_GAP, PIPE_WIDTH, type ArcadeRound } from './arcade-rules';

export interface Paint {
  fillStyle: string | CanvasGradient | CanvasPattern;
  imageSmoothingEnabled: boolean;
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
  save(): void;
  restore(): void;
  translate(x: number, y: number): void;
  rotate(angle: number): void;
  beginPath(): void;
  rect(x: number, y: number, w: number, h: number): void;
  clip(): void;
  fillRect(x: number, y: number, w: number, h: number): void;
  drawImage(image: CanvasImageSource, x: number, y: number, w: number, h: number): void;
}

export const CANVAS_SCALE = 2;
const CELL = 18;
const BOARD_X = 18;
const BOARD_Y = 20;

interface Colours { base: string; light: string; edge: string }

const SNAKE_BOARD: Colours = { base: '#303a2e', light: '#75816a', edge: '#111a19' };
const FOOD: Colours = { base: '#cb4c51', light: '#ff9b83', edge: '#692e34' };
const BODY: Colours = { base: '#6d923e', light: '#a4c45d', edge: '#385530' };
const HEAD: Colours = { base: '#98ba4d', light: '#d4e886', edge: '#4b6a33' };
const COLUMN: Colours = { base: '#66636a', light: '#969198', edge: '#38353e' };
const CAP: Colours = { base: '#83718e', light: '#b8a7be', edge: '#493f55' };
const GEM: Colours = { base: '#7900df', light: '#bd80ef', edge: '#3c1463' };
const GROUND: Colours = { base: '#786044', light: '#b18a59', edge: '#46372b' };
const GRASS: Colours = { base: '#547b42', light: '#8eaf60', edge: '#2d4530' };

// A finite number for the canvas: anything else draws as 0.
const n = (value: number) => (Number.isFinite(value) ? value : 0);

// A block: the edge colour, the base inset by the border, and a highlight strip of border width
// along the inner top and left edges. Nothing for a zero or negative height.
export function block(p: Paint, x: number, y: number, w: number, h: number, colours: Colours, border = 2): void {
  if (!(h > 0) || !(w > 0)) return;
  p.fillStyle = colours.edge;
  p.fillRect(x, y, w, h);
  p.fillStyle = colours.base;
  p.fillRect(x + border, y + border, w - 2 * border, h - 2 * border);
  p.fillStyle = colours.light;
  p.fillRect(x + border, y + border, w - 2 * border, border);
  p.fillRect(x + border, y + border, border, h - 2 * border);
}

function fill(p: Paint, colour: string, x: number, y: number, w: number, h: number): void {
  p.fillStyle = colour;
  p.fillRect(x, y, w, h);
}

const mod = (a: number, b: number) => ((a % b) + b) % b;

function drawSky(p: Paint, a: number): void {
  fill(p, '#192432', 0, 0, FIELD_WIDTH, FIELD_HEIGHT);
  fill(p, '#233848', 0, 98, 360, 125);
  fill(p, '#304856', 0, 223, 360, 177);
  fill(p, '#c9d1c2', 262, 31, 38, 30);
  fill(p, '#c9d1c2', 266, 27, 30, 38);
  fill(p, '#9daeb0', 277, 36, 10, 8);
  fill(p, '#9daeb0', 268, 48, 8, 8);
  for (let r = 0; r < 5; r += 1) {
    const x = (((r * 103 - 0.2 * a) % 460) + 460) % 460 - 60;
    const y = 65 + (r % 3) * 28;
    fill(p, '#687a813c', x, y, 65, 8);
    fill(p, '#687a813c', x + 13, y - 7, 31, 7);
  }
  for (let r = 0; r < 10; r += 1) {
    const x = 43 * r - 22;
    const h = 26 + ((31 * r) % 65);
    fill(p, '#20393c', x, 302 - h, 40, h + 78);
    fill(p, '#20393c', x + 8, 290 - h, 24, 12);
    fill(p, '#1b3134', x + 10, 312 - h, 4, h + 68);
  }
}

// The eyes of the head: pupils at these offsets, each eye one unit up and left of its pupil.
export function pupilOffsets(direction: readonly [number, number]): [number, number][] {
  if (direction[0] !== 0) {
    const x = direction[0] > 0 ? 11 : 3;
    return [[x, 4], [x, 11]];
  }
  const y = direction[1] > 0 ? 11 : 3;
  return [[4, y], [11, y]];
}

function drawSnake(p: Paint, round: ArcadeRound): void {
  block(p, 12, 14, 336, 372, SNAKE_BOARD, 3);
  for (let row = 0; row < 20; row += 1) {
    for (let column = 0; column < 18; column += 1) {
      const x = BOARD_X + column * CELL;
      const y = BOARD_Y + row * CELL;
      fill(p, (column + row) % 2 === 1 ? '#384731' : '#3c4b34', x, y, CELL, CELL);
      if ((13 * column + 7 * row) % 11 === 0) fill(p, '#46583a', x + 5, y + 9, 4, 2);
    }
  }
  if (round.fruit) {
    const x = BOARD_X + round.fruit[0] * CELL;
    const y = BOARD_Y + round.fruit[1] * CELL;
    block(p, x + 3, y + 4, 12, 12, FOOD);
    fill(p, '#634a31', x + 8, y + 1, 2, 4);
    fill(p, '#96bb6a', x + 10, y + 1, 4, 2);
  }
  for (let i = round.snake.length - 1; i >= 0; i -= 1) {
    const cell = round.snake[i]!;
    const x = BOARD_X + cell[0] * CELL;
    const y = BOARD_Y + cell[1] * CELL;
    block(p, x + 1, y + 1, 16, 16, i === 0 ? HEAD : BODY);
    if (i !== 0) continue;
    for (const [px, py] of pupilOffsets(round.direction)) {
      fill(p, '#edf0ce', x + 1 + px - 1, y + 1 + py - 1, 4, 4);
      fill(p, '#1a2220', x + 1 + px, y + 1 + py, 2, 2);
    }
  }
}

function drawColumn(p: Paint, x: number, y: number, h: number): void {
  if (!(h > 0)) return;
  block(p, x, y, PIPE_WIDTH, h, COLUMN, 3);
  p.save();
  p.beginPath();
  p.rect(x, y, PIPE_WIDTH, h);
  p.clip();
  for (let index = 0, row = y; row < y + h; index += 1, row += 18) {
    fill(p, '#413e48', x + 3, row + 16, 42, 2);
    for (let u = 0; u < 3; u += 1) {
      const bx = x + 4 + 20 * u - 10 * (index % 2);
      fill(p, '#46434c', bx, row + 2, 2, 14);
      fill(p, '#77737b', bx + 3, row + 4, 12, 2);
    }
  }
  p.restore();
}

function drawCap(p: Paint, x: number, y: number): void {
  block(p, x, y, PIPE_WIDTH, 10, CAP);
  block(p, x + 18, y + 2, 12, 6, GEM, 1);
}

function drawFlappy(p: Paint, round: ArcadeRound, a: number, bird: CanvasImageSource | null): void {
  for (const [pipeX, gapTop] of round.pipes) {
    const x = Math.round(n(pipeX));
    // A gap far outside the field draws like one at its edge (and keeps the brick rows bounded).
    const top = Math.min(2 * FIELD_HEIGHT, Math.max(-FIELD_HEIGHT, n(gapTop)));
    drawColumn(p, x, 0, top);
    drawCap(p, x, top - 10);
    drawColumn(p, x, top + PIPE_GAP, FIELD_HEIGHT - top - PIPE_GAP);
    drawCap(p, x, top + PIPE_GAP);
  }
  block(p, 0, 384, 360, 16, GROUND);
  block(p, 0, 384, 360, 5, GRASS, 1);
  const shift = mod(Math.floor(8 * a), 19);
  for (let s = 0; s < 24; s += 1) fill(p, s % 2 === 0 ? '#98734a' : '#695238', 19 * s - shift, 392, 6, 3);
  p.save();
  p.translate(BIRD_X, n(round.y));
  p.rotate(Math.min(0.45, Math.max(-0.3, n(round.velocity) / 700)));
  fill(p, '#140d2340', -13, 13, 27, 4);
  if (bird) p.drawImage(bird, -17, -17, 34, 34);
  else block(p, -14, -14, 28, 28, GEM);
  p.restore();
}

// The whole field: the sky, then the game. `bird` is the launcher icon once it has loaded.
export function drawRound(p: Paint, round: ArcadeRound, bird: CanvasImageSource | null): void {
  p.setTransform(CANVAS_SCALE, 0, 0, CANVAS_SCALE, 0, 0);
  p.imageSmoothingEnabled = false;
  const a = n(round.ticks) * 0.12;
  drawSky(p, a);
  if (round.game === 'snake') drawSnake(p, round);
  else drawFlappy(p, round, a, bird);
}
