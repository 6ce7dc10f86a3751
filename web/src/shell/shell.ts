// The window: title bar, sidebar, page body and launch bar; full and partial renders, page
// changes with their history entries, the kept bodies of the heavy pages and their scroll places.
import { mountUpdateButton } from './update-button';
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { watchRank } from '../community/rank';
import { pixelIcon } from '../controls/icons';
import { motionAllowed } from '../controls/motion';
import { showNotice } from '../controls/notices';
import { closeOpenSelect } from '../controls/select';
import { closeCurrentSurface, closeModal } from '../controls/surface';
import { applyLanguage } from '../i18n/translator';
import { closeAccountPopover, closeInstancePicker } from '../pages/accounts';
import { mountCatalogPage, renderCatalogHost, unmountCatalogPage } from '../pages/catalog-page';
import { disposeAccountAvatar, drawAccountAvatarSoon } from './account-avatar';
import { closeInboxPopover } from './inbox-popover';
import { communityPageBody, frameBody, homeBody } from '../pages/frames';
import { mountFriendsList } from '../community/friends';
import { mountInbox } from '../community/inbox';
import { mountNewsPage, newsPageBody } from '../news/page';
import { mountServersPage, serversPageBody } from '../servers/page';
import { lockerMarkup, mountLockerPage, stopLocker } from '../pages/locker';
import { mountShopPage, shopMarkup, stopShop } from '../pages/shop';
import { pollHomeLook } from '../preview/home-look';
import { mountGameLogPage, renderGameLogHost, stopGameLogPage } from '../pages/logs';
import { disposePlayerPreview, mountPlayerPreview } from '../preview/player-preview';
import { mountSettingsNavigation, renderSettingsPage, unmountSettingsPage } from '../pages/settings';
import { mountVersionsPage, renderVersionsHost, unmountVersionsPage } from '../pages/versions';
import { launchBar, updateLaunchBar } from './launch-bar';
import type { LauncherModel } from '../state/app-state';
import type { Account } from '../state/types';
import { CACHEABLE_PAGES, documentSettings, historyPage, sidebarEntries, startPictures } from './pages';
import { PAGE_TITLES } from '../pages/titles';

const icon = (name: string, classes = '') => unsafeHTML(pixelIcon(name, classes));

export const MAKER_WEBSITE = 'https://velmora.eu';

interface Kept {
  body: HTMLElement;
  scrolls: [Element, number, number][];
}

export const shell = {
  currentPage: 'home',
  historyIndex: 0,
  returnPage: 'home',
  renderGeneration: 0,
  pageCache: new Map<string, Kept>(),
  // The status line of each page frame, kept across renders.
};

let model: LauncherModel;
let onRendered: (() => void) | null = null;

export function attachModel(m: LauncherModel, rendered: () => void): void {
  model = m;
  onRendered = rendered;
}

export function applyDocumentSettings(): void {
  const withoutGpu = (window as { velmoraWithoutGpu?: unknown }).velmoraWithoutGpu === true;
  const { attributes, properties } = documentSettings(model.appState, withoutGpu);
  const root = document.documentElement;
  for (const [name, value] of Object.entries(attributes)) root.setAttribute(name, value);
  for (const [name, value] of Object.entries(properties)) root.style.setProperty(name, value);
  applyLanguage(model.appState.settings.language);
}

const squareButton = (action: string, label: string, iconName: string, extra: Partial<{ hidden: boolean; cls: string; id: string; disabled: boolean }> = {}) =>
  html`<button class="button square ${extra.cls ?? ''}" data-action=${action} aria-label=${label} title=${label}
    id=${extra.id ?? ''} ?hidden=${extra.hidden ?? false} ?disabled=${extra.disabled ?? false}>${icon(iconName)}</button>`;

function titleBar(): TemplateResult {
  const { settings, account } = model.appState;
  return html`<header class="titlebar">
    <div class="launcher-brand"><strong>Velmora</strong><span>Launcher</span></div>
    <div id="drag-region"></div>
    <div class="header-actions">
      <button class="button small" data-action="game-logs" aria-label="Game logs" title="Game logs"
        ?hidden=${model.runningInstanceIds().length === 0}>${icon('news')}<span>Game logs</span></button>
      ${tipsButton(settings)}
      ${squareButton('referral', 'Redeem a referral code', 'referral_crown', { id: 'referral-open', disabled: !account })}
      ${squareButton('arcade', 'Mini games', 'controller')}
      ${squareButton('check-updates', 'Check for updates', 'download')}
      <button class="button square" data-action="show-inbox" aria-label="Inbox" title="Inbox" aria-expanded="false">${icon('bell')}</button>
      <button class="button account" data-action="account" aria-label="Minecraft account" title="Minecraft account">
        <canvas id="account-skin" width="16" height="16" hidden></canvas>${icon('person')}
        <span translate=${account ? 'no' : 'yes'}>${account ? account.name : 'Sign in'}</span>${icon('chevron')}
      </button>
    </div>
    <div class="window-controls">
      ${squareButton('minimize', 'Minimize', 'minimize')}
      ${squareButton('maximize', 'Maximize or restore', 'maximize')}
      ${squareButton('close', 'Close', 'close')}
    </div>
  </header>`;
}

