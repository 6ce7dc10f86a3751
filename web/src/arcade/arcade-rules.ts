// The arcade's two games as a fixed-step simulation. The service replays a round from its seed
// and its input trace, so every rule here runs exactly in this order, in doubles, and the
// generator works on an unsigned 32-bit state.

export type ArcadeGame = 'flappy' | 'snake';
export type Cell = [number, number];
// A flappy pipe: x, gap top, passed.
export type Pipe = [number, number, boolean];
export type TraceEntry = [number, string];

export interface ArcadeRound {
  game: ArcadeGame;
  seed: number;
  snake: Cell[];
  fruit: Cell | null;
  direction: Cell;
  turns: Cell[];
  pipes: Pipe[];
  y: number;
  velocity: number;
  spawn: number;
  clock: number;
  score: number;
  ticks: number;
  dead: boolean;
  trace: TraceEntry[];
}

export const STEP_SECONDS = 1 / 60;
export const MAX_TRACE = 6000;
export const MAX_KEYS_PER_STEP = 4;
export const MAX_TICKS = 108000;
export const CHECKPOINT_TICKS = 240;
export const SNAKE_COLUMNS = 18;
export const SNAKE_ROWS = 20;
export const FIELD_WIDTH = 360;
export const FIELD_HEIGHT = 400;
export const BIRD_X = 80;
export const PIPE_WIDTH = 48;
export const PIPE_GAP = 132;
const FLAP_VELOCITY = -245;

export const HEADINGS: Record<string, Cell> = { u: [0, -1], d: [0, 1], l: [-1, 0], r: [1, 0] };

export function isArcadeGame(value: unknown): value is ArcadeGame {
  return value === 'flappy' || value === 'snake';
}

// xorshift32 with shifts 13, 17 and 5; the state moves on, the result lies in [0, 1).
export function nextRandom(round: Pick<ArcadeRound, 'seed'>): number {
  let x = round.seed >>> 0;
  x = (x ^ (x << 13)) >>> 0;
  x = (x ^ (x >>> 17)) >>> 0;
  x = (x ^ (x << 5)) >>> 0;
  round.seed = x;
  return x / 4294967296;
}

function sameCell(a: Cell, b: Cell): boolean {
  return a[0] === b[0] && a[1] === b[1];
}

// The free cells row by row, column by column; the food is the one at floor(random × count).
export function placeFood(round: ArcadeRound): void {
  const free: Cell[] = [];
  for (let row = 0; row < SNAKE_ROWS; row += 1) {
    for (let column = 0; column < SNAKE_COLUMNS; column += 1) {
      if (!round.snake.some((c) => c[0] === column && c[1] === row)) free.push([column, row]);
    }
  }
  round.fruit = free.length > 0 ? free[Math.floor(nextRandom(round) * free.length)]! : null;
}

export function newRound(game: ArcadeGame, seed: number): ArcadeRound {
  const round: ArcadeRound = {
    game,
    seed: seed >>> 0,
    snake: [[7, 10], [6, 10], [5, 10]],
    fruit: null,
    direction: [1, 0],
    turns: [],
    pipes: [],
    y: 172,
    velocity: FLAP_VELOCITY,
    spawn: 1.1,
    clock: 0,
    score: 0,
    ticks: 0,
    dead: false,
    trace: [],
  };
  placeFood(round);
  return round;
}

function keyBelongs(game: ArcadeGame, key: string): boolean {
  return game === 'flappy' ? key === 'f' : Object.hasOwn(HEADINGS, key);
}

function applyKey(round: ArcadeRound, key: string): void {
  if (key === 'f') {
    round.velocity = FLAP_VELOCITY;
    return;
  }
  const heading = HEADINGS[key]!;
  if (round.turns.length >= 2) return;
  const last = round.turns.length > 0 ? round.turns[round.turns.length - 1]! : round.direction;
  const reverse: Cell = [-last[0], -last[1]];
  if (sameCell(heading, last) || sameCell(heading, reverse)) return;
  round.turns.push([heading[0], heading[1]]);
}

function stepFlappy(round: ArcadeRound, t: number): void {
  round.velocity = round.velocity + 610 * t;
  round.y = round.y + round.velocity * t;
  round.spawn = round.spawn - t;
  if (round.spawn <= 0) {
    round.pipes.push([390, 65 + nextRandom(round) * 145, false]);
    round.spawn = 1.95;
  }
  const speed = 109 + Math.min(round.score, 15) * 1.2;
  for (const pipe of round.pipes) {
    pipe[0] = pipe[0] - speed * t;
    const x = pipe[0];
    if (!pipe[2] && x + PIPE_WIDTH < BIRD_X) {
      pipe[2] = true;
      round.score += 1;
    }
    if (92 > x && 68 < x + PIPE_WIDTH && (round.y - 14 < pipe[1] || round.y + 14 > pipe[1] + PIPE_GAP)) {
      round.dead = true;
      break;
    }
  }
  round.pipes = round.pipes.filter((pipe) => pipe[0] > -60);
  if (round.y < 15 || round.y > 369) round.dead = true;
}

function stepSnake(round: ArcadeRound, t: number): void {
  round.clock = round.clock + t;
  const interval = Math.max(0.085, 0.155 - round.score * 0.002);
  if (round.clock < interval) return;
  round.clock = round.clock - interval;
  const turn = round.turns.shift();
  if (turn) round.direction = turn;
  const head = round.snake[0]!;
  const next: Cell = [head[0] + round.direction[0], head[1] + round.direction[1]];
  const eats = round.fruit !== null && sameCell(next, round.fruit);
  const body = eats ? round.snake : round.snake.slice(0, -1);
  if (next[0] < 0 || next[0] >= SNAKE_COLUMNS || next[1] < 0 || next[1] >= SNAKE_ROWS || body.some((c) => sameCell(c, next))) {
    round.dead = true;
    return;
  }
  round.snake.unshift(next);
  if (eats) {
    round.score += 1;
    placeFood(round);
    if (round.fruit === null) round.dead = true;
  } else {
    round.snake.pop();
  }
}

// One step of 1/60 s with the keys given for it.
export function step(round: ArcadeRound, keys: readonly string[] = []): void {
  if (round.dead) return;
  for (const key of keys.slice(0, MAX_KEYS_PER_STEP)) {
    if (round.trace.length >= MAX_TRACE) break;
    if (!keyBelongs(round.game, key)) continue;
    round.trace.push([round.ticks, key]);
    applyKey(round, key);
  }
  const t = STEP_SECONDS;
  if (round.game === 'flappy') stepFlappy(round, t);
  else stepSnake(round, t);
  round.ticks += 1;
}
