// The mini games window: two games on one canvas, verified rounds with the service when signed
// in, practice rounds otherwise. The rules live in arcade-rules.ts, the frame loop in
// arcade-loop.ts and the drawing in arcade-draw.ts; this module wires them to the page.
import { html, render } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { playDismissAnimation } from '../controls/motion';
import { registerSurface, type Release } from '../controls/surface';
import { balanceLine, finishLine, readRecords, readStart, type Records } from './arcade-answers';
import { drawRound } from './arcade-draw';
import { advanceFrame, checkpointOf, CheckpointChain, idleLoop, pressKey, type ArcadeLoop } from './arcade-loop';
import type { ArcadeGame, ArcadeRound } from './arcade-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

const KEYS: Record<string, string> = {
  ArrowUp: 'u', KeyW: 'u', ArrowDown: 'd', KeyS: 'd', ArrowLeft: 'l', KeyA: 'l', ArrowRight: 'r', KeyD: 'r', Space: 'f',
};
const TITLES: Record<ArcadeGame, string> = { flappy: 'Daviro Revu', snake: 'Snake' };
const INSTRUCTIONS: Record<ArcadeGame, string> = { flappy: 'Space or click to flap', snake: 'Arrow keys or WASD to move' };

interface Arcade {
  backdrop: HTMLElement;
  canvas: HTMLCanvasElement;
  paint: CanvasRenderingContext2D | null;
  release: Release;
  focusBack: HTMLElement | null;
  signedIn: boolean;
  closing: boolean;
  game: ArcadeGame;
  loop: ArcadeLoop;
  generation: number;
  id: string | null;
  chain: CheckpointChain;
  starting: boolean;
  best: Records;
  frame: number;
  lastFrame: number;
  drawn: { round: ArcadeRound | null; ticks: number };
  shownScore: number;
  bird: HTMLImageElement | null;
  cleanup: (() => void)[];
}

let arcade: Arcade | null = null;
// The best scores outlive the window, so a practice best stays shown on the next opening.
const knownBest: Records = { flappy: 0, snake: 0 };

const part = <T extends HTMLElement>(a: Arcade, selector: string) => a.backdrop.querySelector<T>(selector)!;
const isOpen = (a: Arcade) => arcade === a && !a.closing;

function setText(a: Arcade, selector: string, text: string): void {
  const element = a.backdrop.querySelector<HTMLElement>(selector);
  if (element) element.textContent = text;
}

const setStatus = (a: Arcade, text: string) => setText(a, '#arcade-status', text);

function showBest(a: Arcade): void {
  setText(a, '#arcade-best', String(a.best[a.game]));
}

function showOverlay(a: Arcade, title: string, instruction: string, button: string | null): void {
  const overlay = part<HTMLElement>(a, '.arcade-overlay');
  overlay.hidden = false;
  setText(a, '#arcade-title', title);
  setText(a, '#arcade-instruction', instruction);
  const start = part<HTMLButtonElement>(a, '#arcade-start');
  start.hidden = button === null;
  if (button !== null) start.textContent = button;
}

function setPauseButton(a: Arcade, enabled: boolean): void {
  const pause = part<HTMLButtonElement>(a, '#arcade-pause');
  pause.disabled = !enabled;
  pause.textContent = a.loop.paused ? 'Resume' : 'Pause';
}

function newChain(a: Arcade): CheckpointChain {
  return new CheckpointChain(
    (checkpoint) => invokeCommand('arcade_checkpoint', { ...checkpoint }),
    (id) => {
      if (!isOpen(a) || a.id !== id) return;
      a.id = null;
      setStatus(a, 'Connection lost. This round continues as practice.');
    },
  );
}

function randomSeed(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0]!;
}

function chooseGame(a: Arcade, game: ArcadeGame): void {
  if (a.starting) return;
  a.generation += 1;
  a.game = game;
  a.loop = idleLoop(game, 1);
  a.id = null;
  showOverlay(a, TITLES[game], INSTRUCTIONS[game], 'Play');
  part<HTMLButtonElement>(a, '#arcade-start').disabled = false;
  setPauseButton(a, false);
  for (const tab of a.backdrop.querySelectorAll<HTMLElement>('[data-game]')) {
    const chosen = tab.dataset.game === game;
    tab.classList.toggle('selected', chosen);
    tab.setAttribute('aria-selected', String(chosen));
  }
  showBest(a);
  setStatus(a, a.signedIn ? 'Play a new round to earn coins.' : 'Practice mode');
}