export function tipsButton(settings: { tipsEnabled: boolean; tipsSeen: boolean }): TemplateResult {
  return html`<button class="button square tips-button ${settings.tipsEnabled && !settings.tipsSeen ? 'tips-unseen' : ''}"
    data-action="tips" aria-label="Launcher tips" title="Launcher tips" ?hidden=${!settings.tipsEnabled}>${icon('help')}</button>`;
}

function sidebar(): TemplateResult {
  return html`<aside class="sidebar">
    <nav aria-label="Navigation">${sidebarEntries(shell.currentPage).map((e) => navButton(e.page, e.icon, e.label))}</nav>
    <div class="side-spacer"></div>
    <button class="sidebar-logo" data-action="quindarell-website" aria-label="Open the Velmora website" title="Open the Velmora website">
      <img src="/assets/icon.png" alt="Velmora" />
    </button>
  </aside>`;
}

function navButton(page: string, iconName: string, label: string): TemplateResult {
  const selected = page === shell.currentPage;
  return html`<button class="nav-button ${selected ? 'selected' : ''}" data-page=${page} title=${label}
    aria-current=${selected ? 'page' : 'false'}>${icon(iconName)}<span>${label}</span></button>`;
}

export function renderPageBody(): TemplateResult {
  if (shell.currentPage === 'home') return homeBody(model.appState);
  if (shell.currentPage === 'versions') return renderVersionsHost();
  if (shell.currentPage === 'settings') return renderSettingsPage(model.appState.settings);
  if (shell.currentPage === 'logs') return renderGameLogHost();
  if (shell.currentPage === 'mods') return renderCatalogHost();
  if (shell.currentPage === 'news') return newsPageBody();
  if (shell.currentPage === 'servers') return serversPageBody();
  if (shell.currentPage === 'locker') return lockerMarkup(model.appState.account !== null);
  if (shell.currentPage === 'shop') return shopMarkup(model.appState.account !== null);
  if (shell.currentPage === 'friends' || shell.currentPage === 'inbox') return communityPageBody(shell.currentPage, model.appState.account !== null);
  return frameBody(shell.currentPage, '');
}

function mainContent(cached: boolean): TemplateResult {
  return html`<div class="page-body" id="content">${cached ? '' : renderPageBody()}</div>${launchBar(model, shell.currentPage)}`;
}

function windowTemplate(cached: boolean): TemplateResult {
  return html`<div class="window" data-page=${shell.currentPage}>
    ${titleBar()}
    <div class="shell">${sidebar()}<main>${mainContent(cached)}</main></div>
    <div id="modal-root"></div>
  </div>`;
}

// What laying the whole window out may take on a busy machine.
const PREPARED_LAYOUT_MS = 60;

// Prepares the first real render while the start-up splash rests: the templates and icons are
// made, the window's pictures decoded and its fonts loaded; once the fonts are there, the whole
// window is styled and laid out once, hidden, and dropped in the same step, so the render after
// the splash finds its styles, fonts and pictures ready. The layout is left out when the fonts
// come too close to `waitEnds` (the splash's fade must not wait for it); what is returned cancels
// it when it has not run yet.
export function prepareShell(waitEnds = Infinity): () => void {
  let cancelled = false;
  applyDocumentSettings();
  const copy = document.createElement('div');
  copy.className = 'shell-preparation';
  render(windowTemplate(false), copy);
  const pictures = startPictures([...copy.querySelectorAll('img')].map((img) => img.src), model.appState.settings);
  for (const src of pictures) {
    const image = new Image();
    image.src = src;
    image.decode().catch(() => {});
  }
  const fonts: Promise<unknown>[] = [];
  document.fonts?.forEach((face) => fonts.push(face.load()));
  void Promise.allSettled(fonts).then(() => {
    if (cancelled || performance.now() > waitEnds - PREPARED_LAYOUT_MS) return;
    document.body.append(copy);
    copy.getBoundingClientRect();
    copy.remove();
  });
  return () => {
    cancelled = true;
  };
}

