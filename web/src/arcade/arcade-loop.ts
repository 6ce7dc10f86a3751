// The arcade's frame loop without the page: frame time into fixed steps, pending keys, the
// checkpoint and time-limit points, and the chain that sends checkpoints one after another.
import { CHECKPOINT_TICKS, MAX_KEYS_PER_STEP, MAX_TICKS, newRound, step, STEP_SECONDS, type ArcadeGame, type ArcadeRound, type TraceEntry } from './arcade-rules';

export interface ArcadeLoop {
  round: ArcadeRound;
  running: boolean;
  paused: boolean;
  accumulator: number;
  pending: string[];
}

export type LoopEvent = 'checkpoint' | 'limit' | 'dead';

export const MAX_FRAME_SECONDS = 0.05;

export function idleLoop(game: ArcadeGame, seed = 1): ArcadeLoop {
  return { round: newRound(game, seed), running: false, paused: false, accumulator: 0, pending: [] };
}

// A key pressed now: kept for the next step while a round runs unpaused, at most four of them.
export function pressKey(loop: ArcadeLoop, key: string): boolean {
  if (!loop.running || loop.paused || loop.pending.length >= MAX_KEYS_PER_STEP) return false;
  loop.pending.push(key);
  return true;
}

// One animation frame of `seconds`: the steps it pays for, and what the page must do after them
// (send a checkpoint, stop at the time limit, finish a round that died), in order.
export function advanceFrame(loop: ArcadeLoop, seconds: number): LoopEvent[] {
  const events: LoopEvent[] = [];
  const delta = Math.min(MAX_FRAME_SECONDS, Number.isFinite(seconds) && seconds > 0 ? seconds : 0);
  if (loop.running && !loop.paused) loop.accumulator += delta;
  while (loop.running && !loop.paused && loop.accumulator >= STEP_SECONDS && !loop.round.dead) {
    step(loop.round, loop.pending);
    loop.pending = [];
    loop.accumulator -= STEP_SECONDS;
    const round = loop.round;
    if (!round.dead && round.ticks % CHECKPOINT_TICKS === 0) events.push('checkpoint');
    if (!round.dead && round.ticks >= MAX_TICKS) {
      loop.running = false;
      events.push('limit');
      break;
    }
    if (round.dead) {
      loop.running = false;
      events.push('dead');
      break;
    }
  }
  return events;
}

export interface Checkpoint {
  id: string;
  ticks: number;
  inputs: TraceEntry[];
}

export function checkpointOf(id: string, round: ArcadeRound): Checkpoint {
  return { id, ticks: round.ticks, inputs: round.trace.map(([tick, key]) => [tick, key] as TraceEntry) };
}

// Checkpoints go out one after another: each is sent once the one before has been answered.
// A failure is reported with the id it was sent for; the chain carries on with the next.
export class CheckpointChain {
  private tail: Promise<void> = Promise.resolve();

  constructor(private readonly send: (checkpoint: Checkpoint) => Promise<unknown>,
              private readonly failed: (id: string, error: unknown) => void) {}

  push(checkpoint: Checkpoint): void {
    this.tail = this.tail.then(() => this.send(checkpoint).then(() => {}, (error) => this.failed(checkpoint.id, error)));
  }

  // Resolves once every checkpoint pushed so far has been answered.
  settled(): Promise<void> {
    return this.tail;
  }
}
