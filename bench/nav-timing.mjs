// Page switches of the real window for bench/startup-bench.sh:
//   node bench/nav-timing.mjs <launcher> <data folder> <log file>
// Drives the launcher through WebKitWebDriver across the sidebar pages three times and prints
// "nav_ms=<median of the page's own switch times>". Paints on the CPU as the window test does: under
// Xvfb, Mesa's software rasteriser now and then crashes inside WebKit's GPU painting threads, which
// ends the web process and with it the WebDriver session ("invalid session id").
import { Driver, poll } from '../web/e2e/webdriver.mjs';

const [launcher, dataDir, logFile] = process.argv.slice(2);
const driver = await Driver.start(logFile, { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
try {
  await driver.open(launcher, ['--data-dir', dataDir]);
  await poll('the shell', () => driver.run("return document.querySelector('.window') !== null"), 60_000);
  const times = [];
  const pages = ['versions', 'mods', 'servers', 'news', 'locker', 'shop', 'settings', 'home'];
  for (let round = 0; round < 3; round++) {
    for (const page of pages) {
      await driver.click(`.nav-button[data-page="${page}"]`);
      await poll(page, () => driver.run(`return document.querySelector('.window').dataset.page === '${page}'`));
      times.push(Number(await driver.run('return document.documentElement.dataset.lastNavMs')));
    }
  }
  times.sort((a, b) => a - b);
  console.log(`nav_ms=${times[Math.floor(times.length / 2)]}`);
} finally {
  await driver.end();
}
