// The community steps alone (arcade, friends, inbox, Home balloons) in the real window on a fresh
// data folder against the services fake:
//   node social.e2e.mjs <launcher executable> <output folder> [--signed-out]
// Signed out it plays a practice round; then an account saved by the seeding tool signs in and
// the friends, inbox and verified arcade steps run, the service-down states included.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServicesFake } from './services-fake.mjs';
import { arcadePracticeSteps, arcadeVerifiedSteps } from './steps-arcade.mjs';
import { launchEnvironment } from './steps-launch.mjs';
import { socialSteps } from './steps-social.mjs';
import { poll, runCheck, withFailureScreenshot } from './webdriver.mjs';

const [launcher, outDir, flag] = process.argv.slice(2);
if (!launcher || !outDir) {
  console.error('usage: social.e2e.mjs <launcher> <output folder> [--signed-out]');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });

async function main(startDriver) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-social-'));
  fs.writeFileSync(path.join(dataDir, 'launcher-settings.json'), JSON.stringify({ motion: true, showFriends: true, menuMusic: false }));
  const services = await startServicesFake(launcher);
  const env = { ...services.env, ...launchEnvironment(dataDir), WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };
  const d = await startDriver(path.join(outDir, 'social-webdriver.log'), env);
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  try {
    await d.open(launcher, ['--data-dir', dataDir]);
    await poll('the shell', () => d.run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
    await withFailureScreenshot({ d, outDir }, 'arcade-practice', () => arcadePracticeSteps(d, screenshot));
    if (flag === '--signed-out') return;
    // The player the services fake signs in, with its friends and messages.
    execFileSync(path.join(path.dirname(launcher), 'velmora-seed-account'), [dataDir, 'Velmora_Tester', '5d2f7a9c0b1e4f6a8c3d2e1f0a9b8c7d'],
      { env: { ...process.env, ...env }, stdio: 'inherit' });
    await poll('the signed-in window', () => d.run("return document.querySelector('.titlebar .account span')?.textContent === 'Velmora_Tester'"));
    await withFailureScreenshot({ d, outDir }, 'social', () => socialSteps({ d, services, screenshot }));
    await withFailureScreenshot({ d, outDir }, 'arcade', () => arcadeVerifiedSteps({ d, services, screenshot }));
  } finally {
    await d.end();
    services.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runCheck('social e2e', 900_000, main);
