// The media steps alone (music, sky, news, servers) in the real window on a fresh data folder:
//   node media.e2e.mjs <launcher executable> <output folder>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServicesFake } from './services-fake.mjs';
import { launchEnvironment } from './steps-launch.mjs';
import { mediaSteps } from './steps-media.mjs';
import { poll, runCheck, withFailureScreenshot } from './webdriver.mjs';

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
  const d = await startDriver(path.join(outDir, 'media-webdriver.log'), {
    ...services.env, ...launchEnvironment(dataDir), WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
  });
  const savedSettings = () => JSON.parse(fs.readFileSync(path.join(dataDir, 'launcher-settings.json'), 'utf8'));
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  try {
    await d.open(launcher, ['--data-dir', dataDir]);
    await poll('the shell', () => d.run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
    await withFailureScreenshot({ d, outDir }, 'media', () => mediaSteps({ d, screenshot, savedSettings }));
  } finally {
    await d.end();
    services.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runCheck('media e2e', 600_000, main);
