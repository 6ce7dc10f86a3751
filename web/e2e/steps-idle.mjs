// Window-test steps: the window out of the foreground. Another X window takes the input focus (the
// focus taker helper built with the tests, tests/platform/helpers/focus_taker.cpp); the page then
// marks itself out of the foreground, runs no animation, asks for no frame (the player preview's
// frame loop and the sky's included) and leaves the launch bar and the music's and the scene's
// progress bars untouched (the music's title and state may change: a track can end or fail);
// once the focus is back, the page is in the foreground again.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { check, poll } from './webdriver.mjs';

// Longer than the page's state poll (8 s), so a poll's answer is applied within it. Nothing is
// expected to happen in it at all, so a slow machine cannot turn it into a failure.
const WATCH_MS = 10_000;

// Starts the focus taker; resolves with a function that gives the focus back and waits for its end.
function takeFocus(launcher) {
  const child = spawn(path.join(path.dirname(launcher), 'helpers', 'focus_taker'), [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('focused')) resolve(async () => {
        child.stdin.end();
        const code = await ended;
        check(code === 0, `the focus taker ended with ${code}: ${errors.trim()}`);
      });
    });
    child.once('error', reject);
    ended.then((code) => reject(new Error(`the focus taker ended with ${code} before taking the focus: ${errors.trim()}`)));
  });
}

export async function outOfForegroundSteps(d, launcher) {
  const run = (script, ...args) => d.run(script, ...args);
  await poll('Home with the sky and the player preview', () => run(`return document.querySelector('.window')?.dataset.page === 'home'
    && document.querySelector('.animated-sky .sky-bird') !== null && document.querySelector('#player-canvas') !== null`));
  check(await run("return document.documentElement.dataset.foreground === 'true'"), 'the window is not in the foreground at the start');
  const giveBack = await takeFocus(launcher);
  try {
    await poll('the window out of the foreground', () => run("return document.documentElement.dataset.foreground === 'false'"));
    const seen = await d.runAsync(`const [ms, done] = arguments;
      const requests = [];
      const original = window.requestAnimationFrame;
      window.requestAnimationFrame = function (callback) {
        requests.push((new Error().stack ?? '').split('\\n').slice(1, 3).join(' < '));
        return original.call(window, callback);
      };
      const changes = [];
      const watch = new MutationObserver((list) => {
        for (const m of list) changes.push(m.type + ' in ' + (m.target.closest?.('[class]') ?? m.target.parentElement)?.className);
      });
      for (const part of document.querySelectorAll('footer.launchbar, .music-progress, .scene-progress')) {
        watch.observe(part, { attributes: true, childList: true, characterData: true, subtree: true });
      }
      const running = () => document.getAnimations().filter((a) => a.playState === 'running')
        .map((a) => (a.animationName ?? a.transitionProperty ?? 'script') + ' on ' + a.effect?.target?.className);
      const atStart = running();
      setTimeout(() => {
        watch.disconnect();
        window.requestAnimationFrame = original;
        done({ atStart, atEnd: running(), requests, changes, parts: document.querySelectorAll('footer.launchbar, .music-progress').length });
      }, ms);`, WATCH_MS);
    check(seen.parts === 2, `the launch bar and the music progress are not both shown: ${JSON.stringify(seen)}`);
    check(seen.atStart.length === 0 && seen.atEnd.length === 0, `animations run out of the foreground: ${JSON.stringify(seen)}`);
    check(seen.requests.length === 0, `frames are requested out of the foreground: ${JSON.stringify(seen.requests.slice(0, 5))}`);
    check(seen.changes.length === 0, `the page changed out of the foreground: ${JSON.stringify(seen.changes.slice(0, 10))}`);
  } finally {
    await giveBack();
  }
  await poll('the window back in the foreground', () => run("return document.documentElement.dataset.foreground === 'true'"));
}