function rememberScrolls(body: HTMLElement): [Element, number, number][] {
  const list: [Element, number, number][] = [];
  for (const element of [body, ...body.querySelectorAll('*')]) {
    if (element.scrollTop || element.scrollLeft) list.push([element, element.scrollTop, element.scrollLeft]);
  }
  return list;
}

export function redrawLaunchBar(): void {
  updateLaunchBar(model, shell.currentPage);
}

export function renderShell(partial = false, navigation = false, previousPage = shell.currentPage): void {
  if (!closeCurrentSurface()) return;
  stopLocker();
  stopShop();
  disposePlayerPreview();
  stopGameLogPage();
  unmountSettingsPage();
  closeAccountPopover(false, true);
  closeInstancePicker(true);
  closeInboxPopover(false, true);
  // A page change keeps the instances page's body, listeners included, for its return.
  if (!navigation) unmountVersionsPage();
  if (!navigation) unmountCatalogPage();
  if (!navigation) shell.pageCache.clear();
  else if (CACHEABLE_PAGES.has(previousPage)) {
    const body = document.getElementById('content');
    if (body) shell.pageCache.set(previousPage, { body, scrolls: rememberScrolls(body) });
  }
  const kept = navigation ? shell.pageCache.get(shell.currentPage) : undefined;
  shell.renderGeneration += 1;
  closeOpenSelect(true);
  applyDocumentSettings();
  const app = document.getElementById('app')!;
  const main = document.querySelector<HTMLElement>('.shell>main');
  if (partial && main) {
    const windowEl = document.querySelector<HTMLElement>('.window')!;
    windowEl.dataset.page = shell.currentPage;
    const nav = windowEl.querySelector('.sidebar nav')!;
    const entries = document.createElement('div');
    render(html`${sidebarEntries(shell.currentPage).map((e) => navButton(e.page, e.icon, e.label))}`, entries);
    nav.replaceChildren(...entries.childNodes);
    const holder = document.createElement('div');
    render(mainContent(Boolean(kept)), holder);
    main.replaceChildren(...holder.childNodes);
    if (kept) document.getElementById('content')!.replaceWith(kept.body);
  } else {
    // A full render starts from a fresh tree, so lit-html never reuses parts of a replaced one.
    disposeAccountAvatar();
    const holder = document.createElement('div');
    render(windowTemplate(false), holder);
    app.replaceChildren(...holder.childNodes);
    drawAccountAvatarSoon(model.appState.account, isDesktop());
  }
  if (shell.currentPage === 'home') {
    const hero = document.getElementById('hero-launch');
    const bar = document.querySelector('footer.launchbar');
    if (hero && bar) hero.append(bar);
  }
  if (kept) {
    shell.pageCache.delete(shell.currentPage);
    for (const [element, top, left] of kept.scrolls) {
      element.scrollTop = top;
      element.scrollLeft = left;
    }
    kept.body.dispatchEvent(new Event('page-resume'));
  } else {
    startPage(shell.currentPage);
  }
  watchRank(model.appState.account?.uuid ?? null);
  mountUpdateButton();
  onRendered?.();
}

// Draws the page area again, leaving the title bar, sidebar and launch bar as they are. Like any
// render that is not a page change it drops the kept bodies: it stops the instances page and the
// catalogue, and a kept body shown again afterwards would have neither listeners nor fresh data.
export function rerenderPageBody(): void {
  const body = document.getElementById('content');
  if (!body) return;
  shell.pageCache.clear();
  stopLocker();
  stopShop();
  disposePlayerPreview();
  stopGameLogPage();
  unmountSettingsPage();
  unmountVersionsPage();
  unmountCatalogPage();
  const holder = document.createElement('div');
  render(renderPageBody(), holder);
  body.replaceChildren(...holder.childNodes);
  startPage(shell.currentPage);
}

// After a skin was applied: the account record with its new skin, shown everywhere.
function skinChanged(account: Account): void {
  model.appState.account = account;
  renderShell();
  showNotice('Skin saved.');
}

// The 3D player on Home, in the Locker and in the Shop, and those pages' own wiring.
function mountPlayerPages(page: string): void {
  if (page !== 'home' && page !== 'locker' && page !== 'shop') return;
  const { account, settings } = model.appState;
  mountPlayerPreview(account, settings.motion && settings.playerMotion, (text) => showNotice(text));
  if (page === 'home') pollHomeLook(account?.uuid ?? null, settings.cosmeticsOnHome);
  if (page === 'locker') mountLockerPage(account?.uuid ?? null, model.runningInstanceIds().length > 0, skinChanged);
  if (page === 'shop') mountShopPage(account?.uuid ?? null, (text) => showNotice(text));
}

