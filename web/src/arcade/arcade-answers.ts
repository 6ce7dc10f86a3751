// Reading the service's arcade answers and the lines the arcade shows for them. An answer that
// lacks what a line needs counts as a failure of that call.
import type { ArcadeGame } from './arcade-rules';

export type Records = Record<ArcadeGame, number>;

const count = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null);
const object = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : {});

const RUN_ID = /^[A-Za-z0-9_-]{1,128}$/;

// The best scores of a session answer, each kept from `known` when the answer lacks it.
export function readRecords(answer: unknown, known: Records): Records {
  const records = object(object(answer).records);
  return { flappy: count(records.flappy) ?? known.flappy, snake: count(records.snake) ?? known.snake };
}

export function balanceLine(answer: unknown): string {
  const a = object(answer);
  const coins = count(a.coins);
  const left = count(a.dailyRemaining);
  if (coins === null || left === null) return 'Practice available';
  return `${coins} coins · ${left} left today`;
}

export interface VerifiedStart {
  id: string;
  seed: number;
  best: number | null;
}

// A verified round needs the service's run id and a whole-number seed.
export function readStart(answer: unknown): VerifiedStart | null {
  const a = object(answer);
  if (typeof a.id !== 'string' || !RUN_ID.test(a.id)) return null;
  if (typeof a.seed !== 'number' || !Number.isSafeInteger(a.seed)) return null;
  return { id: a.id, seed: a.seed, best: count(a.best) };
}

export interface FinishLine {
  status: string;
  best: number | null;
}

export function finishLine(answer: unknown, localScore: number): FinishLine {
  const a = object(answer);
  const coins = count(a.coins);
  const score = count(a.score) ?? localScore;
  if (coins !== null && coins > 0) {
    return { status: `New record! +${coins} coins · ${count(a.dailyRemaining) ?? 0} left today`, best: count(a.best) };
  }
  return { status: `Verified: ${score} points. Beat your best to earn coins.`, best: count(a.best) };
}
