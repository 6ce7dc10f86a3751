// The Shop: the service's cosmetics with prices, a preview of any item (every member of a bundle)
// on the 3D player, and purchases after a confirmation, each guarded by a request id that is
// reused until that purchase succeeds.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { registerSurface } from '../controls/surface';
import { type PreviewItem, isCosmeticKind } from '../cosmetics/cosmetic-rules';
import {
  buyButton, type CatalogItem, catalogOf, formatCoins, kindIcon, kindLabel, type Me, onSale, ownedIds, previewMembers,
  purchaseRetry, RequestIds, sameUuid, ShopAnswers, SHOP_KINDS, shopItems, shopStatusLabel, shortDate, type StoreState, text,
} from '../cosmetics/store-rules';
import { drawCosmeticThumbnail } from '../cosmetics/thumbnails';
import { fillPanel } from './locker-cosmetics';
import { showPreviewCape, showPreviewCosmetics } from '../preview/player-preview';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

const shop = {
  selected: null as string | null,
  kind: 'all',
  search: '',
  state: null as StoreState | null,
  uuid: null as string | null,
  fresh: false,
  loading: false,
  purchasing: false,
  generation: 0,
  cleanup: [] as (() => void)[],
  notify: (_text: string) => {},
};
const requestIds = new RequestIds(() => crypto.randomUUID());
const answers = new ShopAnswers();

export function shopMarkup(signedIn: boolean): TemplateResult {
  return html`<div class="shop-layout">
    <div class="shop-browser">
      <div class="shop-toolbar">
        <input id="shop-search" type="search" placeholder="Search cosmetics…" aria-label="Search cosmetics" autocomplete="off" />
        <span class="shop-balance" aria-label="Coin balance" title="Coin balance">${icon('coin')}<span id="shop-coins">—</span></span>
        <button class="button square" id="shop-refresh" aria-label="Refresh shop" title="Refresh shop" ?disabled=${!signedIn}>${icon('refresh')}</button>
      </div>
      <div class="shop-kinds">${SHOP_KINDS.map(([kind, label]) => html`
        <button class="button small" data-shop-kind=${kind}>${label}</button>`)}</div>
      <div class="shop-scroll">
        <div id="shop-items" class="shop-grid"></div>
        <p id="shop-status" class="shop-status" role="status">${signedIn ? 'Loading shop…' : 'Sign in to browse the shop.'}</p>
      </div>
    </div>
    <div class="shop-model">
      <div class="player-stage"><canvas id="player-canvas" aria-label="Cosmetic preview"></canvas></div>
      <div class="shop-selection" id="shop-selection"><h3>Shop</h3><p>Select a cosmetic</p></div>
      <button class="button primary" id="shop-buy" disabled>Buy</button>
    </div>
  </div>`;
}

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T | null;
const current = (generation: number) => generation === shop.generation && document.querySelector('.shop-layout') !== null;

function setStatus(value: string): void {
  const line = byId('shop-status');
  if (line) line.textContent = value;
}

const owned = () => ownedIds(shop.state?.me);
const catalog = () => catalogOf(shop.state);
const selectedItem = () => catalog().find((item) => item.id === shop.selected) ?? null;

function priceCell(item: CatalogItem): TemplateResult {
  const label = shopStatusLabel(item, owned());
  if (label) return html`<span class="shop-price">${label}</span>`;
  return html`<span class="shop-price">${onSale(item) ? html`<s>${formatCoins(item.basePrice)}</s> ` : ''}${icon('coin')}${formatCoins(item.price)}</span>`;
}

// Thumbnails replace a card's art box the first time it comes near the visible part.
function watchArt(scroller: HTMLElement | null, boxes: Iterable<Element>): void {
  if (!isDesktop()) return;
  const observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      observer.unobserve(entry.target);
      fillArt(entry.target as HTMLElement);
    }
  }, { root: scroller, rootMargin: '80px' });
  for (const box of boxes) observer.observe(box);
  shop.cleanup.push(() => observer.disconnect());
}

function fillArt(box: HTMLElement): void {
  const item = catalog().find((entry) => entry.id === box.dataset.art);
  if (!item) return;
  box.replaceChildren();
  for (const member of previewMembers(item, catalog())) {
    const frame = document.createElement('span');
    frame.className = 'cosmetic-frame';
    frame.title = member.name;
    frame.setAttribute('translate', 'no');
    box.append(frame);
    drawCosmeticThumbnail(frame, member.id, member.kind);
  }
}

function artBox(item: CatalogItem): TemplateResult {
  const kind = text(item.kind);
  return html`<span class="shop-art ${kind === 'bundle' ? 'bundle-art' : ''}" data-art=${text(item.id)}>${icon(kindIcon(kind))}</span>`;
}

