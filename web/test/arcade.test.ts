import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { balanceLine, finishLine, readRecords, readStart } from '../src/arcade/arcade-answers';
import { block, drawRound, pupilOffsets, type Paint } from '../src/arcade/arcade-draw';
import { advanceFrame, CheckpointChain, checkpointOf, idleLoop, pressKey, type Checkpoint } from '../src/arcade/arcade-loop';
import { MAX_TRACE, newRound, nextRandom, step, type ArcadeRound } from '../src/arcade/arcade-rules';

const STEP = 1 / 60;

// Runs whole steps through the frame loop, one frame per step.
function runSteps(loop: ReturnType<typeof idleLoop>, count: number, keysAt: (tick: number) => string[] = () => []) {
  const events: { tick: number; event: string }[] = [];
  for (let i = 0; i < count && loop.running; i += 1) {
    for (const key of keysAt(loop.round.ticks)) pressKey(loop, key);
    loop.accumulator = STEP;
    for (const event of advanceFrame(loop, 0)) events.push({ tick: loop.round.ticks, event });
  }
  return events;
}

describe('arcade simulation', () => {
  it('draws numbers from xorshift32 and places the first food by them', () => {
    const state = { seed: 1 };
    assert.equal(nextRandom(state), 270369 / 4294967296);
    assert.equal(state.seed, 270369);
    assert.deepEqual(newRound('snake', 1).fruit, [0, 0]);
    // The seed is used modulo 2^32: a negative or too large seed gives the same round as its remainder.
    assert.deepEqual(newRound('snake', 2 ** 32 + 1), newRound('snake', 1));
    assert.equal(newRound('flappy', -1).seed, newRound('flappy', 4294967295).seed);
  });

  it('adds the first flappy pipe in step 66 and ends an idle round in step 78', () => {
    const round = newRound('flappy', 1);
    let firstPipe = 0;
    while (!round.dead) {
      step(round);
      if (!firstPipe && round.pipes.length > 0) firstPipe = round.ticks;
    }
    assert.equal(firstPipe, 66);
    assert.equal(round.ticks, 78);
    assert.ok(Math.abs(round.y - 375.56) < 0.01, String(round.y));
    // The pipe's gap comes from the second number of the generator (the first placed the food).
    const seeded = { seed: 1 };
    nextRandom(seeded);
    const expectedGap = 65 + nextRandom(seeded) * 145;
    assert.equal(round.pipes[0]![1], expectedGap);
  });

  it('queues turns as written and records keys that are not queued', () => {
    const round = newRound('snake', 1);
    step(round, ['d', 'l']);
    assert.deepEqual(round.turns, [[0, 1], [-1, 0]]);
    const other = newRound('snake', 1);
    step(other, ['l', 'r', 'f']);
    assert.deepEqual(other.turns, []);
    assert.deepEqual(other.trace, [[0, 'l'], [0, 'r']]);
    const full = newRound('snake', 1);
    step(full, ['d', 'l', 'u']);
    assert.equal(full.turns.length, 2);
    assert.deepEqual(full.trace.map((e) => e[1]), ['d', 'l', 'u']);
  });

  it('takes at most four keys per step, and only four pending between steps', () => {
    const round = newRound('flappy', 1);
    step(round, ['f', 'f', 'f', 'f', 'f']);
    assert.equal(round.trace.length, 4);
    const loop = idleLoop('flappy', 1);
    loop.running = true;
    const taken = ['f', 'f', 'f', 'f', 'f'].map((k) => pressKey(loop, k));
    assert.deepEqual(taken, [true, true, true, true, false]);
    loop.paused = true;
    loop.pending = [];
    assert.equal(pressKey(loop, 'f'), false);
  });

  it('moves the snake, eats the food and grows', () => {
    const round = newRound('snake', 1);
    round.fruit = [9, 10];
    let steps = 0;
    while (round.score === 0 && steps < 100) {
      step(round);
      steps += 1;
    }
    assert.equal(round.score, 1);
    assert.deepEqual(round.snake.slice(0, 2), [[9, 10], [8, 10]]);
    assert.equal(round.snake.length, 4);
    // Two moves at 0.155 s: the first at step 10 (clock 0.1666…), then every 9 or 10 steps.
    assert.equal(steps, 19);
    assert.notDeepEqual(round.fruit, [9, 10]);
  });

  it('ends a snake round at the wall and counts the dying step', () => {
    const round = newRound('snake', 1);
    round.fruit = null;
    while (!round.dead) step(round);
    assert.deepEqual(round.snake[0], [17, 10]);
    const ticks = round.ticks;
    step(round, ['u']);
    assert.equal(round.ticks, ticks);
    assert.equal(round.trace.length, 0);
  });

  it('stops recording at 6000 inputs', () => {
    const round = newRound('flappy', 7);
    while (round.trace.length < MAX_TRACE) {
      round.velocity = -245;
      round.y = 172;
      round.pipes = [];
      step(round, ['f', 'f', 'f', 'f']);
    }
    step(round, ['f']);
    assert.equal(round.trace.length, MAX_TRACE);
  });
});

