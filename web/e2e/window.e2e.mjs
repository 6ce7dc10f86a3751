// The real launcher window under Xvfb, driven through WebKitWebDriver:
//   node window.e2e.mjs <launcher executable> <output folder>
// Starts the launcher on a fresh data folder whose active instance has a hostile name, with a crash
// record whose message is markup; checks start-up through the splash, that both show as text,
// that out of the foreground the page runs no animation and asks for no frame,
// navigation across all ten pages and back through the history, the instances page in both views
// with an instance renamed through its form and another removed, settings saved by switch, theme
// button and a select worked by keyboard (found in launcher-settings.json), the font switch giving
// the body text each face (both pictured), German and back, the
// tips modal keeping focus and closing on Escape, a notice for a command's error; saves a
// screenshot of every page and step to the output folder. The driver, the launcher and
// its web processes run in their own process group, killed at the end and on a time-out.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { catalogueSteps } from './steps-catalogue.mjs';
import { startServicesFake } from './services-fake.mjs';
import { keepGameOpen, launchEnvironment, launchSteps, saveThrough, stopActiveGame } from './steps-launch.mjs';
import { createInstanceStep, openInstanceMenu, titleBarSteps } from './steps-play.mjs';
import { modpackSteps } from './steps-modpack.mjs';
import { signInSteps } from './steps-sign-in.mjs';
import { check, KEYS, poll, runCheck } from './webdriver.mjs';
import { fileDropSteps } from './steps-drop.mjs';
import { outOfForegroundSteps } from './steps-idle.mjs';
import { importExportSteps } from './steps-import.mjs';
import { locateSteps } from './steps-locate.mjs';
import { soundSteps } from './steps-sounds.mjs';
import { mediaSteps, openerEnvironment } from './steps-media.mjs';
import { musicRetrySteps } from './steps-music-retry.mjs';
import { minecraftFailureSteps, signedInSkinSteps } from './steps-skins.mjs';
import { updateSteps } from './steps-update.mjs';
import { lockerCosmeticsSteps } from './steps-locker-cosmetics.mjs';
import { shopSteps } from './steps-shop.mjs';
import { arcadePracticeSteps, arcadeVerifiedSteps } from './steps-arcade.mjs';
import { socialSteps } from './steps-social.mjs';