async function startRound(a: Arcade): Promise<void> {
  if (a.starting) return;
  a.starting = true;
  const start = part<HTMLButtonElement>(a, '#arcade-start');
  start.disabled = true;
  a.generation += 1;
  a.id = null;
  const generation = a.generation;
  const game = a.game;
  let seed = randomSeed();
  if (a.signedIn && isDesktop()) {
    let verified: ReturnType<typeof readStart> = null;
    try {
      verified = readStart(await invokeCommand('arcade_start', { game }));
    } catch {
      verified = null;
    }
    if (!isOpen(a) || a.generation !== generation) return;
    if (verified) {
      seed = verified.seed;
      a.id = verified.id;
      if (verified.best !== null) a.best[game] = knownBest[game] = verified.best;
      setStatus(a, 'Verified round · new records earn coins');
    } else {
      setStatus(a, 'Rewards are unavailable. Playing a practice round.');
    }
  } else {
    setStatus(a, 'Practice round · sign in to earn coins');
  }
  if (!isOpen(a) || a.generation !== generation) return;
  a.loop = idleLoop(game, seed);
  a.loop.running = true;
  a.chain = newChain(a);
  part<HTMLElement>(a, '.arcade-overlay').hidden = true;
  setPauseButton(a, true);
  a.starting = false;
  a.loop.accumulator = 0;
  a.lastFrame = performance.now();
  a.canvas.focus();
  showBest(a);
}

async function finishRound(a: Arcade): Promise<void> {
  const round = a.loop.round;
  const start = part<HTMLButtonElement>(a, '#arcade-start');
  setPauseButton(a, false);
  showOverlay(a, `${round.score} points`, 'Ready for another round?', 'Play again');
  a.best[a.game] = knownBest[a.game] = Math.max(a.best[a.game], round.score);
  showBest(a);
  const id = a.id;
  if (id === null) {
    setStatus(a, 'Practice round finished.');
    return;
  }
  const generation = a.generation;
  const game = a.game;
  start.disabled = true;
  setStatus(a, 'Verifying your round…');
  await a.chain.settled();
  if (!isOpen(a) || a.generation !== generation) return;
  if (a.id !== id) {
    start.disabled = false;
    return;
  }
  try {
    const answer = await invokeCommand('arcade_finish', checkpointOf(id, round) as unknown as Record<string, unknown>);
    if (!isOpen(a) || a.generation !== generation) return;
    const line = finishLine(answer, round.score);
    if (line.best !== null) a.best[game] = knownBest[game] = line.best;
    showBest(a);
    setStatus(a, line.status);
  } catch (error) {
    if (!isOpen(a) || a.generation !== generation) return;
    setStatus(a, `Score could not be verified: ${String(error)}`);
  }
  start.disabled = false;
  a.id = null;
}

function stopAtLimit(a: Arcade): void {
  a.id = null;
  setPauseButton(a, false);
  setStatus(a, 'Practice time limit reached. Start another round.');
  showOverlay(a, TITLES[a.game], INSTRUCTIONS[a.game], 'Play again');
  part<HTMLButtonElement>(a, '#arcade-start').disabled = false;
}

function togglePause(a: Arcade): void {
  if (!a.loop.running) return;
  a.loop.paused = !a.loop.paused;
  a.loop.accumulator = 0;
  a.lastFrame = performance.now();
  setPauseButton(a, true);
  if (a.loop.paused) {
    showOverlay(a, 'Paused', 'Press Resume to continue', null);
  } else {
    part<HTMLElement>(a, '.arcade-overlay').hidden = true;
    a.canvas.focus();
  }
}

function frame(a: Arcade, now: number): void {
  a.frame = 0;
  if (!isOpen(a)) return;
  const events = advanceFrame(a.loop, (now - a.lastFrame) / 1000);
  a.lastFrame = now;
  for (const event of events) {
    if (event === 'checkpoint' && a.id !== null) a.chain.push(checkpointOf(a.id, a.loop.round));
    else if (event === 'limit') stopAtLimit(a);
    else if (event === 'dead') void finishRound(a);
  }
  const round = a.loop.round;
  if (a.drawn.round !== round || a.drawn.ticks !== round.ticks) {
    if (a.paint) drawRound(a.paint, round, a.bird?.complete && a.bird.naturalWidth > 0 ? a.bird : null);
    a.drawn = { round, ticks: round.ticks };
  }
  if (a.shownScore !== round.score) {
    a.shownScore = round.score;
    setText(a, '#arcade-score', String(round.score));
  }
  a.frame = requestAnimationFrame((t) => frame(a, t));
}

function loadSession(a: Arcade): void {
  if (!a.signedIn || !isDesktop()) return;
  invokeCommand('arcade_session').then((answer) => {
    if (!isOpen(a)) return;
    const records = readRecords(answer, a.best);
    Object.assign(a.best, records);
    Object.assign(knownBest, records);
    setText(a, '#arcade-balance', balanceLine(answer));
    showBest(a);
  }, () => {
    if (isOpen(a)) setText(a, '#arcade-balance', 'Practice available');
  });
}