describe('arcade frame loop', () => {
  it('sends a checkpoint every 240 steps with every input before it', () => {
    const loop = idleLoop('snake', 3);
    loop.running = true;
    // Steers the snake round a rectangle, pressing the turn on every step until it is taken.
    const steer = () => {
      const [[column, row]] = loop.round.snake as [[number, number]];
      const [dx, dy] = loop.round.direction;
      if (dx === 1 && column >= 14) return ['d'];
      if (dy === 1 && row >= 15) return ['l'];
      if (dx === -1 && column <= 4) return ['u'];
      if (dy === -1 && row <= 5) return ['r'];
      return [];
    };
    const sent: Checkpoint[] = [];
    while (loop.round.ticks < 480) {
      for (const key of steer()) pressKey(loop, key);
      loop.accumulator = STEP;
      for (const event of advanceFrame(loop, 0)) if (event === 'checkpoint') sent.push(checkpointOf('r1', loop.round));
      assert.ok(!loop.round.dead, `died at ${loop.round.ticks}`);
    }
    assert.deepEqual(sent.map((c) => c.ticks), [240, 480]);
    const [first, second] = sent as [Checkpoint, Checkpoint];
    assert.ok(first.inputs.length > 4 && first.inputs.every(([tick]) => tick <= 239));
    assert.deepEqual(second.inputs.slice(0, first.inputs.length), first.inputs);
    // A copy: the trace growing later does not change what was sent.
    assert.notEqual(first.inputs, loop.round.trace);
  });

  it('adds at most 0.05 s per frame and steps nothing while paused', () => {
    const loop = idleLoop('flappy', 1);
    loop.running = true;
    advanceFrame(loop, 10);
    assert.equal(loop.round.ticks, 3);
    loop.paused = true;
    advanceFrame(loop, 0.05);
    assert.equal(loop.round.ticks, 3);
    for (const bad of [NaN, -1, Infinity]) advanceFrame(loop, bad);
    assert.equal(loop.round.ticks, 3);
  });

  it('stops a round at 108,000 steps without finishing it', () => {
    const loop = idleLoop('snake', 1);
    loop.running = true;
    loop.round.ticks = 107999;
    loop.accumulator = STEP;
    loop.round.dead = false;
    // Keep the snake alive: one step does not move it (its clock starts at zero).
    assert.deepEqual(advanceFrame(loop, 0), ['checkpoint', 'limit']);
    assert.equal(loop.running, false);
    assert.equal(loop.round.ticks, 108000);
  });

  it('reports a death once and stops stepping', () => {
    const loop = idleLoop('flappy', 1);
    loop.running = true;
    const events = runSteps(loop, 200);
    assert.deepEqual(events.map((e) => e.event), ['dead']);
    assert.equal(loop.round.ticks, 78);
  });

  it('sends checkpoints one after another and reports the failed id', async () => {
    const log: string[] = [];
    const answers: (() => void)[] = [];
    const failures: string[] = [];
    const chain = new CheckpointChain((c: Checkpoint) => {
      log.push(`send ${c.ticks}`);
      return new Promise<void>((resolve, reject) => answers.push(() => (c.ticks === 480 ? reject('down') : resolve())));
    }, (id) => failures.push(id));
    chain.push({ id: 'a', ticks: 240, inputs: [] });
    chain.push({ id: 'a', ticks: 480, inputs: [] });
    chain.push({ id: 'a', ticks: 720, inputs: [] });
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(log, ['send 240']);
    answers.shift()!();
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(log, ['send 240', 'send 480']);
    answers.shift()!();
    await new Promise((r) => setImmediate(r));
    answers.shift()!();
    await chain.settled();
    assert.deepEqual(log, ['send 240', 'send 480', 'send 720']);
    assert.deepEqual(failures, ['a']);
  });
});

// The run-trace table the core is tested against, found from the folder the tests run in.
function traceTable(): { rules: Record<string, unknown>; cases: Record<string, unknown>[] } | null {
  for (let dir = process.cwd(); ; dir = path.dirname(dir)) {
    const file = path.join(dir, 'tests', 'data', 'arcade-traces.json');
    if (fs.existsSync(file)) return JSON.parse(fs.readFileSync(file, 'utf8'));
    if (path.dirname(dir) === dir) return null;
  }
}

