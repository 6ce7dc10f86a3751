import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  buyButton, equipArguments, formatCoins, lockerButton, lockerChanged, lockerItems, lookWithItem, previewMembers, purchaseRetry,
  RequestIds, sameUuid, ShopAnswers, shopItems, shopStatusLabel,
} from '../src/cosmetics/store-rules';

const NOW = 1_800_000_000;

describe('locker items', () => {
  const state = {
    me: { owned: ['cape:sky', 'wing:bat', 'aura:hacker', 'emote:wave', 'cape:off'], look: { cape: 'cape:sky', aura: '' } },
    catalog: [
      { id: 'cape:sky', kind: 'cape', name: 'Sky Cape' },
      { id: 'cape:sky_red', kind: 'cape', name: 'Red Sky', includedStyle: true, parent: 'cape:sky' },
      { id: 'cape:moon_red', kind: 'cape', name: 'Red Moon', includedStyle: true, parent: 'cape:moon' },
      { id: 'wing:bat', kind: 'wing', name: 'Bat Wings' },
      { id: 'aura:hacker', kind: 'aura', name: 'Hacker' },
      { id: 'emote:wave', kind: 'emote', name: 'Wave' },
      { id: 'cape:off', kind: 'cape', name: 'Off', enabled: false },
      { id: 'bundle:b', kind: 'bundle', name: 'Bundle' },
      null, 'x',
    ],
  };

  it('lists owned items, styles of an owned base, by kind and lower-cased search, in catalogue order', () => {
    assert.deepEqual(lockerItems(state, 'all', '').map((i) => i.id), ['cape:sky', 'cape:sky_red', 'wing:bat', 'aura:hacker', 'emote:wave']);
    assert.deepEqual(lockerItems(state, 'cape', 'RED').map((i) => i.id), ['cape:sky_red']);
    assert.deepEqual(lockerItems(state, 'all', 'sky ').map((i) => i.id), ['cape:sky']);
    assert.deepEqual(lockerItems({ catalog: 'no' }, 'all', ''), []);
  });

  it('sends an empty item to unequip, and an emote is only previewed', () => {
    const look = state.me.look;
    assert.deepEqual(equipArguments(look, { id: 'cape:sky', kind: 'cape' }), { slot: 'cape', item: '' });
    assert.deepEqual(equipArguments(look, { id: 'wing:bat', kind: 'wing' }), { slot: 'wing', item: 'wing:bat' });
    assert.deepEqual(lockerButton(look, { id: 'cape:sky', kind: 'cape' }, false), { label: 'Unequip', disabled: false });
    assert.deepEqual(lockerButton(look, { id: 'wing:bat', kind: 'wing' }, true), { label: 'Equip', disabled: true });
    assert.deepEqual(lockerButton(look, { id: 'emote:wave', kind: 'emote' }, false), { label: 'Emote preview', disabled: true });
    assert.deepEqual(lookWithItem({ wing: 'wing:x', cape: '', capeFlags: 0 }, { id: 'cape:sky', kind: 'cape' }), { wing: 'wing:x', cape: 'cape:sky', capeFlags: 7 });
    assert.deepEqual(lookWithItem({ cape: 'cape:sky', capeFlags: 4 }, { id: 'cape:sky', kind: 'cape' }), { cape: 'cape:sky', capeFlags: 4 });
    assert.deepEqual(lookWithItem({ capeFlags: 0 }, { id: 'wing:bat', kind: 'wing' }), { capeFlags: 0, wing: 'wing:bat' });
  });

  it('redraws only when the look or ownership changed', () => {
    const fresh = JSON.parse(JSON.stringify(state));
    assert.equal(lockerChanged(state, fresh), false);
    fresh.catalog.push({ id: 'icon:new', kind: 'icon' });
    assert.equal(lockerChanged(state, fresh), false);
    fresh.me.look.aura = 'aura:hacker';
    assert.equal(lockerChanged(state, fresh), true);
    assert.equal(lockerChanged(null, fresh), true);
  });
});

