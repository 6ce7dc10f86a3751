// Ends the start-up splash: the current turn completes and rests, then the splash fades.
import { splashWait } from '../controls/easing';

const reduced = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
// Shorter waits are not worth filling: preparing takes about this long.
const PREPARE_MIN_MS = 150;
const SPLASH_REST_MS = 180;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// `prepare` runs while the last turn completes, when there is time for it, and is told when the
// wait ends (on the performance.now() clock); what it may return stops its remaining work then.
export async function finishSplash(motion: boolean, prepare: (waitEnds: number) => (() => void) | void = () => {}): Promise<void> {
  const splash = document.querySelector<HTMLElement>('#app .startup');
  if (!splash) return;
  document.documentElement.dataset.motion = String(motion);
  if (!motion || reduced()) return;
  const logo = splash.querySelector('img');
  const turn = logo?.getAnimations()[0];
  const timing = turn?.effect?.getComputedTiming();
  const duration = typeof timing?.duration === 'number' ? timing.duration : null;
  const into = typeof turn?.currentTime === 'number' ? turn.currentTime : 0;
  const wait = splashWait(duration, into);
  // For the start-up benchmark: when the shell is due (the wait, then the fade).
  console.info(`velmora-trace: splash due at ${Math.round(performance.timeOrigin + performance.now() + wait + 140)} ms`);
  // Prepared while the logo rests (the last 180 ms of the wait), so the turn never stutters.
  // A preparation that fails costs nothing: the render after the splash does the work itself.
  const preparing: { stop?: (() => void) | void } = {};
  const waitEnds = performance.now() + wait;
  if (wait >= PREPARE_MIN_MS) {
    void sleep(Math.max(0, wait - SPLASH_REST_MS)).then(() => {
      preparing.stop = prepare(waitEnds);
    }).catch(() => {});
  }
  await sleep(wait);
  preparing.stop?.();
  if (turn) {
    turn.pause();
    turn.currentTime = 0.9 * (duration ?? 1100);
  }
  if (!splash.isConnected) return;
  const fade = splash.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 140, easing: 'ease-out', fill: 'forwards' });
  await Promise.race([fade.finished.catch(() => undefined), sleep(200)]);
}
