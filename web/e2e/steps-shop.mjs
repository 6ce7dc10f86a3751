// Window-test steps of the Shop and the referral dialog, signed in against the services fake: a
// bundle previewed, a purchase, a purchase whose answer is dropped and retried with the same
// request (charged once), a changed price refreshed, an item that is not for sale, the service
// down and back.
import { check, poll } from './webdriver.mjs';
import { wornOnPreview } from './steps-locker-cosmetics.mjs';

const text = (d, selector) => d.run(`return document.querySelector(${JSON.stringify(selector)})?.textContent?.trim() ?? null`);
const coins = async (d) => Number((await text(d, '#shop-coins'))?.replaceAll(',', ''));

async function select(d, id) {
  await d.click(`.shop-card[data-shop-item="${id}"]`);
  await poll(`${id} selected`, () => d.run(`return document.querySelector('.shop-card[data-shop-item="${id}"]')?.classList.contains('selected')`));
}

async function confirmPurchase(d) {
  await d.click('#shop-buy');
  await poll('the confirmation', () => d.run("return document.querySelector('.shop-dialog') !== null && document.activeElement?.hasAttribute('data-shop-cancel')"));
  await d.click('.shop-dialog [data-shop-confirm]');
}

export async function shopSteps({ d, services, screenshot }) {
  await d.click('[data-page="shop"]');
  await poll('the shop', () => d.run("return document.querySelectorAll('.shop-card').length >= 6 && document.getElementById('shop-status').textContent === ''"));
  const before = await coins(d);
  check(Number.isFinite(before) && before > 0, `no coin balance (${before})`);
  await poll('the shop thumbnails', () => d.run(`return [...document.querySelectorAll('.shop-card .shop-art')].every((art) => art.querySelector('canvas'))`));
  await screenshot('shop');

  // A bundle: its members are listed and all of them are on the preview.
  await select(d, 'bundle:starter');
  check((await text(d, '#shop-selection summary')) === '2 cosmetics', 'the bundle does not list its two members');
  await poll('the bundle on the preview', async () => {
    const worn = (await wornOnPreview(d)) ?? '';
    return worn.includes('cape:aurora') && worn.includes('icon:star');
  });
  await screenshot('shop-bundle');

  // The aura is previewed but never sold (this one is owned too); an owned item reads "Owned".
  await select(d, 'aura:glow');
  check(['Owned', 'Not for sale'].includes(await text(d, '#shop-buy')), 'the aura offers a purchase');
  check(await d.run("return document.getElementById('shop-buy').disabled"), 'the aura can be bought');
  await select(d, 'cape:aurora');
  check((await text(d, '#shop-buy')) === 'Owned', 'an owned cape does not read "Owned"');

  // A purchase.
  await select(d, 'icon:star');
  check((await text(d, '#shop-buy')) === 'Buy · 200 coins', `the buy button reads ${await text(d, '#shop-buy')}`);
  await confirmPurchase(d);
  await poll('the purchase', async () => (await text(d, '#shop-status')) === 'Purchased. Available in your Locker.');
  check((await coins(d)) === before - 200, `the balance is ${await coins(d)} after buying for 200 from ${before}`);
  check((await text(d, '#shop-buy')) === 'Owned', 'the bought icon is not owned');
  await screenshot('shop-purchased');

  // The answer of the next purchase is dropped: "Retry purchase" sends the same request, charged once.
  const middle = await coins(d);
  await services.control('velmora drop /v1/purchase');
  await select(d, 'shield:oak');
  await confirmPurchase(d);
  await poll('the failed purchase', async () => (await text(d, '.shop-dialog [data-shop-confirm]')) === 'Retry purchase');
  check(((await text(d, '#shop-purchase-status')) ?? '') !== '', 'the failure has no text');
  await screenshot('shop-retry');
  await d.click('.shop-dialog [data-shop-confirm]');
  await poll('the retried purchase', async () => (await text(d, '#shop-status')) === 'Purchased. Available in your Locker.');
  // A shop refresh answered after the purchase can show the balance it read before it for a moment.
  await poll('the retried purchase charged 400', async () => (await coins(d)) === middle - 400);

  // The price changed at the service: the refusal offers "Refresh shop", which loads the new price.
  await services.control('velmora price cape:ember 800');
  await select(d, 'cape:ember');
  check((await text(d, '#shop-buy')) === 'Buy · 750 coins', `the buy button reads ${await text(d, '#shop-buy')}`);
  await confirmPurchase(d);
  await poll('the refusal', async () => (await text(d, '.shop-dialog [data-shop-confirm]')) === 'Refresh shop');
  await screenshot('shop-price-changed');
  await d.click('.shop-dialog [data-shop-confirm]');
  await poll('the new price', async () => (await text(d, '#shop-buy')) === 'Buy · 800 coins');
  check(await d.run("return document.querySelector('.shop-dialog') === null"), 'the dialog stayed open');

  // The service goes down: the shop says so, nothing can be bought; back up, it loads again.
  await services.control('velmora down');
  await d.click('#shop-refresh');
  await poll('the shop failing', async () => {
    const status = await text(d, '#shop-status');
    return status !== null && status !== '' && status !== 'Loading shop…';
  });
  await select(d, 'cape:ember');
  check(await d.run("return document.getElementById('shop-buy').disabled"), 'Buy is enabled while the service is down');
  await screenshot('shop-service-down');

  // The referral dialog says what the service answered.
  await d.click('#referral-open');
  await poll('the referral failure', async () => {
    const status = await text(d, '.referral-dialog .referral-status');
    return status !== null && status !== 'Loading…';
  });
  await screenshot('referral-service-down');
  await d.click('.referral-dialog [data-close]');
  await poll('the referral dialog closed', () => d.run("return document.querySelector('.referral-dialog') === null"));

  await services.control('velmora up');
  await d.click('#shop-refresh');
  await poll('the shop back', async () => (await text(d, '#shop-status')) === '' && !(await d.run("return document.getElementById('shop-buy').disabled")));
  await screenshot('shop-service-up');
}
