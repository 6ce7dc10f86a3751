// Catalogue searches of the real window for bench/search-bench.sh:
//   node bench/search-timing.mjs <test launcher> <log file> <searches> [pause ms]
// Starts the window test's services fake and the test launcher on a fresh data folder, opens the
// Mods page and types one search after another into the search box, each after a pause (default
// 2 s, as a reader looks at the results) and waited for until its results show. Every search's
// time is the page's own figure, from the last keystroke to the first frame after its results were
// drawn (the 220 ms search delay included). Prints one line per search and last
// "search_paint_ms=<median>".
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServicesFake } from '../web/e2e/services-fake.mjs';
import { Driver, ELEMENT, poll } from '../web/e2e/webdriver.mjs';

const [launcher, logFile, count = '9', pause = '2000'] = process.argv.slice(2);
const searches = Number(count);
const pauseMs = Number(pause);
// Each query with the one project title it finds in the fake's catalogue.
const QUERIES = [['sodium', 'Sodium'], ['menu', 'Mod Menu'], ['fabric api', 'Fabric API'], ['filler mod 07', 'Filler Mod 07']];

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-search-bench-'));
fs.writeFileSync(path.join(dataDir, 'launcher-settings.json'), JSON.stringify({
  catalogTarget: 'new', activeProfile: 'default', tipsEnabled: false, tipsSeen: true,
  profiles: [{ id: 'default', name: 'Bench', version: '1.21.11', memory: 4, runtime: 'native' }],
}));
const services = await startServicesFake(launcher);
const driver = await Driver.start(logFile, { ...services.env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
const run = (script, ...args) => driver.run(script, ...args);
const titles = () => run("return [...document.querySelectorAll('#content-grid .catalog-card strong')].map(e => e.textContent)");
try {
  await driver.open(launcher, ['--data-dir', dataDir]);
  await poll('the shell', () => run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
  await driver.click('.nav-button[data-page="mods"]');
  await driver.click('[data-content-type="mod"]');
  await poll('the first page', async () => (await titles()).length === 20);
  const box = await poll('the search box', () => driver.find('#content-search'));
  const times = [];
  for (let i = 0; i < searches; i++) {
    await new Promise((resolve) => setTimeout(resolve, pauseMs));
    const [query, title] = QUERIES[i % QUERIES.length];
    await run("delete document.documentElement.dataset.searchPaintMs; arguments[0].value = ''", { [ELEMENT]: box });
    await driver.call('POST', driver.s(`/element/${box}/value`), { text: query });
    await poll(`the results of "${query}"`, async () => JSON.stringify(await titles()) === JSON.stringify([title]));
    const ms = Number(await poll('the search timing', () => run('return document.documentElement.dataset.searchPaintMs')));
    console.log(`search "${query}": ${ms} ms`);
    times.push(ms);
  }
  times.sort((a, b) => a - b);
  console.log(`search_paint_ms=${times[Math.floor(times.length / 2)]}`);
} finally {
  await driver.end();
  services.stop();
  fs.rmSync(dataDir, { recursive: true, force: true });
}