function renderGrid(): void {
  const grid = byId('shop-items');
  if (!grid) return;
  for (const button of document.querySelectorAll<HTMLElement>('[data-shop-kind]')) {
    const on = button.dataset.shopKind === shop.kind;
    button.classList.toggle('primary', on);
    button.setAttribute('aria-pressed', String(on));
  }
  const coins = byId('shop-coins');
  if (coins && shop.state) coins.textContent = formatCoins(shop.state.me?.coins);
  const items = shop.state ? shopItems(shop.state, shop.kind, shop.search) : [];
  if (shop.selected && !items.some((item) => item.id === shop.selected)) {
    shop.selected = null;
    panel();
    showPreviewCape(null).catch(() => {});
  }
  render(html`${items.map((item) => html`<button class="shop-card ${item.id === shop.selected ? 'selected' : ''}" data-shop-item=${text(item.id)}
      aria-pressed=${String(item.id === shop.selected)}>${artBox(item)}<strong translate="no">${text(item.name) || text(item.id)}</strong>
      <small translate="no">${text(item.collection) || kindLabel(text(item.kind)) || text(item.kind)}</small>${priceCell(item)}</button>`)}`, grid);
  if (shop.state && items.length === 0) setStatus('No cosmetics found.');
  else if (shop.state && byId('shop-status')?.textContent === 'No cosmetics found.') setStatus('');
  watchArt(grid.closest<HTMLElement>('.shop-scroll'), grid.querySelectorAll('.shop-art'));
}

function panel(): void {
  const box = byId('shop-selection');
  const buy = byId<HTMLButtonElement>('shop-buy');
  if (!box || !buy) return;
  const item = selectedItem();
  if (!item) {
    fillPanel(box, html`<h3>Shop</h3><p>Select a cosmetic</p>`);
    buy.textContent = 'Buy';
    buy.disabled = true;
    return;
  }
  const members = previewMembers(item, catalog());
  const now = Date.now() / 1000;
  const saleEnd = typeof item.saleEnd === 'number' && item.saleEnd > now ? item.saleEnd : 0;
  fillPanel(box, html`${artBox(item)}<h3 translate="no">${text(item.name) || text(item.id)}</h3>
    ${text(item.collection) ? html`<p translate="no">${text(item.collection)}</p>` : ''}
    ${item.kind === 'bundle' ? html`<details><summary>${members.length} cosmetics</summary>
      <ul>${members.map((m) => html`<li translate="no">${m.name}</li>`)}</ul></details>` : ''}
    ${priceCell(item)}
    ${item.maxPurchases && typeof item.remaining === 'number' ? html`<p>${formatCoins(item.remaining)} remaining</p>` : ''}
    ${saleEnd ? html`<p>Ends ${shortDate(saleEnd)}</p>` : ''}`);
  const art = box.querySelector<HTMLElement>('.shop-art');
  if (art && isDesktop()) fillArt(art);
  const state = buyButton({
    label: shopStatusLabel(item, owned()), price: item.price, coins: shop.state?.me?.coins, busy: shop.purchasing || shop.loading,
    fresh: shop.fresh, signedIn: shop.uuid !== null && isDesktop(), quotes: shop.state?.purchaseQuotes,
  });
  buy.textContent = state.label;
  buy.disabled = state.disabled;
}

function select(id: string): void {
  if (shop.purchasing) return;
  shop.selected = id;
  for (const card of document.querySelectorAll<HTMLElement>('.shop-card')) {
    const on = card.dataset.shopItem === id;
    card.classList.toggle('selected', on);
    card.setAttribute('aria-pressed', String(on));
  }
  panel();
  const item = selectedItem();
  if (!item || shop.selected !== id) return;
  const items: PreviewItem[] = previewMembers(item, catalog()).filter((m) => isCosmeticKind(m.kind))
    .map((m) => ({ id: m.id, kind: m.kind as PreviewItem['kind'], chroma: false, color: '' }));
  void showPreviewCosmetics(items);
}

function load(generation: number): void {
  if (!shop.uuid || !isDesktop() || shop.loading || shop.purchasing) return;
  shop.loading = true;
  shop.fresh = false;
  const refresh = byId<HTMLButtonElement>('shop-refresh');
  if (refresh) refresh.disabled = true;
  panel();
  setStatus('Loading shop…');
  const uuid = shop.uuid;
  const mark = answers.refreshSent();
  invokeCommand<StoreState>('shop_state').then((answer) => {
    if (!current(generation)) return;
    if (!sameUuid(answer?.me?.uuid, uuid)) {
      setStatus('Account changed. Open the shop again.');
      return;
    }
    shop.state = answers.refreshed(answer, mark);
    shop.fresh = true;
    setStatus('');
    renderGrid();
  }, (error) => {
    if (current(generation)) setStatus(String(error));
  }).finally(() => {
    shop.loading = false;
    if (!current(generation)) return;
    const again = byId<HTMLButtonElement>('shop-refresh');
    if (again) again.disabled = false;
    if (shop.selected) select(shop.selected);
    else panel();
  });
}

