// The Locker's Cosmetics tab: the owned cosmetics with thumbnails, previewed in the current look,
// equipped and unequipped in their slots, chroma switched for auras; refreshed every 8 s.
import { html, render, type TemplateResult } from 'lit-html';
import { invokeCommand, isDesktop } from '../bridge';
import { lookToPreviewItems } from '../cosmetics/cosmetic-rules';
import { stopHomeLook } from '../preview/home-look';
import { PollRound } from '../cosmetics/poll-rules';
import {
  type CatalogItem, catalogOf, chromaOn, equipArguments, isEquipped, lockerButton, lockerChanged, lockerItems, lookOf, lookWithItem,
  ownsAnyCosmetic, type StoreState, text,
} from '../cosmetics/store-rules';
import { drawCosmeticThumbnail } from '../cosmetics/thumbnails';
import { showPreviewCape, showPreviewCosmetics } from '../preview/player-preview';

const REFRESH_MS = 8000;

export const cosmetics = {
  kind: 'all',
  search: '',
  selected: null as string | null,
  state: null as StoreState | null,
  uuid: null as string | null,
  saving: false,
  loading: false,
  generation: 0,
  timer: null as ReturnType<typeof setTimeout> | null,
  observer: null as IntersectionObserver | null,
  onCosmeticsTab: () => true,
};
const refreshRound = new PollRound();

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T | null;

function setStatus(text: string): void {
  const line = byId('locker-status');
  if (line) line.textContent = text;
}

const current = (generation: number) => generation === cosmetics.generation && document.querySelector('.locker-page') !== null;

function selectedItem(): CatalogItem | null {
  return catalogOf(cosmetics.state).find((item) => item.id === cosmetics.selected) ?? null;
}

export function renderGrid(): void {
  const grid = byId('cosmetic-items');
  if (!grid) return;
  for (const button of document.querySelectorAll<HTMLElement>('[data-kind]')) {
    const on = button.dataset.kind === cosmetics.kind;
    button.classList.toggle('primary', on);
    button.setAttribute('aria-pressed', String(on));
  }
  const look = lookOf(cosmetics.state);
  const items = cosmetics.state ? lockerItems(cosmetics.state, cosmetics.kind, cosmetics.search) : [];
  cosmetics.observer?.disconnect();
  render(html`${items.map((item) => html`<button class="cosmetic-card ${item.id === cosmetics.selected ? 'selected' : ''}"
      data-cosmetic=${text(item.id)} aria-pressed=${String(item.id === cosmetics.selected)}>
      <span class="cosmetic-art"></span><strong translate="no">${text(item.name) || text(item.id)}</strong>
      <small>${isEquipped(look, item) ? 'Equipped' : text(item.kind)}</small></button>`)}`, grid);
  if (!isDesktop()) return;
  const scroller = grid.closest<HTMLElement>('.locker-browser');
  cosmetics.observer = new IntersectionObserver((entries, observer) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      observer.unobserve(entry.target);
      const card = entry.target as HTMLElement;
      const art = card.querySelector<HTMLElement>('.cosmetic-art');
      const item = catalogOf(cosmetics.state).find((i) => i.id === card.dataset.cosmetic);
      if (art && item && !art.firstChild) drawCosmeticThumbnail(art, text(item.id), text(item.kind));
    }
  }, { root: scroller, rootMargin: '80px' });
  for (const card of grid.querySelectorAll('.cosmetic-card')) cosmetics.observer.observe(card);
}

// The panel is drawn afresh each time (its first face comes from the page's markup).
export function fillPanel(box: HTMLElement, content: TemplateResult): void {
  const holder = document.createElement('div');
  render(content, holder);
  box.replaceChildren(...holder.childNodes);
}

