// The idle benchmark's window part (bench/idle-bench.sh runs it under Xvfb):
//   node idle-timing.mjs <velmora-launcher-test> <work folder> <bare window program> <focus program> <pages folder>
// Measures the CPU the launcher's processes use over SECONDS (default 20) once the window has
// settled: idle on Home, on Settings, and on Home with another window holding the focus; then the
// same for bare WebKitGTK windows of the same size showing the same moving parts (the sky with the
// glowing tips button, and the glowing button on a page of text). The launcher runs with the
// default settings on a fresh data folder, against the loopback services fake. Every case is
// measured ROUNDS times (default 3) and the ratios are taken from the medians.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServicesFake } from '../web/e2e/services-fake.mjs';
import { launchEnvironment } from '../web/e2e/steps-launch.mjs';
import { check, poll, runCheck } from '../web/e2e/webdriver.mjs';

const [launcher, work, bareProgram, focusProgram, pages] = process.argv.slice(2);
const SECONDS = Number(process.env.SECONDS_PER_CASE ?? 20);
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 6000);
const ROUNDS = Math.max(1, Number(process.env.ROUNDS ?? 3));
const TICK = 100;  // USER_HZ on Linux

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every process whose group is `group`, but `leaveOut`, with its threads' CPU ticks.
function sample(group, leaveOut) {
  const threads = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[2]) !== group || Number(pid) === leaveOut) continue;
    const program = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {}
    for (const tid of tasks) {
      try {
        const t = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const f = t.slice(t.lastIndexOf(')') + 2).split(' ');
        const name = t.slice(t.indexOf('(') + 1, t.lastIndexOf(')'));
        threads.set(`${pid}/${tid}`, { label: `${program}:${name}`, ticks: Number(f[11]) + Number(f[12]) });
      } catch {}
    }
  }
  return threads;
}

// Cores used by the group over SECONDS, with the busiest kinds of thread.
async function measure(label, group, leaveOut) {
  const before = sample(group, leaveOut);
  const start = process.hrtime.bigint();
  await wait(SECONDS * 1000);
  const after = sample(group, leaveOut);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const kinds = new Map();
  let total = 0;
  for (const [key, { label: kind, ticks }] of after) {
    const used = (ticks - (before.get(key)?.ticks ?? 0)) / TICK / seconds;
    total += used;
    const name = kind.replace(/\d+$/, 'N');
    kinds.set(name, (kinds.get(name) ?? 0) + used);
  }
  const busiest = [...kinds].sort((a, b) => b[1] - a[1]).slice(0, 6).filter(([, c]) => c >= 0.005)
    .map(([name, c]) => `${name}=${c.toFixed(2)}`).join(' ');
  console.log(`${label}: ${total.toFixed(3)} cores (load ${os.loadavg()[0].toFixed(1)}; ${busiest})`);
  return total;
}

// Starts a program in its own process group; resolves once its output has a line matching `ready`
// (or at once without one).
function startGroup(program, args, log, ready) {
  const out = fs.openSync(log, 'w');
  // Input is a pipe left open: the focus window holds the focus until its input ends.
  const child = spawn(program, args, { detached: true, stdio: ['pipe', 'pipe', out] });
  const shown = new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (ready && ready.test(text)) resolve();
    });
    child.once('exit', (code) => reject(new Error(`${path.basename(program)} ended (${code})`)));
    if (!ready) resolve();
  });
  return { child, shown, stop: () => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} } };
}

async function bare(label, page) {
  const window = startGroup(bareProgram, [`file://${path.join(pages, page)}`], path.join(work, `${page}.log`));
  try {
    await window.shown;
    await wait(SETTLE_MS);
    return await measure(label, window.child.pid, -1);
  } finally {
    window.stop();
  }
}

