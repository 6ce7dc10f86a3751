// A small WebKitWebDriver client for the window test and the start-up benchmark. The driver (and
// with it the launcher and its web processes) runs in its own process group; end() kills the
// group, so no stuck web process outlives the caller.
//
// Every wait is for an event (an element, a page state, a file) with a generous bound: the
// launcher may run sanitized, several times slower than a release build, on a loaded machine.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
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

export async function poll(what, check, limitMs = WAIT_MS) {
  const until = Date.now() + limitMs;
  let last = '';
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = String(error.message ?? error);
    }
    if (Date.now() > until) throw new Error(`gave up waiting for ${what} ${last}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const CLICKABLE = `const e = arguments[0];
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
  // `target`: the inspector address (host:port) of a browser already running, to attach to
  // instead of starting one.
  static async start(logFile, env = {}, target = '') {
    const port = await freePort();
    const log = fs.openSync(logFile, 'w');
    const child = spawn('WebKitWebDriver', [`--port=${port}`, ...(target ? [`--target=${target}`] : [])], {
      detached: true, stdio: ['ignore', log, log], env: { ...process.env, VELMORA_NO_TRAY: '1', ...env },
    });
    const driver = new Driver(`http://127.0.0.1:${port}`, child);
    await poll('the driver', async () => (await driver.call('GET', '/status', undefined, 10_000)).ready);
    return driver;
  }

  constructor(base, child) {
    this.base = base;
    this.child = child;
    this.session = '';
  }

  async call(method, route, body, timeoutMs = SCRIPT_MS + 60_000) {
    const response = await fetch(this.base + route, {
      method, headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await response.text();
    const parsed = text ? JSON.parse(text) : {};
    if (!response.ok) throw new Error(`${method} ${route}: HTTP ${response.status} ${text}`);
    return parsed.value;
  }

  // Starts the launcher in automation mode; it loads its page itself.
  async open(binary, args) {
    const started = await this.call('POST', '/session', { capabilities: { alwaysMatch: {
      timeouts: { script: SCRIPT_MS, pageLoad: SCRIPT_MS, implicit: 0 },
      'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } } });
    this.session = started.sessionId;
  }

  // A session with the browser named by the driver's target, already running.
  async attach() {
    const started = await this.call('POST', '/session', { capabilities: { alwaysMatch: {
      timeouts: { script: SCRIPT_MS, pageLoad: SCRIPT_MS, implicit: 0 } } } });
    this.session = started.sessionId;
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

  async screenshot(file) {
    await this.runAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 300)));');
    const png = Buffer.from(await this.call('GET', this.s('/screenshot')), 'base64');
    if (png.subarray(0, 8).toString('latin1') !== '\x89PNG\r\n\x1a\n') throw new Error('screenshot is not a PNG');
    fs.writeFileSync(file, png);
  }

  async end() {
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

// Runs one module's window-test steps; when they fail, a picture of the window is saved as
// <name>-failure.png in the output folder first.
export async function withFailureScreenshot(context, name, steps) {
  try {
    await steps(context);
  } catch (error) {
    await context.d.screenshot(path.join(context.outDir, `${name}-failure.png`)).catch(() => {});
    throw error;
  }
}

// The last lines of the driver's log (the browser's own output goes there too), without the
// warnings every run prints, so a failure on a machine nobody can log into still says why.
const LOG_NOISE = /dbus-launch|Unable to get session D-Bus|WebVTT encoder|fakevideosink|^\s*$/;
function printLogTail(logFile) {
  if (!logFile || !fs.existsSync(logFile)) return;
  const lines = fs.readFileSync(logFile, 'utf8').split('\n').filter((line) => !LOG_NOISE.test(line));
  if (lines.length) console.error(`last lines of ${logFile}:\n${lines.slice(-40).join('\n')}`);
}

// Runs one end-to-end check: `body(started)` gets a function that starts the driver; the driver
// is killed on failure and after `limitMs`. Prints the runner's closing line.
export function runCheck(name, limitMs, body, cleanup = () => {}) {
  let driver = null;
  let log = '';
  const started = async (logFile, env) => {
    log = logFile;
    return (driver = await Driver.start(logFile, env));
  };
  const fail = (text) => {
    console.error(`${name}: ${text}`);
    printLogTail(log);
    driver?.kill();
    cleanup();
    process.exit(1);
  };
  const deadline = setTimeout(() => fail('timed out'), limitMs);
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
  }, (error) => {
    clearTimeout(deadline);
    fail(String(error.message ?? error));
  });
}