// Starts the page's module: the frames read their source once.
function startPage(page: string): void {
  mountPlayerPages(page);
  mountFriendsList(model.appState.account?.uuid ?? null);
  if (page === 'inbox') mountInbox(model.appState.account?.uuid ?? null);
  if (page === 'versions') {
    const host = document.getElementById('versions-host');
    if (host) mountVersionsPage(host);
    return;
  }
  if (page === 'settings') return mountSettingsNavigation();
  if (page === 'mods') {
    const host = document.getElementById('catalog-host');
    if (host) mountCatalogPage(host, () => shell.renderGeneration);
    return;
  }
  if (page === 'logs') {
    const host = document.querySelector<HTMLElement>('.game-log-host');
    if (host) mountGameLogPage(host, () => navigateTo(shell.returnPage, false));
    return;
  }
  if (page === 'news' || page === 'servers') {
    const root = document.querySelector<HTMLElement>(page === 'news' ? '.news-page' : '.directory-page');
    if (root && page === 'news') mountNewsPage(root);
    if (root && page === 'servers') mountServersPage(root, (text) => showNotice(text));
    return;
  }
}

// The three groups of the page area that the change animation moves.
const GROUPS: Record<string, string[]> = {
  header: ['.versions-toolbar', '.catalog-dialog>header', '.library-page>header', '.settings-groups', '.locker-tabs', '.shop-toolbar', '.game-log-header', '.page-heading'],
  search: ['.version-search', '#content-search-form', '.directory-search', '.locker-toolbar'],
  body: ['.catalog-results', '.expert-instances:not([hidden])', '.versions-browser', '#news-page-content', '.library-scroll-body', '.settings-sections', '.locker-browser>section:not([hidden])', '.shop-grid', '.page-status'],
};
const changeAnimations: Animation[] = [];

function findGroup(selectors: string[]): HTMLElement | null {
  for (const selector of selectors) {
    for (const element of document.querySelectorAll<HTMLElement>(selector)) {
      const box = element.getBoundingClientRect();
      if (box.width > 0 && box.height > 0 && getComputedStyle(element).display !== 'none') return element;
    }
  }
  return null;
}

export function cancelPageAnimations(): void {
  for (const a of changeAnimations.splice(0)) a.cancel();
}

export function navigateTo(page: string, push = true, direction = 1): void {
  if (page === shell.currentPage || !closeCurrentSurface()) return;
  void closeModal(false, false);
  const previous = shell.currentPage;
  shell.currentPage = page;
  if (page !== 'logs') shell.returnPage = page;
  if (push) {
    shell.historyIndex += 1;
    history.pushState({ page, index: shell.historyIndex }, '');
  }
  const before = Object.fromEntries(Object.entries(GROUPS).map(([name, list]) => {
    const element = findGroup(list);
    return [name, element ? element.getBoundingClientRect() : null];
  }));
  const started = performance.now();
  renderShell(true, true, previous);
  const took = performance.now() - started;
  document.documentElement.dataset.lastNavMs = String(Math.round(took));
  console.info(`velmora-trace: page switch ${took.toFixed(1)} ms`);
  cancelPageAnimations();
  if (!motionAllowed()) return;
  for (const [name, list] of Object.entries(GROUPS)) {
    const element = findGroup(list);
    if (!element) continue;
    const now = element.getBoundingClientRect();
    const old = before[name];
    const frames: Keyframe[] = old
      ? [{ transform: `translate(${old.left - now.left}px, ${old.top - now.top}px)`, opacity: 1, ...(name === 'search' ? { width: `${old.width}px` } : {}) },
         { transform: 'none', opacity: 1, ...(name === 'search' ? { width: `${now.width}px` } : {}) }]
      : [{ transform: `translateX(${direction * 12}px)`, opacity: 0.65 }, { transform: 'none', opacity: 1 }];
    changeAnimations.push(element.animate(frames, { duration: 240, easing: 'cubic-bezier(.22,.75,.25,1)' }));
  }
}

export function installHistory(): void {
  history.replaceState({ page: 'home', index: 0 }, '');
  addEventListener('popstate', (event) => {
    const entry = historyPage(event.state);
    if (!entry) return;
    const direction = entry.index < shell.historyIndex ? -1 : 1;
    shell.historyIndex = entry.index;
    navigateTo(entry.page, false, direction);
  });
  const suppress = (event: MouseEvent) => {
    if (event.button === 3 || event.button === 4) event.preventDefault();
  };
  addEventListener('mousedown', suppress, true);
  addEventListener('auxclick', suppress, true);
  addEventListener('mouseup', (event) => {
    if (event.button !== 3 && event.button !== 4) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.button === 3) history.back();
    else history.forward();
  }, true);
}

export function pageTitle(page: string): string {
  return PAGE_TITLES[page] ?? 'Settings';
}