function panel(item: CatalogItem | null): void {
  const box = document.querySelector<HTMLElement>('.cosmetic-selection');
  const button = byId<HTMLButtonElement>('equip-cosmetic');
  if (!box || !button) return;
  const look = lookOf(cosmetics.state);
  const state = lockerButton(look, item, cosmetics.loading);
  button.textContent = state.label;
  button.disabled = state.disabled || cosmetics.saving;
  if (!item) {
    fillPanel(box, html`<h3>Locker</h3><p>Select a cosmetic</p>`);
    return;
  }
  const aura = item.kind === 'aura';
  const on = aura && chromaOn(look, text(item.id));
  fillPanel(box, html`<h3 translate="no">${text(item.name) || text(item.id)}</h3><p>${text(item.kind)}</p>
    ${aura ? html`<button class="button small" id="cosmetic-chroma" aria-pressed=${String(on)} ?disabled=${cosmetics.saving}
      @click=${() => toggleChroma(text(item.id), on)}>${on ? 'Chroma: On' : 'Chroma: Off'}</button>` : ''}`);
}

function preview(item: CatalogItem | null): void {
  if (!item) return;
  void showPreviewCosmetics(lookToPreviewItems(lookWithItem(lookOf(cosmetics.state), item)));
}

export function selectCosmetic(id: string): void {
  if (cosmetics.saving || !cosmetics.onCosmeticsTab()) return;
  cosmetics.selected = id;
  for (const card of document.querySelectorAll<HTMLElement>('.cosmetic-card')) {
    const on = card.dataset.cosmetic === id;
    card.classList.toggle('selected', on);
    card.setAttribute('aria-pressed', String(on));
  }
  const item = selectedItem();
  panel(item);
  preview(item);
}

// The tab shown again: the remembered selection, else no cosmetics on the preview.
export function enterCosmetics(): void {
  panel(null);
  if (cosmetics.selected && selectedItem()) selectCosmetic(cosmetics.selected);
  else showPreviewCape(null).catch(() => {});
}

function replaceState(answer: StoreState, generation: number): void {
  if (!current(generation)) return;
  cosmetics.state = answer && typeof answer === 'object' ? answer : {};
  renderGrid();
}

async function toggleChroma(item: string, on: boolean): Promise<void> {
  if (cosmetics.saving) return;
  const generation = cosmetics.generation;
  cosmetics.saving = true;
  panel(selectedItem());
  try {
    replaceState(await invokeCommand<StoreState>('set_cosmetic_chroma', { item, enabled: !on }), generation);
  } catch (error) {
    if (current(generation)) setStatus(String(error));
  } finally {
    cosmetics.saving = false;
    if (current(generation)) selectCosmetic(item);
  }
}

export async function equipSelected(): Promise<void> {
  const item = selectedItem();
  if (cosmetics.saving || cosmetics.loading || !item) return;
  const generation = cosmetics.generation;
  cosmetics.saving = true;
  const button = byId<HTMLButtonElement>('equip-cosmetic');
  if (button) button.disabled = true;
  try {
    const answer = await invokeCommand<StoreState>('equip_cosmetic', equipArguments(lookOf(cosmetics.state), item));
    replaceState(answer, generation);
    if (current(generation)) {
      setStatus('Saved.');
      void showPreviewCosmetics(lookToPreviewItems(lookOf(cosmetics.state)));
    }
  } catch (error) {
    if (current(generation)) setStatus(String(error));
  } finally {
    cosmetics.saving = false;
    if (current(generation)) panel(selectedItem());
  }
}

export function loadCosmetics(generation: number): Promise<void> {
  if (!cosmetics.uuid || !isDesktop() || cosmetics.loading || cosmetics.saving) return Promise.resolve();
  cosmetics.loading = true;
  const refresh = byId<HTMLButtonElement>('locker-refresh');
  if (refresh) refresh.disabled = true;
  if (cosmetics.onCosmeticsTab()) panel(selectedItem());
  setStatus('Loading cosmetics…');
  return invokeCommand<StoreState>('locker_state').then((answer) => {
    if (!current(generation)) return;
    replaceState(answer, generation);
    refreshRound.reset();
    setStatus(ownsAnyCosmetic(cosmetics.state) ? '' : 'No cosmetics found.');
  }, (error) => {
    if (!current(generation)) return;
    setStatus(String(error));
    refreshRound.noteFailure();
  }).finally(() => {
    cosmetics.loading = false;
    if (!current(generation)) return;
    const again = byId<HTMLButtonElement>('locker-refresh');
    if (again) again.disabled = false;
    if (cosmetics.onCosmeticsTab()) {
      if (cosmetics.selected && selectedItem()) selectCosmetic(cosmetics.selected);
      else panel(null);
    }
  });
}