const [launcher, outDir] = process.argv.slice(2);
if (!launcher || !outDir) {
  console.error('usage: window.e2e.mjs <launcher> <output folder>');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
const HOSTILE_NAME = '<img src=x onerror=f()>';
const HOSTILE_CRASH = '<img src=x onerror=window.hacked=1>';

function settingsFile() {
  return {
    theme: 'classic', background: 'classic', motion: true, hoverFade: true, cosmeticAnimation: true, sounds: true,
    playerMotion: true, showFriends: true, backgroundDim: 25, soundVolume: 25, gameWidth: 1280, gameHeight: 800,
    gameFullscreen: false, postLaunchAction: 'hide', closeToTray: false, startWithSystem: false, hardwareAcceleration: true,
    allowMultipleInstances: false, anonymousStatistics: false, automaticUpdates: false, releaseChannel: 'stable',
    concurrentDownloads: 5, smoothScroll: true, cosmeticsOnHome: true, backgroundAuto: true, backgroundInterval: 20,
    backgroundMode: 'animated', skyTime: 'auto', skySpeed: 20, skyParallax: true, skyBirds: true, tipsEnabled: true,
    tipsSeen: false, musicTrack: 'astral_voyage', menuMusic: true, musicVolume: 5, fancyFont: true, pixelCorners: true,
    sidebarAutoCollapse: false, musicOffline: true, musicAutoUpdate: true, language: 'en', catalogTarget: 'new',
    activeProfile: 'default',
    profiles: [
      { id: 'default', name: HOSTILE_NAME, version: '1.21.11', memory: 5, runtime: 'native' },
      { id: 'second', name: 'Second world', version: '1.21.11', memory: 4, runtime: 'vanilla' },
    ],
  };
}

async function main(startDriver) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-e2e-'));
  fs.writeFileSync(path.join(dataDir, 'launcher-settings.json'), JSON.stringify(settingsFile(), null, 2));
  const services = await startServicesFake(launcher);
  const opener = openerEnvironment(dataDir);
  const d = await startDriver(path.join(outDir, 'webdriver.log'), {
    ...services.env,
    ...launchEnvironment(dataDir),
    ...opener.env,
    VELMORA_TEST_CRASH_MESSAGE: HOSTILE_CRASH,
    // Under Xvfb, Mesa's software rasteriser crashes now and then inside WebKit's GPU painting
    // threads (SkiaGPUWorker in swrast_dri.so), which ends the session; the test paints on the CPU.
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':'),
  });
  const run = (script, ...args) => d.run(script, ...args);
  const runAsync = (script, ...args) => d.runAsync(script, ...args);
  const click = (selector) => d.click(selector);
  const keys = (text) => d.keys(text);
  const find = (selector) => d.find(selector);
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  try {
    await d.open(launcher, ['--data-dir', dataDir]);

    // Start-up: the splash gives way to the shell.
    await poll('the shell', () => run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
    const page = await run('return [innerWidth, innerHeight, location.href, document.title, document.documentElement.dataset.theme]');
    check(JSON.stringify(page) === JSON.stringify([1340, 760, 'velmora://app/index.html', 'Velmora Launcher', 'classic']),
      `page is ${JSON.stringify(page)}`);

    // Outside text stays text: the instance name and the crash message.
    const crashText = `${HOSTILE_NAME} crashed (exit 1). ${HOSTILE_CRASH}`;
    await poll('the crash notice', () => run(
      "return [...document.querySelectorAll('#launcher-notifications p')].some(p => p.textContent === arguments[0])", crashText));
    const injected = await run("return [document.querySelectorAll('img[src=\"x\"]').length, window.hacked === undefined]");
    check(injected[0] === 0 && injected[1], `markup from outside text became elements: ${JSON.stringify(injected)}`);
    await screenshot('home');
    await outOfForegroundSteps(d, launcher);
    await titleBarSteps(d, screenshot);
    await arcadePracticeSteps(d, screenshot);
    await updateSteps(d, services, screenshot);

    // The page's policy refuses pictures from hosts it does not list.
    const blocked = await runAsync(`const done = arguments[0];
      document.addEventListener('securitypolicyviolation', e => done(e.violatedDirective), {once: true});
      const img = new Image(); img.src = 'https://pictures.example.invalid/x.png';
      setTimeout(() => done('not blocked'), 120000);`);
    check(blocked === 'img-src', `outside picture: ${blocked}`);

    // Every page of the sidebar, then friends and logs through history entries.
    const order = ['versions', 'mods', 'servers', 'news', 'locker', 'shop', 'settings'];
    const timings = [];
    for (const id of order) {
      await click(`.nav-button[data-page="${id}"]`);
      await poll(`page ${id}`, () => run(`return document.querySelector('.window').dataset.page === '${id}'
        && document.querySelector('.nav-button.selected')?.dataset.page === '${id}'`));
      timings.push(Number(await run('return document.documentElement.dataset.lastNavMs')));
      await screenshot(`page-${id}`);
    }

    // Back through the history: the side button first, then the browser's back.
    await run("const e = new MouseEvent('mouseup', {button: 3, bubbles: true}); document.body.dispatchEvent(e);");
    await poll('back to shop', () => run("return document.querySelector('.window').dataset.page === 'shop'"));
    for (const id of ['locker', 'news', 'servers', 'mods', 'versions', 'home']) {
      await run('history.back()');
      await poll(`back to ${id}`, () => run(`return document.querySelector('.window').dataset.page === '${id}'`));
    }
    const cachedOnReturn = await run("return document.querySelector('.page-body').id");
    check(cachedOnReturn === 'content', 'page body missing after history');

    const savedSettings = () => JSON.parse(fs.readFileSync(path.join(dataDir, 'launcher-settings.json'), 'utf8'));

    // The instances page: names as text in both views, an instance renamed and another removed.
    await click('.nav-button[data-page="versions"]');
    await poll('instance tiles', () => run("return document.querySelectorAll('#versions-host [data-instance-tile]').length > 0"));
    const tileNames = () => run("return [...document.querySelectorAll('#versions-host :not([hidden]) > [data-instance-tile] strong')].map(e => e.textContent)");
    await click('[data-instance-mode="expert"]');
    await poll('the expert list', () => run("return document.querySelector('#versions-host').dataset.instanceMode === 'expert'"));
    const expertNames = await tileNames();
    check(expertNames.includes(HOSTILE_NAME) && expertNames.includes('Second world'), `expert list shows ${JSON.stringify(expertNames)}`);
    check((await run("return document.querySelectorAll('img[src=\"x\"]').length")) === 0, 'an instance name became markup');
    await screenshot('instances-expert');
    await openInstanceMenu(d, '#expert-instance-list [data-instance-menu="second"]');
    await click('.instance-action-menu:not([inert]) [data-instance-action="edit"]');
    await poll('the instance form', () => find('#profile-name'));
    check(await run("return document.querySelector('#profile-runtime').disabled && document.querySelector('#profile-version').readOnly"),
      'version and runtime are editable');
    await d.type('#profile-name', 'Renamed world');
    await screenshot('instance-form');
    await click('[data-test="profile-save"]');
    await poll('the renamed instance', () => savedSettings().profiles.some((p) => p.name === 'Renamed world'));
    await click('[data-instance-mode="easy"]');
    await poll('the easy view', () => run("return document.querySelector('#versions-host').dataset.instanceMode === 'easy'"));
    const easyNames = await tileNames();
    check(easyNames.includes('Renamed world') && easyNames.includes(HOSTILE_NAME), `easy view shows ${JSON.stringify(easyNames)}`);
    await screenshot('instances-easy');
    await openInstanceMenu(d, '#version-instances [data-instance-menu="default"]');
    check(await run("return document.querySelector('.instance-action-menu:not([inert]) [data-instance-action=\"remove\"]').disabled"),
      'the active instance can be removed');
    await keys(KEYS.escape);
    await openInstanceMenu(d, '#version-instances [data-instance-menu="second"]');
    await click('.instance-action-menu:not([inert]) [data-instance-action="remove"]');
    await poll('the remove dialog', () => run("return document.querySelector('.instance-remove-dialog') !== null"));
    await screenshot('instance-remove');
    await click('[data-test="remove-confirm"]');
    await poll('the instance removed', async () => savedSettings().profiles.length === 1
      && (await run("return !document.querySelector('[data-instance-tile=\"second\"]')")));
    await createInstanceStep(d, screenshot, savedSettings, { runtime: 'vanilla', name: 'Made by form', version: '1.21.11' });

    // Settings: a switch, the theme buttons and a select by keyboard, each saved at once.
    await click('.nav-button[data-page="settings"]');
    await saveThrough(d, 'full screen saved', async () => {
      if (await run("return document.querySelector('[data-toggle=\"gameFullscreen\"]').getAttribute('aria-checked') !== 'true'")) {
        await click('[data-toggle="gameFullscreen"]');
      }
    }, () => savedSettings().gameFullscreen === true);
    const trigger = await poll('after-launch select', () => run(
      "return document.querySelector('[data-select-setting=\"postLaunchAction\"]').nextElementSibling?.matches('.bedrock-select-trigger')"));
    check(trigger, 'the after-launch select has no custom trigger');
    // A settings refresh may re-render the section between the focus and the key, replacing the
    // trigger, and a key that arrives while the select cannot open (a save still answered) opens
    // nothing. The driver answers a key once the page has handled it, so while the list is not
    // open the trigger is focused and sent the key again.
    const triggerScript = "const t = document.querySelector('[data-select-setting=\"postLaunchAction\"]').nextElementSibling;";
    const activeOption = `${triggerScript} return t.getAttribute('aria-activedescendant')`;
    // This select's own list, open and not closing (another list still closing is no answer).
    const listOpen = () => run(`${triggerScript}
      return t.getAttribute('aria-expanded') === 'true' && document.getElementById(t.getAttribute('aria-controls')) !== null`);
    const chooseSecondOption = async () => {
      const first = await poll('the after-launch list', async () => {
        if (!(await listOpen())) {
          await run(`${triggerScript} t.focus()`);
          await keys(KEYS.enter);
          return false;
        }
        const active = await run(activeOption);
        // What was seen last goes into the message if the wait gives up.
        if (!active) throw new Error('(list shown, no option marked)');
        return active;
      });
      await keys(KEYS.down);
      await poll('the next option', async () => (await run(activeOption)) !== first);
      await keys(KEYS.enter);
    };
    await saveThrough(d, 'after-launch saved', chooseSecondOption, () => savedSettings().postLaunchAction === 'close');
    // Opened again while its list is still closing, a select is the open one again: it says so and
    // its list takes the pointer (in one script, so the close is still running at the second open).
    check(await run(`${triggerScript} t.focus();
      const key = (k) => t.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
      key('Enter'); key('Escape'); key('Enter');
      const list = document.getElementById(t.getAttribute('aria-controls'));
      const open = t.getAttribute('aria-expanded') === 'true' && list !== null && !list.inert;
      key('Escape');
      return open;`), 'a select opened again while its list was closing does not say it is open');
    // The notices sit over the top of the section; the theme buttons are clicked once they are gone.
    await poll('notices gone', () => run("return document.querySelectorAll('#launcher-notifications .launcher-notice').length === 0"));
    await saveThrough(d, 'dark theme saved', () => click('[data-theme-choice="dark"]'), () => savedSettings().theme === 'dark');
    await poll('dark theme shown', () => run("return document.documentElement.dataset.theme === 'dark'"));
    const build = await run("return document.querySelector('#settings-storage .muted').textContent");
    check(/^\d+\.\d+\.\d+$/.test(build) && build !== '1.0.0', `build shows ${build}`);
    await screenshot('page-settings-dark');

    // The font switch: the fancy font's own face, then the pixel face, each the body's first
    // family and loaded (not a fallback drawn in its place); both are pictured, then fancy again.
    const fontSwitch = '[data-toggle="fancyFont"]';
    const chooseFont = async (fancy) => {
      await saveThrough(d, `fancy font ${fancy ? 'on' : 'off'} saved`, async () => {
        if (await run(`return document.querySelector('${fontSwitch}').getAttribute('aria-checked') !== '${fancy}'`)) await click(fontSwitch);
      }, () => savedSettings().fancyFont === fancy);
    };
    const bodyFonts = {};
    for (const [fancy, name, face] of [[true, 'fancy', 'VelmoraIngame'], [false, 'minecraft', 'VelmoraPixel']]) {
      await chooseFont(fancy);
      await poll(`body text in ${face}`, () => runAsync(`const done = arguments[0];
        const first = getComputedStyle(document.body).fontFamily.split(',')[0].replace(/["']/g, '').trim();
        if (document.documentElement.dataset.font !== '${name}' || first !== '${face}') { done(false); return; }
        document.fonts.load('12px ${face}').then(faces => done(faces.length > 0 && faces.every(f => f.status === 'loaded')), () => done(false));`));
      bodyFonts[name] = await run('return getComputedStyle(document.body).fontFamily');
      await run(`document.querySelector('${fontSwitch}').scrollIntoView({block: 'center'})`);
      await screenshot(`page-settings-font-${name}`);
    }
    check(bodyFonts.fancy !== bodyFonts.minecraft, `both font settings give the body ${bodyFonts.fancy}`);
    await chooseFont(true);

    // German and back: every English text returns.
    const english = await run("return document.querySelector('.window').innerText");
    const chooseLanguage = (value) => run(`const s = document.querySelector('[data-select-setting="language"]');
      s.value = '${value}'; s.dispatchEvent(new Event('change', {bubbles: true}));`);
    await poll('the language select', () => run("return document.querySelector('[data-select-setting=\"language\"]') !== null"));
    await chooseLanguage('de');
    await poll('German texts', () => run("return document.querySelector('.nav-button[data-page=\"settings\"] span').textContent === 'Einstellungen'"));
    check(savedSettings().language === 'de', 'language not saved');
    await screenshot('page-settings-german');
    await click('.nav-button[data-page="versions"]');
    const germanTiles = await poll('instance tiles in German', async () => {
      const names = await tileNames();
      return names.length > 0 && names;
    });
    check(germanTiles.includes(HOSTILE_NAME), `instance name changed in German: ${JSON.stringify(germanTiles)}`);
    await screenshot('instances-german');
    await click('.nav-button[data-page="settings"]');
    await poll('the language select', () => run("return document.querySelector('[data-select-setting=\"language\"]') !== null"));
    await chooseLanguage('en');
    await poll('English again', () => run("return document.documentElement.lang === 'en'"));
    let back = '';
    await poll('every English text back', async () => (back = await run("return document.querySelector('.window').innerText")) === english)
      .catch((error) => check(false, `English texts differ after German: ${back} (${error.message})`));

    await click('.nav-button[data-page="home"]');
    await screenshot('home-dark');

    // The tips modal keeps focus inside and closes on Escape.
    await click('[data-action="tips"]');
    await poll('the modal', () => run("return document.querySelector('.modal') !== null && document.querySelector('.modal').contains(document.activeElement)"));
    await screenshot('tips-modal');
    for (let i = 0; i < 9; i++) {
      await keys(KEYS.tab);
      check(await run("return document.querySelector('.modal').contains(document.activeElement)"), `focus left the modal after ${i + 1} tabs`);
    }
    const outsideInert = await run("return document.querySelector('.sidebar').inert");
    check(outsideInert, 'sidebar is not inert while the modal is open');
    await keys(KEYS.escape);
    await poll('the modal closed', () => run("return document.querySelector('.modal-backdrop') === null"));
    await poll('the sidebar usable again', async () => !(await run("return document.querySelector('.sidebar').inert")));

    // Friends and game logs have no sidebar entry: they are reached through history entries.
    await click('.nav-button[data-page="settings"]');
    for (const id of ['friends', 'logs']) {
      await run(`history.pushState({page: '${id}', index: 50}, ''); history.pushState({page: 'settings', index: 51}, ''); history.back();`);
      await poll(`page ${id}`, () => run(`return document.querySelector('.window').dataset.page === '${id}'`));
      await screenshot(`page-${id}`);
      await run('history.forward()');
      await poll('back on settings', () => run("return document.querySelector('.window').dataset.page === 'settings'"));
    }
    // Signed out until here. The launch button's sign-in asks for a launch of the active instance,
    // whose game stays beside the launcher and is ended before the catalogue steps.
    await keepGameOpen({ d, savedSettings });
    await signInSteps(d, screenshot, services.env);
    await signedInSkinSteps({ d, dataDir, screenshot, importName: 'Notch_Test', stopGame: () => stopActiveGame({ d, dataDir, savedSettings }) });
    await minecraftFailureSteps({ d, dataDir, screenshot, services });
    await lockerCosmeticsSteps({ d, services, screenshot });
    await shopSteps({ d, services, screenshot });
    await socialSteps({ d, services, screenshot });
    await arcadeVerifiedSteps({ d, services, screenshot });
    await catalogueSteps({ d, dataDir, outDir, savedSettings, services });
    await launchSteps({ d, launcher, dataDir, outDir, savedSettings, services });
    await modpackSteps({ d, dataDir, outDir, savedSettings });
    await importExportSteps({ d, dataDir, outDir, savedSettings, launcher });
    await locateSteps({ d, dataDir, outDir, savedSettings, launcher });
    await fileDropSteps(d, launcher, screenshot);
    await soundSteps(d, launcher);
    await mediaSteps({ d, screenshot, savedSettings, opened: opener.opened });
    await musicRetrySteps({ d, screenshot, savedSettings });
    const rendered = await run('return Number(document.documentElement.dataset.shellRenderedMs)');
    timings.sort((a, b) => a - b);
    console.log(`window e2e: shell rendered ${rendered} ms after the page started; page switch median ${timings[Math.floor(timings.length / 2)]} ms`);
  } finally {
    await d.end();
    services.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

runCheck('window e2e', 1_200_000, main);
