// The page comes back after its web process is killed: the launcher loads it again, the new page
// asks the core for its state and starts on Home as at a first start, a running game included.
import fs from 'node:fs';
import path from 'node:path';
import { check, Driver, poll, processesBelow } from './webdriver.mjs';

export const webProcesses = (root) => processesBelow(root, 'WebKitWebProces');

// WebKit ends the WebDriver session of a view whose web process ends; a second driver attaches to
// the same launcher through the inspector address the first one gave it. Answers that driver.
export async function reattach(d, logFile) {
  const [launcher] = processesBelow(d.child.pid, 'velmora-launche');
  check(launcher !== undefined, 'no launcher below the driver');
  const env = fs.readFileSync(`/proc/${launcher}/environ`, 'latin1').split('\0');
  const target = env.find((line) => line.startsWith('WEBKIT_INSPECTOR_SERVER='))?.slice('WEBKIT_INSPECTOR_SERVER='.length);
  check(target, 'the launcher has no inspector address');
  const again = await Driver.start(logFile, {}, target);
  await again.attach();
  return again;
}

export function killWebProcesses(root) {
  const pids = webProcesses(root);
  check(pids.length > 0, 'no web process to end');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return pids;
}

// Kills the page's web process and waits for its successor; answers a driver attached again.
async function killAndReattach(root, current, logFile) {
  const killed = killWebProcesses(root.child.pid);
  await poll('a new web process', () => webProcesses(root.child.pid).some((pid) => !killed.includes(pid)));
  if (current !== root) current.kill();
  return reattach(root, logFile);
}

// `d`: the driver that started the launcher. Answers the driver attached after the reload.
export async function recoverSteps({ d, shoot, logText, attachLog, instanceName }) {
  const run = (script, ...args) => d.run(script, ...args);
  // Away from Home, with a mark only this page has.
  await d.click('.nav-button[data-page="settings"]');
  await poll('the settings page', () => run("return document.querySelector('.window').dataset.page === 'settings'"));
  await run('window.__beforeTheEnd = true');

  const again = await killAndReattach(d, d, attachLog);
  // A fresh page (no mark) that has taken the core's state and shows Home with the active instance.
  await poll('Home on the reloaded page', () => again.run(`return window.__beforeTheEnd === undefined
    && document.querySelector('.window')?.dataset.page === 'home' && !document.querySelector('.startup')
    && document.body.textContent.includes(arguments[0])`, instanceName));
  const page = await again.run('return [location.href, document.title]');
  check(JSON.stringify(page) === JSON.stringify(['velmora://app/index.html', 'Velmora Launcher']), `page is ${JSON.stringify(page)}`);
  await shoot(again, 'recover-home');
  const log = logText();
  check(log.includes("Velmora Launcher: the page's web process crashed."), 'the end of the web process was not logged');
  check(log.includes('Velmora Launcher: loading the page again (1 of 3 within a minute).'), 'the reload was not logged');

  // The reloaded page works: its calls are answered.
  await again.click('.nav-button[data-page="versions"]');
  await poll('the versions page after the reload', () => again.run("return document.querySelector('.window').dataset.page === 'versions'"));
  return again;
}

// A game started from the page keeps running in the core while the page is gone; the reloaded
// page shows it running from the core's state, and the game still ends through the launcher.
// `root` started the launcher, `d` is attached now. Answers the driver attached at the end.
export async function runningGameSteps({ root, d, shoot, attachLog, dataDir, instance, version }) {
  const launchBar = `const g = document.querySelector('footer.launchbar .launch-group');
    return g !== null && g.dataset.instance === arguments[0] && g.classList.contains('is-running')
      && g.querySelector('.launch-copy strong').textContent === arguments[1]
      && !document.querySelector('.titlebar [data-action="game-logs"]').hidden`;
  await d.click('.nav-button[data-page="versions"]');
  await d.click(`#version-instances [data-instance-launch="${instance}"]`);
  await poll('the game running', () => d.run(launchBar, instance, `Running ${version}`), 300_000);
  await d.run('window.__beforeTheEnd = true');

  const again = await killAndReattach(root, d, attachLog);
  await poll('the running game on the reloaded page', () => again.run(`if (window.__beforeTheEnd !== undefined) return false;
    ${launchBar}`, instance, `Running ${version}`));
  await shoot(again, 'recover-running-game');

  fs.writeFileSync(path.join(dataDir, 'instances', instance, 'stop'), '');
  await poll('the game ended', () => again.run(`return document.querySelector('.titlebar [data-action="game-logs"]').hidden
    && !document.querySelector('footer.launchbar .launch-group').classList.contains('is-running')`));
  fs.rmSync(path.join(dataDir, 'instances', instance, 'stop'));
  return again;
}
