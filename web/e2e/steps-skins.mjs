// Window-test steps of the 3D player and the Locker's skins and capes tabs. The checks of a picked
// file run in the page before anything is sent, so they run with or without the core.
import fs from 'node:fs';
import path from 'node:path';
import { check, KEYS, poll } from './webdriver.mjs';

// Puts a file made in the page into the skin file field: `kind` is "png" (a real PNG of the
// given size drawn on a canvas), "jpeg" (JPEG bytes named .png) or "large" (2 MiB + 1 byte).
export async function pickSkinFile(d, kind, { width = 64, height = 64, name = 'skin.png' } = {}) {
  await d.runAsync(`const [kind, width, height, name, done] = arguments;
    const input = document.getElementById('skin-file');
    const put = (blob) => {
      const files = new DataTransfer();
      files.items.add(new File([blob], name, { type: 'image/png' }));
      input.files = files.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      done(true);
    };
    if (kind === 'large') {
      const bytes = new Uint8Array(2 * 1024 * 1024 + 1);
      bytes.set([137, 80, 78, 71, 13, 10, 26, 10]);
      put(new Blob([bytes]));
    } else {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const g = canvas.getContext('2d');
      g.fillStyle = '#3a8f5c';
      g.fillRect(0, 0, width, height);
      g.fillStyle = '#f2c091';
      g.fillRect(8, 8, 8, 8);
      canvas.toBlob(put, kind === 'jpeg' ? 'image/jpeg' : 'image/png');
    }`, kind, width, height, name);
}

export const skinStatus = (d) => d.run("return document.getElementById('skin-status')?.textContent ?? null");
export const capeStatus = (d) => d.run("return document.getElementById('minecraft-cape-status')?.textContent ?? null");

// The player preview's canvas: a WebGL canvas of some size, marked so a later step can tell
// whether the same canvas (and with it the same WebGL context) is shown again.
export async function markPreviewCanvas(d) {
  return poll('the player preview', () => d.run(`const c = document.getElementById('player-canvas');
    if (!c || c.width < 2 || c.height < 2) return null;
    c.dataset.previewMark ??= String(Math.random());
    return c.dataset.previewMark;`));
}

// The refusals of picked files and a 64 × 32 skin taken as a "Classic" skin that cannot be "Slim".
export async function skinFileSteps(d, screenshot) {
  const refusals = [
    ['large', {}, 'Choose a PNG skin under 2 MB.'],
    ['jpeg', {}, 'Choose a PNG skin.'],
    ['png', { height: 48 }, 'Skin size must be 64 × 64 or 64 × 32 pixels.'],
  ];
  for (const [kind, size, text] of refusals) {
    await pickSkinFile(d, kind, size);
    await poll(`the refusal "${text}"`, async () => (await skinStatus(d)) === text);
    check(await d.run("return document.getElementById('skin-edit').hidden"), `a refused ${kind} file was selected`);
  }
  await screenshot('locker-skin-refused');
  await pickSkinFile(d, 'png', { height: 32, name: '<img src=x onerror=f()>.PNG' });
  await poll('the picked skin', () => d.run("return document.getElementById('skin-edit').hidden === false"));
  await poll('Slim disabled for a 64 × 32 skin', () => d.run(`return document.querySelector('[data-skin-model="slim"]').disabled
    && document.querySelector('[data-skin-model="classic"]').getAttribute('aria-pressed') === 'true'`));
  const picked = await d.run(`return [document.getElementById('skin-name').value,
    document.querySelector('.cosmetic-selection h3').textContent, window.hacked === undefined]`);
  check(picked[0] === '<img src=x onerror=f()>' && picked[1] === picked[0] && picked[2],
    `picked skin: ${JSON.stringify(picked)}`);
  await screenshot('locker-skin-picked');
}

// Home's player, then the Locker's tabs in the browser preview (no core): the same canvas moves
// between the pages, the file checks run, and the tabs say where their data lives.
export async function skinsPreviewSteps(d, screenshot) {
  await d.click('.nav-button[data-page="home"]');
  const mark = await markPreviewCanvas(d);
  await d.click('.nav-button[data-page="locker"]');
  check((await markPreviewCanvas(d)) === mark, 'the Locker made a new player canvas');
  await poll('the cosmetics status', () => d.run(
    "return document.getElementById('locker-status')?.textContent === 'Sign in to view your cosmetics.'"));
  await d.click('[data-locker-tab="skins"]');
  await poll('the skins tab', async () => (await skinStatus(d)) === 'The skin library is available in the desktop launcher.');
  await screenshot('locker-skins');
  await skinFileSteps(d, screenshot);
  check(await d.run("return document.getElementById('equip-cosmetic').disabled"), 'Apply skin enabled while signed out');
  await d.click('[data-locker-tab="minecraft-capes"]');
  await poll('the capes tab', async () => (await capeStatus(d)) === 'Sign in to view your Minecraft capes.');
  await screenshot('locker-capes');
  await d.click('.nav-button[data-page="home"]');
  check((await markPreviewCanvas(d)) === mark, 'Home made a new player canvas');
}

