// The launcher's page coming back after its web process is killed, in the real window, on Home
// and with a game running:
//   node recover.e2e.mjs <launcher executable> <output folder>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startServicesFake } from './services-fake.mjs';
import { launchEnvironment } from './steps-launch.mjs';
import { recoverSteps, runningGameSteps } from './steps-recover.mjs';
import { poll, runCheck, withFailureScreenshot } from './webdriver.mjs';

const [launcher, outDir] = process.argv.slice(2);
if (!launcher || !outDir) {
  console.error('usage: recover.e2e.mjs <launcher> <output folder>');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
const INSTANCE = 'Comeback world';

async function main(startDriver) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-recover-'));
  fs.writeFileSync(path.join(dataDir, 'launcher-settings.json'), JSON.stringify({
    tipsEnabled: false, menuMusic: false, postLaunchAction: 'stay', activeProfile: 'default',
    profiles: [{ id: 'default', name: INSTANCE, version: '1.21.11', memory: 4, runtime: 'vanilla' }],
  }));
  // A signed-in account, so that the instance can be launched.
  execFileSync(path.join(path.dirname(launcher), 'velmora-seed-account'), [dataDir],
    { env: { ...process.env, ...launchEnvironment(dataDir) }, stdio: ['ignore', 'inherit', 'inherit'] });
  const services = await startServicesFake(launcher);
  const logFile = path.join(outDir, 'recover-webdriver.log');
  const d = await startDriver(logFile, {
    ...services.env,
    ...launchEnvironment(dataDir),
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':'),
  });
  const shoot = (driver, name) => driver.screenshot(path.join(outDir, `${name}.png`));
  const attachLog = path.join(outDir, 'recover-attached-webdriver.log');
  // The driver in use: WebKit ends a session with the web process, so each reload gets a new one.
  let current = d;
  try {
    await d.open(launcher, ['--data-dir', dataDir]);
    await poll('the shell', () => d.run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
    await withFailureScreenshot({ d, outDir }, 'recover', async () => {
      current = await recoverSteps({ d, shoot, logText: () => fs.readFileSync(logFile, 'utf8'), attachLog, instanceName: INSTANCE });
    });
    await withFailureScreenshot({ d: current, outDir }, 'recover-running', async () => {
      current = await runningGameSteps({ root: d, d: current, shoot, attachLog, dataDir, instance: 'default', version: '1.21.11' });
    });
  } finally {
    if (current !== d) {
      await current.noteState();
      current.kill();
    }
    await d.end();
    services.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runCheck('recover e2e', 780_000, main);
