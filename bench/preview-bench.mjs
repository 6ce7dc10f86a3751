// The player preview benchmark (run by bench/preview-bench.sh): the Locker's preview in the test
// launcher against the services fake, signed in through the fake, a 64 × 64 skin picked into the
// skins tab and the account's first Minecraft cape, motion on and the pointer moving over the
// stage for 10 s; the page times each frame's work. Then, on the same display, a bare page in
// WebKit's MiniBrowser draws the pinned skinview3d viewer of the same size, skin and cape in a plain
// requestAnimationFrame loop for the same time. Prints the p95 of both and, last,
// preview_frame_ratio=X (ours over the bare viewer's).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from '../web/node_modules/esbuild/lib/main.js';
import { startServicesFake } from '../web/e2e/services-fake.mjs';
import { keepGameOpen, launchEnvironment, stopActiveGame } from '../web/e2e/steps-launch.mjs';
import { signInSteps } from '../web/e2e/steps-sign-in.mjs';
import { pickSkinFile } from '../web/e2e/steps-skins.mjs';
import { Driver, poll } from '../web/e2e/webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [launcher, outDir] = process.argv.slice(2);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const MOVE_MS = 10_000;

const p95 = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
};

// The pointer sweeps left and right across the box for MOVE_MS.
async function movePointer(d, box) {
  const steps = [];
  for (let i = 0; i < MOVE_MS / 100; i += 1) {
    const f = (Math.sin(i / 6) + 1) / 2;
    steps.push({ type: 'pointerMove', duration: 100, origin: 'viewport',
      x: Math.round(box.left + 10 + f * (box.width - 20)), y: Math.round(box.top + box.height * (0.3 + 0.4 * f)) });
  }
  await d.call('POST', d.s('/actions'), { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }] });
}

async function measureLocker(dataDir, services) {
  const d = await Driver.start(path.join(outDir, 'preview-bench-webdriver.log'), {
    ...services.env, ...launchEnvironment(dataDir), WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
  });
  try {
    await d.open(launcher, ['--data-dir', dataDir]);
    await poll('the shell', () => d.run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
    // The sign-in ends with a launch; the game stays beside the window until it is stopped here.
    const savedSettings = () => JSON.parse(fs.readFileSync(path.join(dataDir, 'launcher-settings.json'), 'utf8'));
    await keepGameOpen({ d, savedSettings });
    await signInSteps(d, (name) => d.screenshot(path.join(outDir, `preview-bench-${name}.png`)), services.env);
    await stopActiveGame({ d, dataDir, savedSettings });
    await d.click('.nav-button[data-page="locker"]');
    await d.click('[data-locker-tab="skins"]');
    await pickSkinFile(d, 'png', { width: 64, height: 64, name: 'bench.png' });
    await poll('the picked skin', () => d.run("return document.getElementById('skin-edit').hidden === false"));
    await d.click('[data-locker-tab="minecraft-capes"]');
    let cape = false;
    try {
      await poll('a Minecraft cape', () => d.run("return document.querySelector('.cape-card') !== null"), 30_000);
      await d.click('.cape-card');
      cape = true;
    } catch {
      console.log('preview-bench: no Minecraft cape to show; measuring with the skin alone');
    }
    const box = await d.run(`const c = document.getElementById('player-canvas'); const r = c.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, ratio: c.width / r.width,
        windowWidth: outerWidth, windowHeight: outerHeight };`);
    await d.run('window.__velmoraFrameWork = []');
    await movePointer(d, box);
    const work = await d.run('return window.__velmoraFrameWork');
    await d.screenshot(path.join(outDir, 'preview-bench-locker.png'));
    return { work, box, cape };
  } finally {
    await d.end();
  }
}

async function measureBare(box) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-preview-bare-'));
  await esbuild.build({ entryPoints: [path.join(here, 'preview-bare.ts')], bundle: true, format: 'esm', outfile: path.join(folder, 'bare.js'),
    nodePaths: [path.join(here, '..', 'web', 'node_modules')], logLevel: 'warning' });
  fs.writeFileSync(path.join(folder, 'index.html'),
    '<!doctype html><html><body style="margin:0;background:#222"><script type="module" src="/bare.js"></script></body></html>');
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname === '/bare.js' ? 'bare.js' : 'index.html';
    response.writeHead(200, { 'Content-Type': name.endsWith('.js') ? 'text/javascript' : 'text/html' });
    response.end(fs.readFileSync(path.join(folder, name)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const d = await Driver.start(path.join(outDir, 'preview-bench-bare-webdriver.log'), { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
  try {
    await d.open(MINIBROWSER, []);
    // The same window size as the launcher's, so both pages cost the display the same.
    await d.call('POST', d.s('/window/rect'), { width: box.windowWidth, height: box.windowHeight }).catch(() => {});
    const query = `width=${Math.round(box.width)}&height=${Math.round(box.height)}&ratio=${box.ratio}`;
    await d.call('POST', d.s('/url'), { url: `http://127.0.0.1:${server.address().port}/?${query}` });
    await poll('the bare viewer', () => d.run('return Array.isArray(window.__bareFrameWork) && window.__bareFrameWork.length > 10'));
    await d.run('window.__bareFrameWork.length = 0');
    await movePointer(d, { left: 0, top: 0, width: box.width, height: box.height });
    const work = await d.run('return window.__bareFrameWork');
    await d.screenshot(path.join(outDir, 'preview-bench-bare.png'));
    return work;
  } finally {
    await d.end();
    server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-preview-bench-'));
  const services = await startServicesFake(launcher);
  try {
    fs.writeFileSync(path.join(dataDir, 'launcher-settings.json'), JSON.stringify({ activeProfile: 'default',
      profiles: [{ id: 'default', name: 'Bench', version: '1.21.11', memory: 4, runtime: 'native' }] }));
    const ours = await measureLocker(dataDir, services);
    if (ours.work.length < 100) throw new Error(`only ${ours.work.length} frames were drawn in the Locker`);
    const bare = await measureBare(ours.box);
    if (bare.length < 100) throw new Error(`only ${bare.length} frames were drawn by the bare viewer`);
    const a = p95(ours.work), b = p95(bare);
    console.log(`viewer ${Math.round(ours.box.width)} x ${Math.round(ours.box.height)} px, pixel ratio ${ours.box.ratio}`);
    console.log(`locker_frames=${ours.work.length} locker_p95_ms=${a.toFixed(3)} cape=${ours.cape}`);
    console.log(`bare_frames=${bare.length} bare_p95_ms=${b.toFixed(3)}`);
    console.log(`preview_frame_ratio=${(a / b).toFixed(3)}`);
  } finally {
    services.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`preview-bench: ${error.message ?? error}`);
  process.exit(1);
});