const files = (folder) => (fs.existsSync(folder) ? fs.readdirSync(folder).sort() : []);
const saved = (folder) => JSON.parse(fs.readFileSync(path.join(folder, 'library.json'), 'utf8'));

// Signed in against the services fake: Home shows the account's skin, the account popover its
// heads; the Locker keeps the same canvas; "Apply skin" waits for the running game (`stopGame`
// ends it) and comes back without leaving the page; a 64 × 32 file is saved under a new name, a
// player's skin imported, a library skin applied and removed; a cape equipped and the worn one
// taken off.
export async function signedInSkinSteps({ d, dataDir, screenshot, importName, stopGame }) {
  await d.click('.nav-button[data-page="home"]');
  await poll('the account skin on Home', () => d.run("return document.getElementById('player-canvas')?.dataset.skin === 'shown'"));
  await screenshot('home-skin');
  await d.click('.titlebar [data-action="account"]');
  await poll('the account heads', () => d.run("return document.querySelector('.saved-account canvas.player-head[data-head]') !== null"));
  await screenshot('account-heads');
  await d.keys(KEYS.escape);

  const mark = await markPreviewCanvas(d);
  await d.click('.nav-button[data-page="locker"]');
  check((await markPreviewCanvas(d)) === mark, 'the Locker made a new player canvas');
  await d.click('[data-locker-tab="skins"]');
  await poll('the skin library', async () => (await skinStatus(d)) === '');
  const skins = path.join(dataDir, 'skins');
  const before = files(skins);
  await skinFileSteps(d, screenshot);
  check(JSON.stringify(files(skins)) === JSON.stringify(before), `skins/ changed by refused files: ${files(skins)}`);
  const apply = () => d.run(`const b = document.getElementById('equip-cosmetic'); return [b.textContent, b.disabled]`);
  check(JSON.stringify(await apply()) === '["Apply skin",true]', `while a game runs: ${JSON.stringify(await apply())}`);
  await screenshot('locker-skin-game-running');
  await stopGame();
  await poll('Apply skin after the game', async () => JSON.stringify(await apply()) === '["Apply skin",false]');

  await d.type('#skin-name', 'Tester <b>skin</b>');
  await d.click('#save-skin');
  await poll('the saved skin', async () => (await skinStatus(d)) === 'Saved to My skins.');
  const entry = saved(skins).find((e) => e.name === 'Tester <b>skin</b>');
  check(entry?.variant === 'classic', `library.json: ${JSON.stringify(saved(skins))}`);
  check(files(skins).some((f) => f.endsWith('.png')), `no picture in skins/: ${files(skins)}`);
  await poll('the saved card', () => d.run(`return [...document.querySelectorAll('.skin-card strong')]
    .some((s) => s.textContent === 'Tester <b>skin</b>')`));
  await screenshot('locker-skin-saved');

  await d.click('[data-skin-section="discover"]');
  await d.type('#skin-player-name', importName);
  await d.click('#skin-import');
  await poll('the imported skin', async () => (await skinStatus(d)) === 'Added to My skins.');
  check(saved(skins).length === 2, `library after the import: ${JSON.stringify(saved(skins))}`);

  await d.click(`.skin-card[data-skin="${entry.id}"]`);
  await poll('Apply skin', () => d.run(`const b = document.getElementById('equip-cosmetic');
    return b.textContent === 'Apply skin' && !b.disabled`));
  await d.click('#equip-cosmetic');
  await poll('the applied skin', () => d.run(
    "return [...document.querySelectorAll('#launcher-notifications p')].some((p) => p.textContent === 'Skin saved.')"));
  await d.click('[data-locker-tab="skins"]');
  await d.click(`.skin-card[data-skin="${entry.id}"]`);
  await d.click('#remove-skin');
  await poll('the removed skin', async () => (await skinStatus(d)) === 'Removed from the library.');
  check(!saved(skins).some((e) => e.id === entry.id), 'the removed skin stayed in library.json');
  check(!files(skins).includes(`${entry.id}.png`), 'the removed skin left its picture');

  await d.click('[data-locker-tab="minecraft-capes"]');
  await poll('the capes', () => d.run("return document.querySelectorAll('.cape-card').length >= 2"));
  await screenshot('locker-capes-signed-in');
  const other = await d.run("return [...document.querySelectorAll('.cape-card')].find((c) => c.querySelector('small').textContent === 'Owned').dataset.cape");
  await d.click(`.cape-card[data-cape="${other}"]`);
  await poll('Equip cape', () => d.run("return document.getElementById('equip-cosmetic').textContent === 'Equip cape'"));
  await d.click('#equip-cosmetic');
  await poll('the equipped cape', () => d.run(`return document.getElementById('minecraft-cape-status').textContent === 'Cape saved.'
    && document.querySelector('.cape-card[data-cape="' + arguments[0] + '"] small').textContent === 'Equipped'`, other));
  await poll('Remove cape', () => d.run("return document.getElementById('equip-cosmetic').textContent === 'Remove cape'"));
  await d.click('#equip-cosmetic');
  await poll('the cape taken off', () => d.run(`return document.getElementById('minecraft-cape-status').textContent === 'Cape saved.'
    && ![...document.querySelectorAll('.cape-card small')].some((s) => s.textContent === 'Equipped')`));
  await screenshot('locker-capes-removed');
}