function expand(value: unknown): unknown {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return value;
  const long = value as { repeat: number; text?: string; pair?: unknown };
  return long.text !== undefined ? long.text.repeat(long.repeat) : Array.from({ length: long.repeat }, () => long.pair);
}

// The core's acceptance rules as the table states them.
function accepted(rules: Record<string, unknown>, run: { id: unknown; ticks: unknown; inputs: unknown }): boolean {
  const keys = rules.keys as string[];
  if (typeof run.id !== 'string' || !/^[A-Za-z0-9_-]+$/.test(run.id) || run.id.length > (rules.maxIdBytes as number)) return false;
  if (typeof run.ticks !== 'number' || run.ticks > (rules.maxTicks as number)) return false;
  const inputs = run.inputs as [number, string][];
  if (inputs.length > (rules.maxInputs as number)) return false;
  let last = 0;
  for (const [tick, key] of inputs) {
    if (tick > run.ticks || !keys.includes(key) || tick < last) return false;
    last = tick;
  }
  return JSON.stringify({ id: run.id, inputs, ticks: run.ticks }).length <= (rules.maxBodyBytes as number);
}

describe('arcade traces and the core', () => {
  const table = traceTable();

  it('reads the shared table of runs as the core does', { skip: table === null }, () => {
    for (const c of table!.cases) {
      const run = { id: expand(c.id), ticks: c.ticks, inputs: expand(c.inputs) };
      assert.equal(accepted(table!.rules, run), c.error === undefined, String(c.name));
      if (typeof c.body === 'string') assert.equal(JSON.stringify({ id: run.id, inputs: run.inputs, ticks: run.ticks }), c.body);
    }
  });

  it('produces only traces the core accepts, at every checkpoint and at the end', { skip: table === null }, () => {
    const rules = table!.rules;
    assert.equal(rules.checkpointEveryTicks, 240);
    for (const game of ['snake', 'flappy'] as const) {
      for (let seed = 1; seed <= 40; seed += 1) {
        const loop = idleLoop(game, seed * 7919);
        loop.running = true;
        let checkpoints = 0;
        // A busy player: five keys of both games on some steps, flaps that keep the bird up.
        const keysAt = (tick: number) => (tick % 7 === 0 ? ['u', 'f', 'l', 'd', 'r'] : tick % 3 === seed % 3 ? ['f', 'r'] : []);
        while (loop.running) {
          for (const key of keysAt(loop.round.ticks)) pressKey(loop, key);
          loop.accumulator = STEP;
          for (const event of advanceFrame(loop, 0)) {
            if (event !== 'checkpoint' && event !== 'dead') continue;
            checkpoints += event === 'checkpoint' ? 1 : 0;
            const run = checkpointOf('run-' + seed, loop.round);
            assert.ok(accepted(rules, run), `${game} ${seed} at ${loop.round.ticks}`);
            if (event === 'checkpoint') assert.equal(run.ticks % 240, 0);
          }
          if (loop.round.ticks > 20000) break;
        }
        assert.ok(loop.round.trace.every(([tick, key]) => (game === 'flappy') === (key === 'f') && tick < loop.round.ticks));
        assert.ok(checkpoints >= 0);
      }
    }
    // The fullest trace the page can send still fits the core's body limit.
    const fullest: ArcadeRound = { ...newRound('flappy', 1), ticks: 108000, trace: Array.from({ length: MAX_TRACE }, () => [107999, 'f']) };
    assert.ok(accepted(rules, checkpointOf('x'.repeat(128), fullest)));
  });
});

describe('arcade rounds played as the service replays them', () => {
  const table = traceTable() as { rounds?: Record<string, any>[] } | null;
  const rounds = table?.rounds ?? [];

  it('ends every round of the shared table exactly as recorded', { skip: rounds.length === 0 }, () => {
    for (const played of rounds) {
      const round = newRound(played.game, played.seed);
      const presses = new Map<number, string[]>(played.presses);
      for (let i = 0; i < played.maxSteps && !round.dead; i += 1) step(round, presses.get(round.ticks) ?? []);
      const expect = played.expect;
      const name = String(played.name);
      assert.equal(round.ticks, expect.ticks, name);
      assert.equal(round.dead, expect.dead, name);
      assert.equal(round.score, expect.score, name);
      assert.equal(round.seed, expect.seedAfter, name);
      assert.deepEqual(round.trace, expect.trace, name);
      if (played.game === 'flappy') {
        assert.equal(round.y, expect.y, name);
        assert.deepEqual(round.pipes, expect.pipes, name);
      } else {
        assert.deepEqual(round.snake, expect.snake, name);
        assert.deepEqual(round.fruit, expect.fruit ?? null, name);
      }
    }
  });
});