// The middle figure of a case's rounds: a software-drawn window's frame rate wanders between about
// 40 and 60 frames a second from one stretch to the next, and one round catches only one stretch.
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function main(startDriver) {
  const data = path.join(work, 'data');
  fs.mkdirSync(data, { recursive: true });
  const services = await startServicesFake(launcher);
  const d = await startDriver(path.join(work, 'webdriver.log'), { ...services.env, ...launchEnvironment(data) });
  let focus = null;
  const figures = { home: [], settings: [], unfocused: [], bareSky: [], bareText: [] };
  try {
    await d.open(launcher, ['--data-dir', data]);
    const driverPid = d.child.pid;
    await poll('the shell', () => d.run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
    const state = () => d.run(`const audio = document.querySelector('audio[data-test="menu-music"]');
      return JSON.stringify({ page: document.querySelector('.window')?.dataset.page, foreground: document.documentElement.dataset.foreground,
        music: audio ? (audio.paused ? 'paused' : 'playing') : 'none', animations: document.getAnimations().filter((a) => a.playState === 'running').length });`);
    // The page's frames per second over 2 s, as its frame callbacks count them.
    const frameRate = () => d.runAsync(`const done = arguments[arguments.length - 1]; let frames = 0; const start = performance.now();
      const step = (now) => { frames += 1; if (now - start < 2000) requestAnimationFrame(step); else done(Math.round(frames / ((now - start) / 1000))); };
      requestAnimationFrame(step);`);
    const onHome = async () => {
      await poll('the Home page with the sky', () => d.run(`return document.querySelector('.window')?.dataset.page === 'home'
        && document.querySelector('.play-world .animated-sky .sky-bird') !== null`));
      await poll('the menu music playing', () => d.run(`const audio = document.querySelector('audio[data-test="menu-music"]');
        return audio !== null && !audio.paused`), 60_000).catch(() => console.log('note: the menu music did not start'));
    };
    for (let round = 1; round <= ROUNDS; round++) {
      await onHome();
      await wait(SETTLE_MS);
      console.log(`round ${round}: home state ${await state()}, ${await frameRate()} frames/s`);
      figures.home.push(await measure('launcher home', driverPid, driverPid));

      await d.click('.nav-button[data-page="settings"]');
      await poll('the Settings page', () => d.run("return document.querySelector('.window')?.dataset.page === 'settings'"));
      await wait(SETTLE_MS);
      console.log(`round ${round}: settings state ${await state()}, ${await frameRate()} frames/s`);
      figures.settings.push(await measure('launcher settings', driverPid, driverPid));

      await d.click('.nav-button[data-page="home"]');
      await onHome();
      focus = startGroup(focusProgram, [], path.join(work, 'focus.log'), /focused/);
      await focus.shown;
      await poll('the window out of the foreground', () => d.run("return document.documentElement.dataset.foreground === 'false'"));
      await wait(SETTLE_MS);
      const away = JSON.parse(await state());
      // What the page itself changes out of the foreground (attributes, text, elements) over 3 s.
      away.changes = await d.runAsync(`const done = arguments[arguments.length - 1]; let changes = 0;
        const watch = new MutationObserver((list) => { changes += list.length; });
        watch.observe(document.documentElement, { attributes: true, childList: true, characterData: true, subtree: true });
        setTimeout(() => { watch.disconnect(); done(changes); }, 3000);`);
      console.log(`round ${round}: unfocused state ${JSON.stringify(away)}`);
      check(away.animations === 0, `${away.animations} animations still run out of the foreground`);
      figures.unfocused.push(await measure('launcher home, another window focused', driverPid, driverPid));
      // Its input closed, the focus window hands the focus back and exits.
      const taker = focus;
      focus = null;
      const ended = new Promise((resolve) => taker.child.once('exit', resolve));
      taker.child.stdin.end();
      await ended;
      await poll('the window in the foreground again', () => d.run("return document.documentElement.dataset.foreground === 'true'"));
    }
  } finally {
    focus?.stop();
    await d.end();
    services.stop();
  }
  for (let round = 1; round <= ROUNDS; round++) {
    figures.bareSky.push(await bare(`round ${round}: bare sky window`, 'sky.html'));
    figures.bareText.push(await bare(`round ${round}: bare text window`, 'text.html'));
  }
  const m = Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]));
  console.log(`medians of ${ROUNDS} rounds: home ${m.home.toFixed(3)}, settings ${m.settings.toFixed(3)}, unfocused ${m.unfocused.toFixed(3)},`
    + ` bare sky ${m.bareSky.toFixed(3)}, bare text ${m.bareText.toFixed(3)} cores`);
  const ratio = (a, b) => (a / Math.max(b, 0.01)).toFixed(2);
  console.log(`idle_home_ratio=${ratio(m.home, m.bareSky)} idle_settings_ratio=${ratio(m.settings, m.bareText)} unfocused_cores=${m.unfocused.toFixed(2)}`);
}

runCheck('idle bench', 600_000 + ROUNDS * 300_000, main);
