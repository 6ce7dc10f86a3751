// Ends the start-up splash: the current turn completes and rests, then the splash fades.
import { splashWait } from '../shell/easing';

const reduced = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function finishSplash(motion: boolean): Promise<void> {
  const splash = document.querySelector<HTMLElement>('#app .startup');
  if (!splash) return;
  document.documentElement.dataset.motion = String(motion);
  if (!motion || reduced()) return;
  const logo = splash.querySelector('img');
  const turn = logo?.getAnimations()[0];
  const timing = turn?.effect?.getComputedTiming();
  const duration = typeof timing?.duration === 'number' ? timing.duration : null;
  const into = typeof turn?.currentTime === 'number' ? turn.currentTime : 0;
  await sleep(splashWait(duration, into));
  if (turn) {
    turn.pause();
    turn.currentTime = 0.9 * (duration ?? 1100);
  }
  if (!splash.isConnected) return;
  const fade = splash.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 140, easing: 'ease-out', fill: 'forwards' });
  await Promise.race([fade.finished.catch(() => undefined), sleep(200)]);
}