function openPurchase(generation: number): void {
  const item = selectedItem();
  const buy = byId<HTMLButtonElement>('shop-buy');
  if (!item || !buy || buy.disabled || !shop.uuid || !shop.state) return;
  const id = text(item.id);
  const name = text(item.name) || id;
  const price = item.price as number;
  const coins = Number(shop.state.me?.coins) || 0;
  const focused = document.activeElement as HTMLElement | null;
  const holder = document.createElement('div');
  render(html`<div class="shop-dialog" role="dialog" aria-modal="true" aria-labelledby="shop-confirm-title">
    <h2 id="shop-confirm-title">Buy <span translate="no">${name}</span>?</h2>
    <p class="shop-dialog-price">${icon('coin')}${formatCoins(price)} coins</p>
    <p>Balance after purchase: ${formatCoins(coins - price)} coins</p>
    <p id="shop-purchase-status" role="status"></p>
    <div class="shop-dialog-buttons">
      <button class="button" data-shop-cancel>Cancel</button>
      <button class="button primary" data-shop-confirm>Confirm purchase</button>
    </div>
  </div>`, holder);
  const dialog = holder.firstElementChild as HTMLElement;
  document.querySelector('.shop-layout')!.append(dialog);
  const status = dialog.querySelector<HTMLElement>('#shop-purchase-status')!;
  const cancel = dialog.querySelector<HTMLButtonElement>('[data-shop-cancel]')!;
  const confirm = dialog.querySelector<HTMLButtonElement>('[data-shop-confirm]')!;
  let mode: 'buy' | 'retry' | 'refresh' = 'buy';
  let closed = false;
  const close = (): boolean => {
    if (shop.purchasing) return false;
    if (closed) return true;
    closed = true;
    release();
    dialog.remove();
    if (focused?.isConnected) focused.focus();
    return true;
  };
  const release = registerSurface(dialog, close);
  if (!release.opened) return;
  shop.cleanup.push(() => {
    shop.purchasing = false;
    close();
  });
  cancel.addEventListener('click', () => close());
  cancel.focus();
  confirm.addEventListener('click', () => {
    if (mode === 'refresh') {
      close();
      load(shop.generation);
      return;
    }
    if (shop.purchasing || !current(generation) || !shop.uuid || !sameUuid(shop.state?.me?.uuid, shop.uuid)) return;
    const uuid = shop.uuid;
    shop.purchasing = true;
    dialog.dataset.busy = 'true';
    cancel.disabled = confirm.disabled = true;
    confirm.textContent = 'Purchasing…';
    status.textContent = '';
    panel();
    const refresh = byId<HTMLButtonElement>('shop-refresh');
    if (refresh) refresh.disabled = true;
    const requestId = requestIds.take(uuid, id);
    invokeCommand<{ me?: Me }>('shop_purchase', { accountId: uuid, item: id, expectedPrice: price, requestId }).then((answer) => {
      if (!sameUuid(answer?.me?.uuid, uuid)) throw 'Account changed. Refresh the shop.';
      requestIds.done(uuid, id);
      answers.purchaseAnswered(answer.me!);
      if (!current(generation) || !shop.state) return;
      shop.state = { ...shop.state, me: answer.me! };
      shop.purchasing = false;
      delete dialog.dataset.busy;
      close();
      setStatus('Purchased. Available in your Locker.');
      shop.notify(`${name} purchased.`);
      renderGrid();
    }).catch((error) => {
      const message = String(error);
      status.textContent = message;
      mode = purchaseRetry(message);
      if (mode === 'refresh') shop.fresh = false;
      confirm.textContent = mode === 'refresh' ? 'Refresh shop' : 'Retry purchase';
    }).finally(() => {
      shop.purchasing = false;
      delete dialog.dataset.busy;
      cancel.disabled = confirm.disabled = false;
      const again = byId<HTMLButtonElement>('shop-refresh');
      if (again && current(generation)) again.disabled = false;
      if (current(generation)) panel();
    });
  });
}

export function mountShopPage(uuid: string | null, notify: (text: string) => void): void {
  stopShop();
  const generation = shop.generation;
  shop.notify = notify;
  shop.search = '';
  if (uuid !== shop.uuid) {
    shop.state = null;
    shop.selected = null;
    shop.fresh = false;
  }
  shop.uuid = uuid;
  byId<HTMLInputElement>('shop-search')?.addEventListener('input', (e) => {
    shop.search = (e.target as HTMLInputElement).value;
    renderGrid();
  });
  for (const button of document.querySelectorAll<HTMLElement>('[data-shop-kind]')) {
    button.addEventListener('click', () => {
      shop.kind = button.dataset.shopKind ?? 'all';
      renderGrid();
    });
  }
  byId('shop-items')?.addEventListener('click', (e) => {
    const card = (e.target as HTMLElement).closest<HTMLElement>('.shop-card');
    if (card?.dataset.shopItem) select(card.dataset.shopItem);
  });
  byId('shop-refresh')?.addEventListener('click', () => load(generation));
  byId('shop-buy')?.addEventListener('click', () => openPurchase(generation));
  if (!uuid) setStatus('Sign in to browse the shop.');
  else if (!isDesktop()) setStatus('Available in the desktop launcher.');
  renderGrid();
  if (shop.selected) select(shop.selected);
  load(generation);
}

export function stopShop(): void {
  shop.generation += 1;
  for (const undo of shop.cleanup.splice(0)) undo();
  shop.loading = false;
}

export function resetShop(): void {
  stopShop();
  shop.state = null;
  shop.uuid = null;
  shop.selected = null;
  shop.fresh = false;
}
