// Window-test steps: files dragged onto the instances page with the real pointer (the drag source
// helper built with the tests, tests/platform/helpers/drag_source.cpp). One modpack opens the
// import dialog on it (the page asks the core to inspect exactly that path); a second one dropped
// on the open dialog is inspected there; two files get the one-at-a-time notice.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, poll } from './webdriver.mjs';

// Runs one of the test helpers built beside the test launcher (tests/helpers) to its end.
export function runTestHelper(launcher, name, args) {
  const helper = path.join(path.dirname(launcher), 'helpers', name);
  return new Promise((resolve, reject) => {
    // GTK and fontconfig keep their caches until exit; the sanitized helper is not asked about leaks.
    const env = { ...process.env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':') };
    const child = spawn(helper, args, { stdio: ['ignore', 'ignore', 'pipe'], env });
    let errors = '';
    child.stderr.on('data', (chunk) => (errors += chunk));
    const limit = setTimeout(() => child.kill('SIGKILL'), 60_000);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(limit);
      if (code === 0) resolve();
      else reject(new Error(`${name} ended with ${code ?? signal}: ${errors.trim()}`));
    });
  });
}

const drag = (launcher, x, y, files) => runTestHelper(launcher, 'drag_source', [String(x), String(y), ...files]);

export async function fileDropSteps(d, launcher, screenshot) {
  const run = (script, ...args) => d.run(script, ...args);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-drop-'));
  try {
    const pack = path.join(folder, 'Dropped Pack.MRPACK');
    const second = path.join(folder, 'Second.mrpack');
    const other = path.join(folder, 'notes.zip');
    fs.writeFileSync(pack, 'not really a modpack');
    fs.writeFileSync(second, 'not a modpack either');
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

    // The middle of an element, on the screen.
    const rect = await d.call('GET', d.s('/window/rect'));
    const middle = async (selector) => {
      const inner = await run(`const box = document.querySelector('${selector}').getBoundingClientRect();
        return [box.left + box.width / 2, box.top + box.height / 2, devicePixelRatio, screenX, screenY]`);
      const [cx, cy, ratio] = inner;
      return [Math.round((rect.x ?? inner[3]) + cx * ratio), Math.round((rect.y ?? inner[4]) + cy * ratio)];
    };
    const inspected = () => run("return window.__sentCommands.filter(c => c.cmd === 'inspect_import').map(c => c.args)");

    // One modpack on the instances page opens the import dialog on it.
    await drag(launcher, ...(await middle('.versions-layout')), [pack]);
    const asked = await poll('the dropped modpack inspected', async () => (await inspected())[0]);
    check(asked.path === pack && asked.supportPath === null, `inspect_import was asked ${JSON.stringify(asked)}`);
    await poll('the import dialog on the dropped pack', () => run(`return document.querySelector('.import-dialog #import-source-name')?.textContent === 'Dropped Pack.MRPACK'
      && !['', 'Reading instance…'].includes(document.querySelector('#import-status').textContent)`));
    check(await run("return document.querySelector('.import-details').hidden && document.querySelector('#import-start').disabled"),
      'an unreadable pack can be imported');
    check(!(await run("return document.querySelector('.versions-layout').classList.contains('drag-over')")),
      'the drop target still shows the drag');
    await screenshot('drop-modpack');

    // A second modpack dropped on the open dialog is inspected there.
    const dialogMiddle = await middle('.import-dialog');
    await drag(launcher, ...dialogMiddle, [second]);
    await poll('the second pack inspected', async () => (await inspected())[1]?.path === second);
    await poll('the dialog on the second pack', () => run("return document.querySelector('#import-source-name').textContent === 'Second.mrpack'"));
    check(await run("return document.querySelectorAll('.import-dialog').length === 1"), 'a second import dialog opened');
    await screenshot('drop-on-import-dialog');

    // A notice may come and go while the drag source is still ending on a slow machine, so the
    // notice texts are recorded as they appear.
    await run(`window.__dropNotices = new Set();
      new MutationObserver(() => document.querySelectorAll('#launcher-notifications p')
        .forEach((p) => window.__dropNotices.add(p.textContent))).observe(document.body, {childList: true, subtree: true, characterData: true});`);
    await drag(launcher, ...dialogMiddle, [pack, other]);
    await poll('the one-at-a-time notice', () => run("return window.__dropNotices.has('Drop one modpack at a time.')"));
    const inspections = (await inspected()).length;
    check(inspections === 2, `two dropped files were inspected (${inspections} inspections)`);
    await screenshot('drop-two-files');
    await d.click('[data-import-cancel]');
    await poll('the import dialog closed', () => run("return document.querySelector('.import-dialog') === null"));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