function wire(a: Arcade): void {
  const listen = <K extends keyof HTMLElementEventMap>(target: HTMLElement, type: K, handler: (event: HTMLElementEventMap[K]) => void) => {
    target.addEventListener(type, handler as EventListener);
    a.cleanup.push(() => target.removeEventListener(type, handler as EventListener));
  };
  listen(a.backdrop, 'click', (event) => {
    const target = event.target as HTMLElement;
    if (target === a.backdrop || target.closest('#arcade-close')) return closeArcade();
    const tab = target.closest<HTMLElement>('[data-game]');
    if (tab) return chooseGame(a, tab.dataset.game === 'snake' ? 'snake' : 'flappy');
    if (target.closest('#arcade-start')) return void startRound(a);
    if (target.closest('#arcade-pause')) return togglePause(a);
  });
  listen(a.backdrop, 'keydown', (event) => {
    if (event.code === 'KeyP') {
      if (!event.repeat && a.loop.running) togglePause(a);
      return;
    }
    const key = KEYS[event.code];
    if (key === undefined) return;
    // A mapped key is the game's while a round runs or the canvas has the focus; otherwise Space
    // still presses the focused button.
    if (a.loop.running || event.target === a.canvas) event.preventDefault();
    if (!event.repeat) pressKey(a.loop, key);
  });
  listen(a.canvas, 'pointerdown', () => {
    a.canvas.focus();
    if (a.game === 'flappy') pressKey(a.loop, 'f');
  });
  const hidden = () => {
    if (document.hidden && a.loop.running && !a.loop.paused) togglePause(a);
  };
  document.addEventListener('visibilitychange', hidden);
  a.cleanup.push(() => document.removeEventListener('visibilitychange', hidden));
}

// Opens the mini games, or closes them when they are open (the title-bar button toggles).
export function openArcade(signedIn: boolean): void {
  if (arcade && !arcade.closing) {
    closeArcade();
    return;
  }
  const focusBack = document.activeElement as HTMLElement | null;
  const holder = document.createElement('div');
  render(html`<div class="modal-backdrop arcade-backdrop">
    <section class="arcade-dialog" role="dialog" aria-modal="true" aria-label="Velmora Arcade">
      <header>${icon('controller')}<h2>Velmora Arcade</h2>
        <button class="button square" id="arcade-close" aria-label="Close mini games" title="Close mini games">${icon('close')}</button></header>
      <div class="arcade-bar">
        <div class="arcade-tabs" role="tablist">
          <button class="button small selected" role="tab" data-game="flappy" aria-selected="true">Daviro Revu</button>
          <button class="button small" role="tab" data-game="snake" aria-selected="false">Snake</button>
        </div>
        <span class="arcade-crt">CRT</span>
        <span id="arcade-balance">${signedIn && isDesktop() ? 'Connecting…' : 'Practice mode'}</span>
      </div>
      <div class="arcade-stage retro-on">
        <canvas id="arcade-canvas" width="720" height="800" tabindex="0"
          aria-label="Game area. Space to flap, arrow keys or WASD for Snake."></canvas>
        <div class="arcade-overlay">
          <img src="/assets/icon.png" alt="" width="64" height="64" />
          <h3 id="arcade-title">Daviro Revu</h3>
          <p id="arcade-instruction">Space or click to flap</p>
          <button class="button primary" id="arcade-start">Play</button>
        </div>
        <p class="arcade-scores"><span>Score <strong id="arcade-score">0</strong></span><span>Best <strong id="arcade-best">0</strong></span></p>
      </div>
      <footer>
        <p id="arcade-status" role="status">${signedIn ? 'New records can earn coins after the server verifies your round.' : 'Sign in to earn coins. You can practice now.'}</p>
        <button class="button" id="arcade-pause" disabled>Pause</button>
      </footer>
    </section>
  </div>`, holder);
  const backdrop = holder.firstElementChild as HTMLElement;
  (document.getElementById('modal-root') ?? document.body).append(backdrop);
  const trigger = document.querySelector<HTMLElement>('.titlebar [data-action="arcade"]');
  const release = registerSurface(backdrop, () => closeArcade(), trigger);
  if (!release.opened) return;
  const canvas = backdrop.querySelector<HTMLCanvasElement>('#arcade-canvas')!;
  const bird = new Image();
  bird.src = '/assets/icon.png';
  const a: Arcade = {
    backdrop, canvas, paint: canvas.getContext('2d'), release, focusBack, signedIn, closing: false,
    game: 'flappy', loop: idleLoop('flappy', 1), generation: 0, id: null, chain: null as unknown as CheckpointChain,
    starting: false, best: { ...knownBest }, frame: 0, lastFrame: performance.now(), drawn: { round: null, ticks: -1 },
    shownScore: 0, bird, cleanup: [],
  };
  a.chain = newChain(a);
  arcade = a;
  wire(a);
  showBest(a);
  loadSession(a);
  a.frame = requestAnimationFrame((t) => frame(a, t));
  part<HTMLElement>(a, '#arcade-start').focus();
}

export function closeArcade(): void {
  const a = arcade;
  if (!a || a.closing) return;
  a.closing = true;
  a.generation += 1;
  for (const undo of a.cleanup.splice(0)) undo();
  if (a.frame) cancelAnimationFrame(a.frame);
  a.frame = 0;
  a.release();
  playDismissAnimation(a.backdrop, () => {
    a.backdrop.remove();
    if (arcade === a) arcade = null;
  });
  if (a.focusBack?.isConnected) a.focusBack.focus();
}

export function arcadeOpen(): boolean {
  return arcade !== null && !arcade.closing;
}
