// The Locker: three tabs over one 3D preview, a selection panel and one main button whose meaning
// follows the tab. The Skins and Minecraft capes tabs live in the skins pane, the Cosmetics tab in
// its own module.
import { html, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { cosmetics, enterCosmetics, equipSelected, mountCosmetics, resetCosmetics, startCosmetics, stopCosmetics } from './locker-cosmetics';
import type { Account } from '../state/types';
import { createSkinsPane, type LockerTab, skinsMarkup, type SkinsPane } from './skins-pane';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

const TABS: [LockerTab, string][] = [['cosmetics', 'Cosmetics'], ['skins', 'Skins'], ['minecraft-capes', 'Minecraft capes']];
const KINDS: [string, string][] = [
  ['all', 'All'], ['cape', 'Capes'], ['icon', 'Icons'], ['wing', 'Wings'], ['shield', 'Shields'], ['aura', 'Accessories'], ['emote', 'Emotes'],
];

const locker = {
  tab: 'cosmetics' as LockerTab,
  generation: 0,
  pane: null as SkinsPane | null,
  running: false,
};

export function lockerMarkup(signedIn: boolean): TemplateResult {
  return html`<div class="locker-page">
    <div class="locker-browser">
      <nav class="locker-tabs" aria-label="Locker">${TABS.map(([id, label]) => html`
        <button class="button small" data-locker-tab=${id}>${label}</button>`)}</nav>
      <section class="locker-section cosmetics-pane" id="cosmetics-pane">
        <div class="locker-toolbar">
          <input id="cosmetic-search" type="search" placeholder="Search cosmetics…" aria-label="Search cosmetics" autocomplete="off" />
          <button class="button square" id="locker-refresh" aria-label="Refresh cosmetics" title="Refresh cosmetics"
            ?disabled=${!signedIn}>${icon('refresh')}</button>
        </div>
        <div class="locker-kinds">${KINDS.map(([id, label]) => html`
          <button class="button small" data-kind=${id}>${label}</button>`)}</div>
        <div id="cosmetic-items" class="locker-grid"></div>
        <p id="locker-status" class="locker-status" role="status">${signedIn ? 'Loading cosmetics…' : 'Sign in to view your cosmetics.'}</p>
      </section>
      ${skinsMarkup()}
    </div>
    <div class="locker-model">
      <div class="player-stage"><canvas id="player-canvas" aria-label="Player preview"></canvas></div>
      <div class="cosmetic-selection"><h3>Locker</h3><p>Select an item to preview</p></div>
      <button class="button primary" id="equip-cosmetic" disabled>Equip</button>
    </div>
  </div>`;
}

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T | null;

function setStatus(text: string): void {
  const line = byId('locker-status');
  if (line) line.textContent = text;
}

function showTab(tab: LockerTab): void {
  locker.tab = tab;
  for (const button of document.querySelectorAll<HTMLElement>('[data-locker-tab]')) {
    const on = button.dataset.lockerTab === tab;
    button.classList.toggle('primary', on);
    button.setAttribute('aria-pressed', String(on));
  }
  const panes: [string, LockerTab][] = [['cosmetics-pane', 'cosmetics'], ['skins-pane', 'skins'], ['minecraft-capes-pane', 'minecraft-capes']];
  for (const [id, owner] of panes) {
    const pane = byId(id);
    if (pane) pane.hidden = owner !== tab;
  }
  if (tab === 'cosmetics') {
    const button = byId<HTMLButtonElement>('equip-cosmetic');
    if (button) button.hidden = false;
    enterCosmetics();
  } else {
    locker.pane?.enter(tab);
  }
}

function switchTab(tab: LockerTab): void {
  if (cosmetics.saving || locker.pane?.isBusy()) return;
  showTab(tab);
}

export function mountLockerPage(uuid: string | null, running: boolean, onSkinChanged: (account: Account) => void): void {
  locker.generation += 1;
  const generation = locker.generation;
  locker.running = running;
  const current = () => generation === locker.generation && document.querySelector('.locker-page') !== null;
  locker.pane = createSkinsPane(current, () => locker.tab, uuid, () => locker.running, onSkinChanged);
  for (const button of document.querySelectorAll<HTMLElement>('[data-locker-tab]')) {
    button.addEventListener('click', () => switchTab(button.dataset.lockerTab as LockerTab));
  }
  byId('equip-cosmetic')?.addEventListener('click', () => {
    if (locker.tab !== 'cosmetics') locker.pane?.apply();
    else void equipSelected();
  });
  mountCosmetics(uuid, generation, () => locker.tab === 'cosmetics' && generation === locker.generation);
  if (!uuid) setStatus('Sign in to view your cosmetics.');
  else if (!isDesktop()) setStatus('Available in the desktop launcher.');
  showTab(locker.tab);
  startCosmetics(generation);
}

// Before every render of the window: callbacks of the old page do nothing more.
export function stopLocker(): void {
  locker.generation += 1;
  locker.pane = null;
  stopCosmetics();
}

// On an account change or sign-out: the last state, its account and the selection go.
export function resetLocker(): void {
  stopLocker();
  resetCosmetics();
}

export function notifyLockerRunning(running: boolean): void {
  locker.running = running;
  if (locker.tab !== 'cosmetics') locker.pane?.refreshAvailability();
  else if (cosmetics.selected) enterCosmetics();
}
