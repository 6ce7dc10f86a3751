// A small WebKitWebDriver client for the window test and the start-up benchmark. The driver (and
// with it the launcher and its web processes) runs in its own process group; end() kills the
// group, so no stuck web process outlives the caller.
//
// Every wait is for an event (an element, a page state, a file) with a generous bound: the
// launcher may run sanitized, several times slower than a release build, on a loaded machine.
// A wait that can tell its event will never come (the driver or the browser ended, the session
// ended with the page's process) gives up at once, and a failure says what the test was waiting
// for, what the page was doing and what the driver's log says last.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const KEYS = { down: '\uE015', up: '\uE013', enter: '\uE007', tab: '\uE004', escape: '\uE00C' };

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// The default bound of a wait; a wait returns as soon as its event is seen.
export const WAIT_MS = 180_000;
// The driver's own bound for one script; longer than any single script should ever need.
const SCRIPT_MS = 300_000;
// The bound of one call to the driver: a script's own bound and some.
const CALL_MS = SCRIPT_MS + 60_000;

// A call that can never be answered: the driver or the browser has ended, or the session has.
export class Ended extends Error {}

// What the test waits for now: the failure report names it.
let waitingFor = 'the start';
export const currentStep = () => waitingFor;

// Why the test cannot go on, once something it needs besides the driver has ended (the
// services fake): every wait then ends at once with this reason.
let lost = '';
export function cannotGoOn(reason) {
  lost ||= reason;
}

