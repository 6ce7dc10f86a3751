// The media steps alone (music, sky, news, servers) in the real window on a fresh data folder:
//   node media.e2e.mjs <launcher executable> <output folder>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServicesFake } from './services-fake.mjs';
import { launchEnvironment } from './steps-launch.mjs';
import { mediaSteps, openerEnvironment } from './steps-media.mjs';
import { musicRetrySteps } from './steps-music-retry.mjs';
import { check, poll, runCheck, withFailureScreenshot } from './webdriver.mjs';

const [launcher, outDir] = process.argv.slice(2);
if (!launcher || !outDir) {
  console.error('usage: media.e2e.mjs <launcher> <output folder>');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });

async function main(startDriver) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-media-'));
  fs.writeFileSync(path.join(dataDir, 'launcher-settings.json'), JSON.stringify({ backgroundMode: 'animated', skyTime: 'auto', menuMusic: true }));
  const services = await startServicesFake(launcher);
  const opener = openerEnvironment(dataDir);
  const env = { ...services.env, ...launchEnvironment(dataDir), ...opener.env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };
  let d = await startDriver(path.join(outDir, 'media-webdriver.log'), env);
  const savedSettings = () => JSON.parse(fs.readFileSync(path.join(dataDir, 'launcher-settings.json'), 'utf8'));
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  const shell = () => poll('the shell', () => d.run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
  try {
    await d.open(launcher, ['--data-dir', dataDir]);
    await shell();
    await withFailureScreenshot({ d, outDir }, 'media', () => mediaSteps({ d, screenshot, savedSettings, opened: opener.opened }));
    await withFailureScreenshot({ d, outDir }, 'music-retry', () => musicRetrySteps({ d, screenshot, savedSettings }));
    // The favourite server survives a real restart of the launcher.
    await d.end();
    d = await startDriver(path.join(outDir, 'media-restart-webdriver.log'), env);
    await d.open(launcher, ['--data-dir', dataDir]);
    await shell();
    await withFailureScreenshot({ d, outDir }, 'media-restart', async () => {
      await d.click('.nav-button[data-page="servers"]');
      await poll('the favourite after a restart', () => d.run("return document.querySelector('#directory-favorites [data-server=\"hypixel\"]') !== null"));
      check(await d.run("return localStorage.getItem('velmora-server-favorites') === '[\"hypixel\"]'"), 'the favourite was not kept');
      await screenshot('page-servers-after-restart');
    });
  } finally {
    await d.end();
    services.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runCheck('media e2e', 600_000, main);