// Every 8 s while the page is current: a changed look or ownership redraws the grid. A failing
// service is reported once in the status line; the first answer after it clears the line.
function scheduleRefresh(generation: number): void {
  if (cosmetics.timer) clearTimeout(cosmetics.timer);
  cosmetics.timer = setTimeout(() => {
    if (!current(generation)) return;
    if (document.hidden || cosmetics.saving || cosmetics.loading || !refreshRound.begin()) return scheduleRefresh(generation);
    invokeCommand<StoreState>('locker_state').then((answer) => {
      const change = refreshRound.end(true);
      if (!current(generation) || cosmetics.saving || cosmetics.loading) return;
      if (change === 'recovered') setStatus(ownsAnyCosmetic(answer) ? '' : 'No cosmetics found.');
      if (!lockerChanged(cosmetics.state, answer)) return;
      replaceState(answer, generation);
      if (change !== 'recovered') setStatus(ownsAnyCosmetic(cosmetics.state) ? '' : 'No cosmetics found.');
      if (cosmetics.onCosmeticsTab() && cosmetics.selected && selectedItem()) selectCosmetic(cosmetics.selected);
    }, (error) => {
      if (refreshRound.end(false) === 'failed' && current(generation)) setStatus(String(error));
    }).finally(() => scheduleRefresh(generation));
  }, REFRESH_MS);
}

export function mountCosmetics(uuid: string | null, generation: number, onCosmeticsTab: () => boolean): void {
  if (cosmetics.timer) clearTimeout(cosmetics.timer);
  cosmetics.generation = generation;
  cosmetics.saving = false;
  cosmetics.search = '';
  cosmetics.onCosmeticsTab = onCosmeticsTab;
  if (uuid !== cosmetics.uuid) {
    cosmetics.state = null;
    cosmetics.selected = null;
    refreshRound.reset();
  }
  cosmetics.uuid = uuid;
  byId<HTMLInputElement>('cosmetic-search')?.addEventListener('input', (e) => {
    cosmetics.search = (e.target as HTMLInputElement).value;
    renderGrid();
  });
  for (const button of document.querySelectorAll<HTMLElement>('[data-kind]')) {
    button.addEventListener('click', () => {
      cosmetics.kind = button.dataset.kind ?? 'all';
      renderGrid();
    });
  }
  byId('cosmetic-items')?.addEventListener('click', (e) => {
    const card = (e.target as HTMLElement).closest<HTMLElement>('.cosmetic-card');
    if (card?.dataset.cosmetic) selectCosmetic(card.dataset.cosmetic);
  });
  byId('locker-refresh')?.addEventListener('click', () => void loadCosmetics(generation));
  renderGrid();
}

export function startCosmetics(generation: number): void {
  void loadCosmetics(generation).then(() => {
    if (current(generation) && cosmetics.uuid && isDesktop()) scheduleRefresh(generation);
  });
}

export function stopCosmetics(): void {
  cosmetics.generation = -1;
  stopHomeLook();
  if (cosmetics.timer) clearTimeout(cosmetics.timer);
  cosmetics.timer = null;
  cosmetics.observer?.disconnect();
  cosmetics.observer = null;
  cosmetics.loading = false;
}

export function resetCosmetics(): void {
  stopCosmetics();
  cosmetics.state = null;
  cosmetics.uuid = null;
  cosmetics.selected = null;
  cosmetics.saving = false;
  refreshRound.reset();
}
