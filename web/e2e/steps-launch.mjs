// Window-test steps that start games from the page, against the launch services of
// velmora-services-fake (official, Fabric and Velmora package hosts; the fake game run by the real
// JVM through the instance guard): an account is saved into the data folder while the launcher
// runs, then the "vanilla" instance made by the form, a "fabric" instance made by the form now and
// the Fabric instance the catalogue steps made are each launched from the instances page. The
// launch bar is followed through its stages to "Running" (a screenshot of every stage caught), the
// game's output is found on the game-log page, the game is stopped and the page returns to ready.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createInstanceStep } from './steps-play.mjs';
import { check, poll, withFailureScreenshot } from './webdriver.mjs';

const VERSION = '1.21.11';

// What the launcher needs from the start for these steps: the folder of its vault key
// (LOCALAPPDATA), which the account tool must share, kept inside the data folder.
export function launchEnvironment(dataDir) {
  return { LOCALAPPDATA: path.join(dataDir, 'local-data') };
}

// Makes a settings change and waits until launcher-settings.json has it (`isSaved`). A change
// made while an earlier save is still being answered is dropped by design, and the control shows
// the saved value again; so once no save is outstanding (the file is written before the answer)
// and the file lacks the change, it is made again. The wait is for the save's answer, never for a
// time. `change` must leave an already made change as it is.
export async function saveThrough(d, what, change, isSaved) {
  const outstanding = "return window.__velmora.waiting().some(call => call.cmd === 'save_settings')";
  await change();
  await poll(what, async () => {
    if (await d.run(outstanding)) return false;
    if (isSaved()) return true;
    await change();
    return false;
  });
}

// The game stays beside the launcher: after-launch action "Keep open".
export async function keepGameOpen({ d, savedSettings }) {
  const run = (script, ...args) => d.run(script, ...args);
  await d.click('.nav-button[data-page="settings"]');
  await saveThrough(d, 'after-launch "Keep open" saved', async () => {
    await poll('the after-launch select', () => run("return document.querySelector('[data-select-setting=\"postLaunchAction\"]') !== null"));
    await run(`const s = document.querySelector('[data-select-setting="postLaunchAction"]');
      if (s.value !== 'stay') { s.value = 'stay'; s.dispatchEvent(new Event('change', {bubbles: true})); }`);
  }, () => savedSettings().postLaunchAction === 'stay');
}

// Ends the active instance's game, if one runs, through its stop file; waits until the title bar
// no longer offers the running game's log.
export async function stopActiveGame({ d, dataDir, savedSettings }) {
  const running = () => d.run(`return !document.querySelector('.titlebar [data-action="game-logs"]').hidden`);
  if (!(await running())) return;
  const stop = path.join(dataDir, 'instances', savedSettings().activeProfile, 'stop');
  fs.writeFileSync(stop, '');
  await poll('the game ended', async () => !(await running()));
  fs.rmSync(stop);
}