// Waits until `check` answers a true value; an error from `check` counts as "not yet" unless it
// is an Ended, which ends the wait at once.
export async function poll(what, check, limitMs = WAIT_MS) {
  const started = Date.now();
  const outer = waitingFor;
  waitingFor = what;
  let last = '';
  for (;;) {
    if (lost) throw new Ended(`waiting for ${what}: ${lost}`);
    try {
      const value = await check();
      if (value) {
        waitingFor = outer;
        return value;
      }
    } catch (error) {
      if (error instanceof Ended) throw new Ended(`waiting for ${what}: ${error.message}`);
      last = String(error.message ?? error);
    }
    if (Date.now() - started > limitMs) {
      throw new Error(`gave up waiting for ${what} after ${Math.round((Date.now() - started) / 1000)} s ${last}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The live processes of the machine: pid → {parent, name, state, ticks (CPU time used, in
// clock ticks)}. Ended ones that nobody reaped are left out.
function liveProcesses() {
  const found = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
      const close = stat.lastIndexOf(')');
      const fields = stat.slice(close + 2).split(' ');
      if (fields[0] === 'Z' || fields[0] === 'X') continue;
      found.set(Number(entry), { parent: Number(fields[1]), name: stat.slice(stat.indexOf('(') + 1, close), state: fields[0],
        ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {}
  }
  return found;
}

// The live processes below `root` (e.g. a driver: its browser and the browser's web processes)
// whose name starts with `prefix` (as /proc shows it, at most 15 characters).
export function processesBelow(root, prefix = '') {
  const all = liveProcesses();
  const below = (pid) => {
    for (let at = all.get(pid)?.parent; at !== undefined && at > 1; at = all.get(at)?.parent) if (at === root) return true;
    return false;
  };
  return [...all].filter(([pid, p]) => p.name.startsWith(prefix) && below(pid)).map(([pid]) => pid);
}

const childrenOf = (parent) => [...liveProcesses()].filter(([, p]) => p.parent === parent).map(([pid]) => pid);

// What the processes below `root` do over one second: name, pid, state and CPU use, e.g.
// "WebKitWebProces 123 R 190%": a page that answers nothing while its process runs flat out is
// starved or looping; one that sleeps waits on something.
async function processUse(root) {
  const before = liveProcesses();
  await new Promise((r) => setTimeout(r, 1_000));
  const after = liveProcesses();
  const pids = processesBelow(root);
  return pids.map((pid) => {
    const p = after.get(pid);
    const used = p && before.has(pid) ? `${p.ticks - before.get(pid).ticks}%` : 'new';
    return p ? `${p.name} ${pid} ${p.state} ${used}` : '';
  }).filter(Boolean).join(', ') || 'none';
}

// Whether the process runs (an ended one may stay as a zombie nobody reaps).
function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    return !/^[ZX]/.test(stat.slice(stat.lastIndexOf(')') + 2));
  } catch {
    return false;
  }
}

// The driver's errors that mean the session is over for good.
const SESSION_OVER = /"error":"(invalid session id|session not created)"/;

// The page notes the last few clicks it receives (where they landed), for a failure's report.
const NOTE_CLICKS = `if (!window.__clicksSeenByTest) {
    window.__clicksSeenByTest = [];
    document.addEventListener('click', (event) => {
      const t = event.target instanceof Element ? event.target : null;
      const seen = window.__clicksSeenByTest;
      seen.push(t ? t.tagName.toLowerCase() + (t.id ? '#' + t.id : '') + (t.className && typeof t.className === 'string' ? '.' + t.className.trim().split(/\\s+/).join('.') : '')
        + (t.closest('[data-page],[data-action]') ? ' in ' + t.closest('[data-page],[data-action]').outerHTML.slice(0, 80) : '') : 'no element');
      if (seen.length > 5) seen.shift();
    }, {capture: true});
  }`;

const CLICKABLE = `${NOTE_CLICKS}
  const e = arguments[0];
  if (!e.isConnected || e.disabled || e.closest('[inert]')) return false;
  e.scrollIntoView({block: 'nearest', inline: 'nearest'});
  const r = e.getBoundingClientRect();
  if (r.width < 1 || r.height < 1) return false;
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
  const moving = document.getAnimations().some(a => a.playState === 'running' && a.effect?.target instanceof Element
    && a.effect.getComputedTiming().endTime !== Infinity
    && (a.effect.target.contains(e) || e.contains(a.effect.target) || a.effect.target.contains(document.elementFromPoint(x, y))));
  if (moving) return false;
  const hit = document.elementFromPoint(x, y);
  return hit !== null && (hit === e || e.contains(hit));`;

export class Driver {
  // The driver with the newest session: the failure report asks its page what it was doing.
  static latest = null;

  // `target`: the inspector address (host:port) of a browser already running, to attach to
  // instead of starting one.
  static async start(logFile, env = {}, target = '') {
    const port = await freePort();
    const log = fs.openSync(logFile, 'w');
    const child = spawn('WebKitWebDriver', [`--port=${port}`, ...(target ? [`--target=${target}`] : [])], {
      detached: true, stdio: ['ignore', log, log], env: { ...process.env, VELMORA_NO_TRAY: '1', ...env },
    });
    fs.closeSync(log);
    const driver = new Driver(`http://127.0.0.1:${port}`, child, logFile);
    await poll('the driver to listen', async () => (await driver.call('GET', '/status', undefined, 10_000)).ready);
    return driver;
  }

  constructor(base, child, logFile) {
    this.base = base;
    this.child = child;
    this.logFile = logFile;
    this.session = '';
    // Why no call can be answered any more; empty while the driver runs.
    this.ended = '';
    // The calls in flight: each one's stop function, with what it asks and since when.
    this.calls = new Map();
    child.once('error', (error) => this.#end(`the driver could not be started: ${error.message}`));
    child.once('exit', (code, signal) => this.#end(`the driver ended (${signal ?? `exit ${code}`})`));
  }

  #end(reason) {
    if (this.ended) return;
    this.ended = reason;
    clearInterval(this.watch);
    for (const stop of [...this.calls.keys()]) stop(reason);
  }

  // Once the driver has started the browser: its session is over when the browser ends, or when
  // the page's web process crashes (the launcher says so in the log; WebKit then ends the session).
  #watchBrowser() {
    const browser = childrenOf(this.child.pid)[0];
    let read = 0;
    this.watch = setInterval(() => {
      if (browser !== undefined && !alive(browser)) this.#end(`the browser (pid ${browser}) ended`);
      let text = '';
      try {
        const size = fs.statSync(this.logFile).size;
        if (size > read) {
          const fd = fs.openSync(this.logFile, 'r');
          const chunk = Buffer.alloc(size - read);
          fs.readSync(fd, chunk, 0, chunk.length, read);
          fs.closeSync(fd);
          // From the line's start, so that a line written in two goes is read whole next time.
          const end = chunk.lastIndexOf('\n') + 1;
          text = chunk.subarray(0, end).toString('utf8');
          read += end;
        }
      } catch {}
      if (text.includes("the page's web process crashed.")) this.#end("the page's web process crashed (see the log)");
    }, 1_000);
    this.watch.unref();
  }

  // One WebDriver call; answers its value. Gives up after `timeoutMs`, and at once when the driver
  // ends meanwhile or answers that the session is over (the page's process or the browser ended).
  call(method, route, body, timeoutMs = CALL_MS) {
    const what = `${method} ${route.replace(/^\/session\/[^/]+/, '')}`;
    if (this.ended) return Promise.reject(new Ended(`${what}: ${this.ended}`));
    const payload = body === undefined ? undefined : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      let timer;
      const stop = (reason) => {
        clearTimeout(timer);
        this.calls.delete(stop);
        request.destroy();
        reject(new Ended(`${what}: ${reason}`));
      };
      const settle = (action) => {
        clearTimeout(timer);
        this.calls.delete(stop);
        action();
      };
      const request = http.request(this.base + route, {
        method, headers: { 'Content-Type': 'application/json', ...(payload ? { 'Content-Length': Buffer.byteLength(payload) } : {}) },
      }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('error', (error) => settle(() => reject(new Error(`${what}: ${error.message}`))));
        response.on('end', () => settle(() => {
          const text = Buffer.concat(chunks).toString('utf8');
          if (response.statusCode >= 200 && response.statusCode < 300) {
            try {
              resolve(text ? JSON.parse(text).value : undefined);
            } catch (error) {
              reject(new Error(`${what}: the driver answered ${text.slice(0, 200)}`));
            }
            return;
          }
          const failure = `${what}: HTTP ${response.statusCode} ${text}`;
          if (!SESSION_OVER.test(text)) {
            reject(new Error(failure));
            return;
          }
          reject(new Ended(failure));
          this.#end(`the session ended earlier (${failure})`);
        }));
      });
      // A refused or dropped connection: the driver is not listening yet, or is gone (its exit
      // is seen a moment later, and every call after that ends at once).
      request.on('error', (error) => settle(() => {
        const failure = `${what}: ${error.code ?? error.message} from the driver`;
        reject(this.ended ? new Ended(`${failure}; ${this.ended}`) : new Error(failure));
      }));
      timer = setTimeout(() => {
        this.calls.delete(stop);
        request.destroy();
        reject(new Error(`${what}: no answer from the driver within ${timeoutMs / 1000} s`));
      }, timeoutMs);
      this.calls.set(stop, { what, since: Date.now() });
      request.end(payload);
    });
  }

  // Starts the launcher in automation mode; it loads its page itself.
  async open(binary, args) {
    const started = await this.call('POST', '/session', { capabilities: { alwaysMatch: {
      timeouts: { script: SCRIPT_MS, pageLoad: SCRIPT_MS, implicit: 0 },
      'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } } });
    this.session = started.sessionId;
    Driver.latest = this;
    this.#watchBrowser();
  }

  // A session with the browser named by the driver's target, already running.
  async attach() {
    const started = await this.call('POST', '/session', { capabilities: { alwaysMatch: {
      timeouts: { script: SCRIPT_MS, pageLoad: SCRIPT_MS, implicit: 0 } } } });
    this.session = started.sessionId;
    Driver.latest = this;
  }

  s(route) {
    return `/session/${this.session}${route}`;
  }

  run(script, ...args) {
    return this.call('POST', this.s('/execute/sync'), { script, args });
  }

  runAsync(script, ...args) {
    return this.call('POST', this.s('/execute/async'), { script, args });
  }

  async find(selector) {
    const found = await this.call('POST', this.s('/elements'), { using: 'css selector', value: selector });
    return found.length ? found[0][ELEMENT] : null;
  }

  // Clicks an element once it can take the click: shown, in view, not moving, and the topmost
  // element at its centre (no closing dialog, notice or page transition above it).
  click(selector) {
    this.lastClick = selector;
    return this.#whileStale(async () => {
      const id = await poll(`${selector} to take a click`, async () => {
        const found = await this.find(selector);
        return found && (await this.run(CLICKABLE, { [ELEMENT]: found })) ? found : null;
      });
      await this.call('POST', this.s(`/element/${id}/click`), {});
    });
  }

  // Keys to the focused element.
  keys(text) {
    return this.#whileStale(async () => {
      const active = await this.call('GET', this.s('/element/active'));
      await this.call('POST', this.s(`/element/${active[ELEMENT]}/value`), { text });
    });
  }

  // Replaces the text of the field `selector` with `text`, typed as keys.
  type(selector, text) {
    return this.#whileStale(async () => {
      const field = await poll(`the field ${selector}`, () => this.find(selector));
      await this.run("arguments[0].value = ''", { [ELEMENT]: field });
      await this.call('POST', this.s(`/element/${field}/value`), { text });
    });
  }

  // A re-render may replace an element between finding it and acting on it; the driver then
  // answers "stale element reference" and delivers nothing, so the action is aimed again.
  async #whileStale(action) {
    const until = Date.now() + WAIT_MS;
    for (;;) {
      try {
        return await action();
      } catch (error) {
        if (!String(error.message).includes('stale element reference') || Date.now() > until) throw error;
      }
    }
  }

  // `limitMs` bounds each of its calls (a picture taken while a test fails must not hold up the
  // failure's report).
  async screenshot(file, limitMs = CALL_MS) {
    await this.call('POST', this.s('/execute/async'), {
      script: 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 300)));',
      args: [] }, limitMs);
    const png = Buffer.from(await this.call('GET', this.s('/screenshot'), undefined, limitMs), 'base64');
    if (png.subarray(0, 8).toString('latin1') !== '\x89PNG\r\n\x1a\n') throw new Error('screenshot is not a PNG');
    fs.writeFileSync(file, png);
  }

  // The calls still waiting for the driver's answer, for a failure's report.
  callsInFlight() {
    const now = Date.now();
    return [...this.calls.values()].map(({ what, since }) => `${what} (for ${Math.round((now - since) / 1000)} s)`).join(', ') || 'none';
  }

  // Notes what the page shows while the session still lasts, and what the driver's processes
  // do, before they are ended: a failure's report.
  async noteState() {
    if (this.session && !this.ended) this.lastState = await pageState(this);
    this.lastUse = await processUse(this.child.pid);
  }

  async end() {
    await this.noteState();
    if (this.session) {
      try {
        await this.call('DELETE', this.s(''), undefined, 10_000);
      } catch {}
      this.session = '';
    }
    this.kill();
  }

  // Ends the driver's process group at once.
  kill() {
    try {
      process.kill(-this.child.pid, 'SIGKILL');
    } catch {}
  }
}