// Every file of `folder` with its bytes (base64), to tell whether anything in it changed.
const contents = (folder) => JSON.stringify(files(folder).map((name) => [name, fs.readFileSync(path.join(folder, name)).toString('base64')]));

// After signedInSkinSteps, against the services fake's control lines: a cape change that the
// Minecraft services take but answer with an error reloads the list, which shows the new cape
// worn and the old one not; with the Minecraft services down, the capes tab and the skins tab's
// import and apply each show their text and skins/ stays byte-identical.
export async function minecraftFailureSteps({ d, dataDir, screenshot, services }) {
  const worn = () => d.run("return [...document.querySelectorAll('.cape-card')].filter((c) => c.querySelector('small').textContent === 'Equipped').map((c) => c.dataset.cape)");
  const capeIds = await d.run("return [...document.querySelectorAll('.cape-card')].map((c) => c.dataset.cape)");
  check(capeIds.length >= 2, `capes shown: ${JSON.stringify(capeIds)}`);
  const [first, second] = capeIds;
  await d.click(`.cape-card[data-cape="${first}"]`);
  await poll('Equip cape', () => d.run("return document.getElementById('equip-cosmetic').textContent === 'Equip cape'"));
  await d.click('#equip-cosmetic');
  await poll('the first cape worn', async () => (await capeStatus(d)) === 'Cape saved.' && JSON.stringify(await worn()) === JSON.stringify([first]));

  check((await services.control('capes fail')) === 'cape changes fail', 'the fake did not take "capes fail"');
  await d.click(`.cape-card[data-cape="${second}"]`);
  await poll('Equip cape', () => d.run("return document.getElementById('equip-cosmetic').textContent === 'Equip cape'"));
  await d.click('#equip-cosmetic');
  await poll('the list read again after the failed change', async () =>
    (await capeStatus(d)) === 'Minecraft cape change failed (HTTP 500).' && JSON.stringify(await worn()) === JSON.stringify([second]), 20_000);
  await screenshot('locker-cape-change-failed');
  check((await services.control('capes work')) === 'cape changes work', 'the fake did not take "capes work"');

  const skins = path.join(dataDir, 'skins');
  const before = contents(skins);
  check((await services.control('minecraft down')) === 'Minecraft services down', 'the fake did not take "minecraft down"');
  try {
    await d.click(`.cape-card[data-cape="${first}"]`);
    await d.click('#equip-cosmetic');
    await poll('the capes tab without the services', async () => (await capeStatus(d)) === 'Minecraft capes are unavailable.');
    await screenshot('locker-capes-services-down');

    await d.click('[data-locker-tab="skins"]');
    await d.click('[data-skin-section="discover"]');
    await d.type('#skin-player-name', 'Notch_Test');
    await d.click('#skin-import');
    await poll('the import without the services', async () => (await skinStatus(d)) === 'Minecraft profile lookup is unavailable.');
    await screenshot('locker-import-services-down');
    await d.click('[data-skin-section="library"]');
    await d.click('.skin-card');
    await poll('Apply skin', () => d.run(`const b = document.getElementById('equip-cosmetic');
      return b.textContent === 'Apply skin' && !b.disabled`));
    await d.click('#equip-cosmetic');
    await poll('the apply without the services', async () => (await skinStatus(d)) === 'Minecraft skin service unavailable.');
    await screenshot('locker-apply-services-down');
    check(contents(skins) === before, `skins/ changed while the Minecraft services were down: ${files(skins)}`);
  } finally {
    await services.control('minecraft up');
  }
}