// Launches the instance from the instances page and follows the launch bar to "Running <version>"
// (a screenshot of every stage it shows), finds the game's output on the game-log page, stops the
// game through its stop file and waits until the instance is ready to launch again. Answers the
// instance folder.
export async function launchAndStop({ d, dataDir, outDir }, profile, kind, label) {
  const run = (script, ...args) => d.run(script, ...args);
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  // Every notice text from the first launch on, as it appears.
  await run(`if (!window.__launchNotices) {
      window.__launchNotices = new Set();
      new MutationObserver(() => document.querySelectorAll('#launcher-notifications p')
        .forEach((p) => window.__launchNotices.add(p.textContent))).observe(document.body, {childList: true, subtree: true, characterData: true});
    }`);
  const notices = async () => run('return [...window.__launchNotices]');
  const instance = path.join(dataDir, 'instances', profile.id);
  const log = () => (fs.existsSync(path.join(instance, 'launcher.log')) ? fs.readFileSync(path.join(instance, 'launcher.log'), 'utf8') : '');
  await d.click('.nav-button[data-page="versions"]');
  // The launch bar's stage messages, recorded as they change.
  await run(`window.__launchStages = [];
    const note = () => {
      const g = document.querySelector('footer.launchbar .launch-group.is-launching');
      const text = g?.querySelector('.launch-status-detail small')?.textContent;
      if (text && window.__launchStages.at(-1) !== text) window.__launchStages.push(text);
    };
    window.__launchObserver?.disconnect();
    window.__launchObserver = new MutationObserver(note);
    window.__launchObserver.observe(document.body, {childList: true, subtree: true, characterData: true});`);
  await d.click(`#version-instances [data-instance-launch="${profile.id}"]`);
  const shots = new Set();
  let seenStarting = false;
  await poll(`${profile.name} running`, async () => {
    const bar = await run(`const g = document.querySelector('footer.launchbar .launch-group');
      return g && [g.dataset.instance, g.classList.contains('is-launching'), g.classList.contains('is-running'),
        g.querySelector('.launch-copy strong').textContent, g.querySelector('.launch-status-detail small').textContent]`);
    if (!bar || bar[0] !== profile.id) return false;
    const [, starting, running, title, detail] = bar;
    if (starting) {
      seenStarting = true;
      // One screenshot per message, whatever counts it carries.
      const message = detail.replace(/[\d,.]+/g, '#');
      if (!shots.has(message)) {
        shots.add(message);
        await screenshot(`launch-${kind}-${shots.size}`);
      }
    } else if (seenStarting && !running) {
      throw new Error(`the launch ended without a game: ${JSON.stringify(await notices())}\n${log()}`);
    }
    return running && title === `Running ${VERSION}`;
  }, 300_000);
  await screenshot(`launch-${kind}-running`);
  const stages = await run('return window.__launchStages');
  console.log(`launch ${kind}: ${stages.join(' › ')}`);
  for (const stage of ['Checking Minecraft session', `Starting ${label}`]) {
    check(stages.includes(stage), `${kind} launch showed no "${stage}": ${JSON.stringify(stages)}`);
  }
  await poll('the started notice', async () => (await notices()).includes(`Started ${label} · ${profile.name}`));

  // The game's output on the game-log page.
  await d.click('.titlebar [data-action="game-logs"]');
  await poll('the game-log page', () => run("return document.querySelector('.window').dataset.page === 'logs'"));
  await poll('the game output', () => run(`return document.querySelector('#log-output').textContent.includes('fake game standard output')
    && [...document.querySelectorAll('#log-instances button')].some(b => b.textContent === arguments[0])`, profile.name));
  await screenshot(`launch-${kind}-log`);

  // Stopped: the page lists no running game and the instance is ready to launch again.
  fs.writeFileSync(path.join(instance, 'stop'), '');
  await poll('the game ended', () => run(`return document.querySelector('#log-status').textContent === 'No running instances. You can still copy the last output.'
    && document.querySelector('.titlebar [data-action="game-logs"]').hidden`));
  fs.rmSync(path.join(instance, 'stop'));
  check(await run("return document.querySelector('#log-output').textContent.includes('fake game standard error')"), 'the game output went away');
  await screenshot(`launch-${kind}-ended`);
  // The notices sit over the page's top right, where the close button is: dismissed first.
  await run("document.querySelectorAll('#launcher-notifications button[aria-label=\"Dismiss notification\"]').forEach(b => b.click())");
  await poll('notices gone', () => run("return document.querySelectorAll('#launcher-notifications .launcher-notice').length === 0"));
  await run(`if (!window.__closeClicks) document.addEventListener('click', (e) => window.__closeClicks.push(
      [e.target.closest('button')?.id ?? e.target.tagName, e.target.isConnected]), {capture: true});
    window.__closeClicks = [];`);
  // The click is seen by the listener above: a click that reached the button (still on the page)
  // leads to the instances page; one lost to a redraw of the button is made again.
  await d.click('#close-game-log');
  await poll('the instances page', async () => {
    if (await run("return document.querySelector('.window').dataset.page === 'versions'")) return true;
    const clicks = await run('return window.__closeClicks');
    if (!clicks.some(([id, connected]) => id === 'close-game-log' && connected)) {
      console.log(`launch ${kind}: the close click did not reach the button: ${JSON.stringify(clicks)}`);
      await run('window.__closeClicks = []');
      await d.click('#close-game-log');
    }
    return false;
  });
  await poll('ready again', () => run(`const g = document.querySelector('footer.launchbar .launch-group');
    return g !== null && g.dataset.instance === arguments[0] && !g.classList.contains('is-running')
      && g.querySelector('.launch-copy strong').textContent === 'Launch ${VERSION}'
      && document.querySelector('#version-instances [data-instance-launch="' + arguments[0] + '"]') !== null`, profile.id));
  return instance;
}