export function check(ok, message) {
  if (!ok) throw new Error(message);
}

// The bound of each question asked while a test fails: a page that does not answer within it
// is itself the answer.
const REPORT_MS = 30_000;

// Runs one module's window-test steps; when they fail, a picture of the window is saved as
// <name>-failure.png in the output folder first (unless the session is over).
export async function withFailureScreenshot(context, name, steps) {
  try {
    await steps(context);
  } catch (error) {
    if (!context.d.ended) await context.d.screenshot(path.join(context.outDir, `${name}-failure.png`), REPORT_MS).catch(() => {});
    throw error;
  }
}

// What the page shows and waits on: its document, its page, the calls to the core still
// unanswered, dialogs, notices and alerts.
const PAGE_STATE = `const w = document.querySelector('.window');
  const texts = (selector) => [...document.querySelectorAll(selector)].map(e => (e.innerText ?? e.textContent).trim().slice(0, 200)).filter(Boolean);
  return {
    document: document.readyState, url: location.href, visibility: document.visibilityState, focused: document.hasFocus(),
    page: w ? w.dataset.page ?? '' : 'no window', starting: document.querySelector('.startup') !== null,
    waiting: typeof window.__velmora?.waiting === 'function' ? window.__velmora.waiting() : 'no bridge',
    dialogs: texts('.modal-backdrop'), notices: texts('#launcher-notifications p'), alerts: texts('[role="alert"]'),
    runningAnimations: document.getAnimations().filter(a => a.playState === 'running').length,
    clicksSeen: window.__clicksSeenByTest ?? [],
  };`;

