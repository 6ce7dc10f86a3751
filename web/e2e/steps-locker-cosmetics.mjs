// Window-test steps of the Locker's Cosmetics tab and the look on Home, signed in against the
// services fake: owned cosmetics with thumbnails, equip and unequip, aura chroma, an emote that is
// only previewed, the service going down (the Skins tab still works) and coming back, and a look
// changed at the service showing on Home within one refresh.
import { check, poll } from './webdriver.mjs';

const text = (d, selector) => d.run(`return document.querySelector(${JSON.stringify(selector)})?.textContent?.trim() ?? null`);
export const wornOnPreview = (d) => d.run("return document.getElementById('player-canvas')?.dataset.cosmetics ?? null");

async function openLocker(d) {
  await d.click('[data-page="locker"]');
  await poll('the Locker', () => d.run("return document.querySelector('.locker-page') !== null"));
  await d.click('[data-locker-tab="cosmetics"]');
}

async function selectCard(d, id) {
  await d.click(`.cosmetic-card[data-cosmetic="${id}"]`);
  await poll(`${id} selected`, () => d.run(`return document.querySelector('.cosmetic-card[data-cosmetic="${id}"]')?.classList.contains('selected')`));
}

const cardNote = (d, id) => text(d, `.cosmetic-card[data-cosmetic="${id}"] small`);

export async function lockerCosmeticsSteps({ d, services, screenshot }) {
  await openLocker(d);
  await poll('the owned cosmetics', () => d.run("return document.querySelectorAll('.cosmetic-card').length >= 4"));
  const ids = await d.run("return [...document.querySelectorAll('.cosmetic-card')].map((c) => c.dataset.cosmetic)");
  for (const id of ['cape:aurora', 'wing:feather', 'aura:glow', 'emote:wave']) check(ids.includes(id), `${id} is not in the Locker (${ids})`);
  check(!ids.includes('cape:ember'), 'an item that is not owned is listed');
  // Every card gets a picture: a packaged preview drawn on a canvas, or the built-in aura's badge.
  await poll('the thumbnails', () => d.run(`return [...document.querySelectorAll('.cosmetic-card .cosmetic-art')]
    .every((art) => art.querySelector('canvas') && !art.classList.contains('preview-unavailable'))`));
  check(await cardNote(d, 'wing:feather') === 'Equipped', 'the worn wings do not read "Equipped"');
  await screenshot('locker-cosmetics');

  // Equip the cape, then take it off again.
  await selectCard(d, 'cape:aurora');
  check(await text(d, '#equip-cosmetic') === 'Equip', 'an unworn cape does not offer "Equip"');
  await poll('the cape on the preview', async () => (await wornOnPreview(d))?.includes('cape:aurora'));
  await d.click('#equip-cosmetic');
  await poll('the cape saved', async () => (await text(d, '#locker-status')) === 'Saved.' && (await cardNote(d, 'cape:aurora')) === 'Equipped');
  check(await text(d, '#equip-cosmetic') === 'Unequip', 'a worn cape does not offer "Unequip"');
  await screenshot('locker-cape-equipped');
  await d.click('#equip-cosmetic');
  await poll('the cape taken off', async () => (await cardNote(d, 'cape:aurora')) === 'cape' && (await text(d, '#equip-cosmetic')) === 'Equip');

  // The aura's chroma switch.
  await selectCard(d, 'aura:glow');
  await poll('the chroma switch', async () => (await text(d, '#cosmetic-chroma')) === 'Chroma: Off');
  await d.click('#cosmetic-chroma');
  await poll('chroma on', async () => (await text(d, '#cosmetic-chroma')) === 'Chroma: On');
  await screenshot('locker-aura-chroma');
  await d.click('#cosmetic-chroma');
  await poll('chroma off', async () => (await text(d, '#cosmetic-chroma')) === 'Chroma: Off');

  // An emote is previewed, never equipped.
  await selectCard(d, 'emote:wave');
  check(await text(d, '#equip-cosmetic') === 'Emote preview', 'an emote does not read "Emote preview"');
  check(await d.run("return document.getElementById('equip-cosmetic').disabled"), 'an emote can be equipped');
  await poll('the emote on the preview', async () => (await wornOnPreview(d))?.includes('emote:wave'));
  await screenshot('locker-emote');

  // The service goes down: the refresh fails once in the status line, the grid stays, the Skins
  // tab still works; back up, the next refresh clears the line.
  await services.control('velmora down');
  await d.click('#locker-refresh');
  await poll('the failure in the status line', async () => {
    const status = await text(d, '#locker-status');
    return status !== null && status !== '' && status !== 'Loading cosmetics…';
  });
  check(await d.run("return document.querySelectorAll('.cosmetic-card').length >= 4"), 'the grid was lost while the service is down');
  await screenshot('locker-service-down');
  await d.click('[data-locker-tab="skins"]');
  await poll('the Skins tab', () => d.run("return document.getElementById('skins-pane')?.hidden === false"));
  await screenshot('locker-service-down-skins');
  await d.click('[data-locker-tab="cosmetics"]');
  await services.control('velmora up');
  await poll('the Locker recovered', async () => (await text(d, '#locker-status')) === '');
  await screenshot('locker-service-up');

  // A look changed at the service shows on Home within one refresh.
  await d.click('[data-page="home"]');
  await poll('Home', () => d.run("return document.querySelector('.play-world #player-canvas') !== null"));
  await poll('the look on Home', async () => (await wornOnPreview(d))?.includes('wing:feather'));
  await services.control('velmora look aura aura:glow');
  const changed = Date.now();
  await poll('the changed look on Home', async () => (await wornOnPreview(d))?.includes('aura:glow'));
  check(Date.now() - changed < 12_000, `the changed look took ${Date.now() - changed} ms to show`);
  await screenshot('home-look');
  await services.control('velmora look aura -');
}