export async function launchSteps(context) {
  const started = Date.now();
  await withFailureScreenshot(context, 'launch', steps);
  console.log(`launch steps: three launches in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

async function steps(context) {
  const { d, launcher, dataDir, outDir, savedSettings, services } = context;
  const run = (script, ...args) => d.run(script, ...args);
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));

  // This release's Fabric bundle names the fake's mod package and two catalogue projects.
  const runtimes = path.join(dataDir, 'runtimes');
  const releases = fs.readdirSync(runtimes).filter((name) => name.startsWith('release-'));
  check(releases.length === 1, `release folders: ${JSON.stringify(releases)}`);
  const bundle = path.join(runtimes, releases[0], 'fabric-support.json');
  fs.writeFileSync(`${bundle}.test`, services.fabricBundle);
  fs.renameSync(`${bundle}.test`, bundle);

  await keepGameOpen({ d, savedSettings });

  // An account saved by another process shows at the launcher's next state poll.
  execFileSync(path.join(path.dirname(launcher), 'velmora-seed-account'), [dataDir],
    { env: { ...process.env, ...launchEnvironment(dataDir) }, stdio: ['ignore', 'inherit', 'inherit'] });
  await d.click('.nav-button[data-page="versions"]');
  await poll('the signed-in launch bar', () => run(`const t = document.querySelector('footer.launchbar .launch-copy strong');
    return t !== null && t.textContent.startsWith('Launch ')`));

  const profiles = () => savedSettings().profiles;
  const vanilla = profiles().find((p) => p.name === 'Made by form');
  check(vanilla?.runtime === 'vanilla' && vanilla.version === VERSION, `no vanilla instance: ${JSON.stringify(profiles())}`);
  await launchAndStop(context, vanilla, 'vanilla', 'Vanilla');

  const fabric = await createInstanceStep(d, screenshot, savedSettings, { runtime: 'fabric', name: 'Fabric by form', version: VERSION });
  const fabricFolder = await launchAndStop(context, fabric, 'fabric', 'Fabric + Velmora Mod');
  for (const file of ['velmora-mod.jar', 'fabric-api-1.0.0.jar', 'sodium-fabric-1.0.0.jar']) {
    check(fs.existsSync(path.join(fabricFolder, 'mods', file)), `${file} missing from the Fabric instance's mods/`);
  }

  const sodium = profiles().find((p) => p.name === 'Sodium');
  check(sodium?.runtime === 'fabric-standalone', `no catalogue instance: ${JSON.stringify(profiles())}`);
  const sodiumFolder = await launchAndStop(context, sodium, 'fabric-standalone', 'Fabric');
  // The catalogue steps updated it to 1.1.0.
  check(fs.existsSync(path.join(sodiumFolder, 'mods', 'sodium-fabric-1.1.0.jar')), 'sodium missing from mods/ after the launch');
}