describe('shop', () => {
  const base = { id: 'cape:sky', kind: 'cape', name: 'Sky', price: 100, shop: true, enabled: true };

  it('labels items by the first matching rule', () => {
    const cases: [Record<string, unknown>, string[], string][] = [
      [{}, ['cape:sky'], 'Owned'],
      [{ id: 'cape:red', includedStyle: true, parent: 'cape:sky' }, ['cape:sky'], 'Owned'],
      [{ enabled: false }, [], 'Unavailable'],
      [{ includedStyle: true, parent: 'cape:x' }, [], 'Included with base cosmetic'],
      [{ shop: false }, [], 'Not for sale'],
      [{ admin_only: true }, [], 'Not for sale'],
      [{ id: 'aura:hacker', kind: 'aura' }, [], 'Not for sale'],
      [{ availabilityReason: 'sold_out' }, [], 'Sold out'],
      [{ maxPurchases: 10, remaining: 0 }, [], 'Sold out'],
      [{ maxPurchases: 10, remaining: 3 }, [], ''],
      [{ availabilityReason: 'scheduled' }, [], 'Coming soon'],
      [{ saleStart: NOW + 1 }, [], 'Coming soon'],
      [{ availabilityReason: 'expired' }, [], 'Offer ended'],
      [{ saleEnd: NOW }, [], 'Offer ended'],
      [{ saleEnd: NOW + 1 }, [], ''],
      [{ availabilityReason: 'region' }, [], 'Unavailable'],
      [{ available: false }, [], 'Unavailable'],
      [{ parent: 'cape:base' }, [], 'Base cosmetic required'],
      [{ parent: 'cape:base' }, ['cape:base'], ''],
      [{ price: 99.5 }, [], 'Unavailable'],
      [{ price: '100' }, [], 'Unavailable'],
      [{ price: -1 }, [], 'Unavailable'],
      [{ price: 1_000_000_001 }, [], 'Unavailable'],
      [{}, [], ''],
    ];
    for (const [change, owned, label] of cases) assert.equal(shopStatusLabel({ ...base, ...change }, owned, NOW), label, JSON.stringify(change));
  });

  it('offers Buy only with a fresh state, quotes, enough coins, no label and nothing running', () => {
    const ok = { label: '', price: 1250, coins: 2000, busy: false, fresh: true, signedIn: true, quotes: { v: 1 } };
    assert.deepEqual(buyButton(ok), { label: 'Buy · 1,250 coins', disabled: false });
    assert.deepEqual(buyButton({ ...ok, coins: 1249 }), { label: 'Not enough coins', disabled: true });
    assert.deepEqual(buyButton({ ...ok, label: 'Not for sale' }), { label: 'Not for sale', disabled: true });
    for (const change of [{ quotes: undefined }, { quotes: 0 }, { quotes: '' }, { busy: true }, { fresh: false }, { signedIn: false }, { price: 1.5 }]) {
      assert.equal(buyButton({ ...ok, ...change }).disabled, true, JSON.stringify(change));
    }
    assert.equal(formatCoins(1250), '1,250');
    assert.equal(formatCoins('x'), '0');
  });

  it('lists sold kinds that are enabled and not admin-only, searching name and collection', () => {
    const state = { catalog: [
      { id: 'cape:a', kind: 'cape', name: 'Alpha', collection: 'Winter' },
      { id: 'hat:b', kind: 'hat', name: 'Hat' },
      { id: 'icon:c', kind: 'icon', name: 'Crown', admin_only: true },
      { id: 'bundle:d', kind: 'bundle', name: 'Pack', members: ['cape:a', 'wing:zz', 7] },
      { id: 'wing:e', kind: 'wing', name: 'Bat', enabled: false },
    ] };
    assert.deepEqual(shopItems(state, 'all', '').map((i) => i.id), ['cape:a', 'bundle:d']);
    assert.deepEqual(shopItems(state, 'all', '  WINTER ').map((i) => i.id), ['cape:a']);
    assert.deepEqual(shopItems(state, 'bundle', '').map((i) => i.id), ['bundle:d']);
    assert.deepEqual(previewMembers(state.catalog[3]!, state.catalog), [
      { id: 'cape:a', kind: 'cape', name: 'Alpha' }, { id: 'wing:zz', kind: 'wing', name: 'wing:zz' },
    ]);
    assert.deepEqual(previewMembers({ id: 'bundle:x', kind: 'bundle' }, []), []);
  });

  it('reuses a purchase request id until that purchase succeeds, and refreshes on the listed refusals', () => {
    let n = 0;
    const ids = new RequestIds(() => `id-${(n += 1)}`);
    assert.equal(ids.take('u1', 'cape:a'), 'id-1');
    assert.equal(ids.take('u1', 'cape:a'), 'id-1');
    assert.equal(ids.take('u2', 'cape:a'), 'id-2');
    ids.done('u1', 'cape:a');
    assert.equal(ids.take('u1', 'cape:a'), 'id-3');
    for (const error of ['Price changed.', 'OFFER UNAVAILABLE', 'Not enough coins.', 'Already owned.', 'Base cosmetic required.',
      'Account changed. Confirm this purchase again.', 'Your item is waiting in the inbox.']) assert.equal(purchaseRetry(error), 'refresh', error);
    for (const error of ['Velmora service unavailable.', 'Velmora request failed.', '']) assert.equal(purchaseRetry(error), 'retry', error);
  });

  it('drops the balance and owned items of a refresh sent before the latest purchase answer', () => {
    const answers = new ShopAnswers();
    const before = { uuid: 'u1', coins: 1000, owned: ['cape:a'] };
    const after = { uuid: 'U1', coins: 800, owned: ['cape:a', 'icon:star'] };
    const first = { me: before, catalog: [{ id: 'icon:star', price: 200 }] };
    assert.deepEqual(answers.refreshed(first, answers.refreshSent()), first);
    const late = answers.refreshSent();
    answers.purchaseAnswered(after);
    const early = answers.refreshSent();
    // Sent before the purchase answer, answered after it: its account is stale, its catalogue is not.
    assert.deepEqual(answers.refreshed({ me: before, catalog: [{ id: 'icon:star', price: 250 }], purchaseQuotes: true }, late),
      { me: after, catalog: [{ id: 'icon:star', price: 250 }], purchaseQuotes: true });
    // Sent after it: what the service says, a gift or a purchase made elsewhere included.
    const later = { me: { uuid: 'u1', coins: 900, owned: ['cape:a', 'icon:star', 'wing:b'] }, catalog: [] };
    assert.deepEqual(answers.refreshed(later, early), later);
    // Another account's refresh is never given this account's purchase.
    const other = { me: { uuid: 'u2', coins: 5, owned: [] } };
    assert.deepEqual(answers.refreshed(other, late), other);
  });

  it('compares account ids without hyphens and case', () => {
    assert.equal(sameUuid('0123ABCD-0000-0000-0000-000000000000', '0123abcd000000000000000000000000'), true);
    assert.equal(sameUuid('', ''), false);
    assert.equal(sameUuid('abc', undefined), false);
  });
});