async function pageState(driver) {
  if (driver?.ended) return `not asked: ${driver.ended}`;
  if (!driver?.session) return 'no session with a page';
  try {
    const state = await driver.call('POST', driver.s('/execute/sync'), { script: PAGE_STATE, args: [] }, REPORT_MS);
    return `${JSON.stringify(state)}; the test's last click was aimed at ${driver.lastClick ?? 'nothing'}`;
  } catch (error) {
    return `no answer: ${error.message ?? error}`;
  }
}

// The last lines of the driver's log (the browser's own output goes there too), without the
// warnings every run prints, so a failure on a machine nobody can log into still says why.
const LOG_NOISE = /dbus-launch|Unable to get session D-Bus|WebVTT encoder|fakevideosink|^\s*$/;
function printLogTail(logFile) {
  if (!logFile || !fs.existsSync(logFile)) return;
  const lines = fs.readFileSync(logFile, 'utf8').split('\n').filter((line) => !LOG_NOISE.test(line));
  console.error(`last lines of ${logFile}:\n${lines.slice(-40).join('\n') || '(nothing)'}`);
}

// Runs one end-to-end check: `body(started)` gets a function that starts the driver; the driver
// is killed on failure and after `limitMs`. Prints the runner's closing line. A failure says what
// the test was waiting for, what the page was doing and the driver's last log lines; `limitMs`
// stays below the test's own limit so that this report is always printed.
export function runCheck(name, limitMs, body, cleanup = () => {}) {
  let driver = null;
  let log = '';
  const started = async (logFile, env) => {
    log = logFile;
    return (driver = await Driver.start(logFile, env));
  };
  let failing = false;
  const fail = async (text) => {
    if (failing) return;
    failing = true;
    clearTimeout(deadline);
    const latest = Driver.latest ?? driver;
    console.error(`${name}: ${text}`);
    console.error(`${name}: was waiting for: ${currentStep()}; calls to the driver in flight: ${latest?.callsInFlight() ?? 'none'}`);
    console.error(`${name}: the page: ${latest?.lastState ?? (await pageState(latest))}`);
    if (driver) console.error(`${name}: the driver's processes over a second: ${driver.lastUse ?? (await processUse(driver.child.pid))}`);
    printLogTail(log);
    if (latest && latest.logFile !== log) printLogTail(latest.logFile);
    latest?.kill();
    driver?.kill();
    cleanup();
    process.exit(1);
  };
  const deadline = setTimeout(() => fail(`no end after ${limitMs / 1000} s`), limitMs);
  body(started).then(() => {
    clearTimeout(deadline);
    // Each 3D figure keeps its one WebGL context: a page that kept making new ones makes the
    // browser drop the oldest, and its page process holds every one until it is collected.
    if (log && fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('too many active WebGL contexts')) {
      fail('the page made more WebGL contexts than the browser keeps at once');
      return;
    }
    cleanup();
    console.log(`${name}: passed`);
    console.log('1 passed, 0 failed');
  }, (error) => fail(String(error.message ?? error)));
}
