// Window-test steps: files dragged onto the instances page with the real pointer (the drag source
// helper built with the tests, tests/platform/helpers/drag_source.cpp). One modpack reaches the
// import (the page asks the core to inspect exactly that path); two files get the one-at-a-time
// notice.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, poll } from './webdriver.mjs';

// The helper sits in tests/helpers beside the test launcher.
function dragHelper(launcher) {
  return path.join(path.dirname(launcher), 'helpers', 'drag_source');
}

function drag(helper, x, y, files) {
  return new Promise((resolve, reject) => {
    // GTK and fontconfig keep their caches until exit; the sanitized helper is not asked about leaks.
    const env = { ...process.env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':') };
    const child = spawn(helper, [String(x), String(y), ...files], { stdio: ['ignore', 'ignore', 'pipe'], env });
    let errors = '';
    child.stderr.on('data', (chunk) => (errors += chunk));
    const limit = setTimeout(() => child.kill('SIGKILL'), 60_000);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(limit);
      if (code === 0) resolve();
      else reject(new Error(`the drag source ended with ${code ?? signal}: ${errors.trim()}`));
    });
  });
}

export async function fileDropSteps(d, launcher, screenshot) {
  const run = (script, ...args) => d.run(script, ...args);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-drop-'));
  try {
    const pack = path.join(folder, 'Dropped Pack.MRPACK');
    const other = path.join(folder, 'notes.zip');
    fs.writeFileSync(pack, 'not really a modpack');
    fs.writeFileSync(other, 'not really a modpack either');

    await d.click('.nav-button[data-page="versions"]');
    await poll('the instances page', () => run("return document.querySelector('.versions-layout') !== null"));
    // Every message the page sends to the core, in order. The page looks its channel up on every
    // call, and the engine makes a fresh script object for it once the last one was collected,
    // which would drop the recording function: the page keeps a reference to the wrapped one.
    await run(`const channel = window.webkit.messageHandlers.invoke;
      const post = channel.postMessage.bind(channel);
      window.__sentCommands = [];
      window.__recordedChannel = channel;
      channel.postMessage = (text) => { window.__sentCommands.push(JSON.parse(text)); return post(text); };`);

    // The middle of the drop target, on the screen.
    const rect = await d.call('GET', d.s('/window/rect'));
    const inner = await run(`const box = document.querySelector('.versions-layout').getBoundingClientRect();
      return [box.left + box.width / 2, box.top + box.height / 2, devicePixelRatio, screenX, screenY]`);
    const [cx, cy, ratio] = inner;
    const x = Math.round((rect.x ?? inner[3]) + cx * ratio);
    const y = Math.round((rect.y ?? inner[4]) + cy * ratio);

    await drag(dragHelper(launcher), x, y, [pack]);
    const asked = await poll('the dropped modpack inspected',
      () => run("return window.__sentCommands.find(c => c.cmd === 'inspect_import') ?? null"));
    check(asked.args.path === pack && asked.args.supportPath === null, `inspect_import was asked ${JSON.stringify(asked.args)}`);
    check(!(await run("return document.querySelector('.versions-layout').classList.contains('drag-over')")),
      'the drop target still shows the drag');
    await screenshot('drop-modpack');

    // A notice may come and go while the drag source is still ending on a slow machine, so the
    // notice texts are recorded as they appear.
    await run(`window.__dropNotices = new Set();
      new MutationObserver(() => document.querySelectorAll('#launcher-notifications p')
        .forEach((p) => window.__dropNotices.add(p.textContent))).observe(document.body, {childList: true, subtree: true, characterData: true});`);
    await drag(dragHelper(launcher), x, y, [pack, other]);
    await poll('the one-at-a-time notice', () => run("return window.__dropNotices.has('Drop one modpack at a time.')"), 30_000);
    const inspections = await run("return window.__sentCommands.filter(c => c.cmd === 'inspect_import').length");
    check(inspections === 1, `two dropped files were inspected (${inspections} inspections)`);
    await screenshot('drop-two-files');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