describe('arcade answers', () => {
  it('reads the session, start and finish answers and treats broken ones as failures', () => {
    assert.equal(balanceLine({ coins: 120, dailyRemaining: 30 }), '120 coins · 30 left today');
    for (const bad of [null, {}, { coins: '12', dailyRemaining: 1 }, { coins: NaN, dailyRemaining: 1 }, { coins: 1 }]) {
      assert.equal(balanceLine(bad), 'Practice available');
    }
    assert.deepEqual(readRecords({ records: { flappy: 4, snake: 'x' } }, { flappy: 1, snake: 2 }), { flappy: 4, snake: 2 });
    assert.deepEqual(readStart({ id: 'run-1', seed: 42, best: 3 }), { id: 'run-1', seed: 42, best: 3 });
    for (const bad of [{ id: 'a.b', seed: 1 }, { id: 'ok', seed: 1.5 }, { id: '', seed: 1 }, { seed: 1 }, { id: 'ok' }, 'x']) {
      assert.equal(readStart(bad), null, JSON.stringify(bad));
    }
    assert.equal(finishLine({ score: 9, best: 9, coins: 5, dailyRemaining: 20 }, 9).status, 'New record! +5 coins · 20 left today');
    assert.equal(finishLine({ score: 9, best: 12, coins: 0 }, 9).status, 'Verified: 9 points. Beat your best to earn coins.');
    assert.equal(finishLine({}, 4).status, 'Verified: 4 points. Beat your best to earn coins.');
  });
});

// A context that records fills as [colour, x, y, w, h].
function recorder() {
  const fills: [string, number, number, number, number][] = [];
  const paint: Paint = {
    fillStyle: '', imageSmoothingEnabled: true,
    setTransform() {}, save() {}, restore() {}, translate() {}, rotate() {}, beginPath() {}, rect() {}, clip() {},
    fillRect(x, y, w, h) {
      fills.push([String(this.fillStyle), x, y, w, h]);
    },
    drawImage() {},
  };
  return { paint, fills };
}

describe('arcade drawing', () => {
  it('draws a block as edge, base and highlight, and nothing without height', () => {
    const { paint, fills } = recorder();
    block(paint, 10, 20, 30, 40, { base: 'b', light: 'l', edge: 'e' }, 3);
    assert.deepEqual(fills, [['e', 10, 20, 30, 40], ['b', 13, 23, 24, 34], ['l', 13, 23, 24, 3], ['l', 13, 23, 3, 34]]);
    fills.length = 0;
    block(paint, 0, 0, 10, 0, { base: 'b', light: 'l', edge: 'e' });
    block(paint, 0, 0, 10, -4, { base: 'b', light: 'l', edge: 'e' });
    assert.equal(fills.length, 0);
  });

  it('puts the pupils where the head looks', () => {
    assert.deepEqual(pupilOffsets([1, 0]), [[11, 4], [11, 11]]);
    assert.deepEqual(pupilOffsets([-1, 0]), [[3, 4], [3, 11]]);
    assert.deepEqual(pupilOffsets([0, 1]), [[4, 11], [11, 11]]);
    assert.deepEqual(pupilOffsets([0, -1]), [[4, 3], [11, 3]]);
  });

  it('draws the sky, board and snake, and the flappy field with its pipes', () => {
    const { paint, fills } = recorder();
    drawRound(paint, newRound('snake', 1), null);
    assert.deepEqual(fills[0], ['#192432', 0, 0, 360, 400]);
    assert.ok(fills.some((f) => f[0] === '#cb4c51' && f[1] === 18 + 3 + 2 && f[2] === 20 + 4 + 2));
    const eyes = fills.filter((f) => f[0] === '#1a2220');
    assert.deepEqual(eyes.map((f) => [f[1], f[2]]), [[18 + 7 * 18 + 12, 20 + 10 * 18 + 5], [18 + 7 * 18 + 12, 20 + 10 * 18 + 12]]);
    fills.length = 0;
    const flappy = newRound('flappy', 1);
    flappy.pipes = [[100.6, 80, false]];
    drawRound(paint, flappy, null);
    assert.ok(fills.some((f) => f[0] === '#38353e' && f[1] === 101 && f[2] === 0 && f[4] === 80));
    assert.ok(fills.some((f) => f[0] === '#3c1463' && f[3] === 28));
  });

  it('draws rounds holding NaN, negative or huge values without throwing', () => {
    const { paint } = recorder();
    for (const value of [NaN, -5, 1e308, -1e308, Infinity]) {
      const round = newRound('flappy', 1);
      Object.assign(round, { y: value, velocity: value, ticks: value, pipes: [[value, value, false]] });
      drawRound(paint, round, null);
      const snake = newRound('snake', 1);
      Object.assign(snake, { ticks: value, fruit: [value, value] });
      drawRound(paint, snake, null);
    }
  });
});
