// The same page in a plain browser (WebKit's MiniBrowser through WebKitWebDriver), served by a
// loopback HTTP server under the launcher's policy:
//   node preview.e2e.mjs <built page folder> <output folder>
// Checks the preview behaviour: no bridge, the launch button's and the pages' sentences, stored
// settings taken only with their active instance; saves screenshots.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { titleBarSteps } from './steps-play.mjs';
import { skinsPreviewSteps } from './steps-skins.mjs';
import { check, poll, runCheck } from './webdriver.mjs';

const [dist, outDir] = process.argv.slice(2);
if (!dist || !outDir) {
  console.error('usage: preview.e2e.mjs <built page folder> <output folder>');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.woff2': 'font/woff2', '.json': 'application/json', '.txt': 'text/plain' };
const POLICY = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; " +
  "script-src 'self'; connect-src 'none'; media-src 'self' data: blob:";

const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://localhost');
  let file = path.join(dist, decodeURIComponent(url.pathname));
  if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(dist, 'index.html');
  response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': POLICY });
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;


async function main(startDriver) {
  // Drawn as the launcher draws on a machine without a GPU: layers and 2D canvases on the CPU
  // rather than through Mesa's software GL driver, whose GPU paths have crashed the page's process.
  const d = await startDriver(path.join(outDir, 'preview-webdriver.log'), { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
  try {
    await d.open(MINIBROWSER, ['--enable-2d-canvas-acceleration=false']);
    await d.call('POST', d.s('/url'), { url: `${origin}/` });
    const shellShown = () => d.run("return document.querySelector('.window') !== null");
    await poll('the shell', shellShown);
    check((await d.run('return window.webkit?.messageHandlers?.invoke === undefined')), 'the preview has a bridge');
    check((await d.run('return document.documentElement.dataset.theme')) === 'classic', 'default theme expected');

    await titleBarSteps(d, (name) => d.screenshot(path.join(outDir, `preview-${name}.png`)));
    await skinsPreviewSteps(d, (name) => d.screenshot(path.join(outDir, `preview-${name}.png`)));
    await d.click('[data-action="launch"]');
    await poll('the launch notice', () => d.run(
      "return [...document.querySelectorAll('#launcher-notifications p')].some(p => p.textContent === 'Open the desktop launcher to play.')"));
    await d.click('.nav-button[data-page="news"]');
    // Without the core the page keeps the launcher's own release notes.
    await poll('the news page', () => d.run(
      "return document.querySelector('#news-feed-status')?.textContent.startsWith('Minecraft feeds are unavailable.')"
      + " && document.querySelectorAll('[data-news-item]').length === 14"));
    await d.click('[data-action="minimize"]');
    check((await d.run("return document.querySelector('.window') !== null")), 'window controls changed the page');
    await d.screenshot(path.join(outDir, 'preview-news.png'));

    // Stored settings apply only when their active instance is among their instances.
    const stored = (active) => JSON.stringify({ theme: 'dark', activeProfile: active,
      profiles: [{ id: 'mine', name: 'Mine', version: '1.21.11', memory: 4 }] });
    for (const [active, theme] of [['gone', 'classic'], ['mine', 'dark']]) {
      await d.run('localStorage.setItem("velmora-launcher-preview-v2", arguments[0])', stored(active));
      await d.call('POST', d.s('/refresh'), {});
      await poll('the shell again', shellShown);
      const seen = await d.run('return document.documentElement.dataset.theme');
      check(seen === theme, `stored settings with active "${active}" gave theme ${seen}`);
    }
    await d.screenshot(path.join(outDir, 'preview-home-dark.png'));
  } finally {
    await d.end();
  }
}

runCheck('preview e2e', 900_000, main, () => server.close());
