// The server directory page: the day's most played servers, a searchable list, details with the
// address to copy, and favourites kept in the page's local storage.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { fillRemotePictures } from '../media/safe-picture';
import { serverMediaSource, stripFormattingCodes } from '../media/remote-pictures';
import {
  type Directory, emptyListText, failedStatus, FAVORITES_KEY, matchingServers, monogram, readFavorites, type Server, type ServerSort,
  snapshotStatus, totalLine,
} from './directory-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));
const count = (n: number) => n.toLocaleString();

function storedFavorites(): Set<string> {
  try {
    return readFavorites(localStorage.getItem(FAVORITES_KEY));
  } catch {
    return new Set();
  }
}

const kept = { directory: null as Directory | null, search: '', sort: 'online' as ServerSort, favorites: storedFavorites(),
  status: 'Loading daily server list…' };
let selected: string | null = null;
let loading = false;
let missed = false;
let notice: (text: string) => void = () => {};

export function serversPageBody(): TemplateResult {
  return html`<div class="directory-page">
    <header class="directory-header">${icon('server')}<div><h1>Minecraft servers</h1><p id="directory-total">Discover</p></div>
      <button class="button square" id="server-refresh" aria-label="Refresh server directory" title="Refresh">${icon('refresh')}</button></header>
    <p class="directory-status" id="directory-status" role="status">${kept.status}</p>
    <section class="directory-best-section"><h2>Most played</h2><p class="muted">The daily Discover selection.</p>
      <div class="directory-best" id="directory-best"></div></section>
    <div class="directory-columns">
      <section class="directory-main"><header><h2>All servers</h2>
        <span class="directory-sort"><button class="button small" data-server-sort="online">Online now</button>
          <button class="button small" data-server-sort="name">Name</button></span></header>
        <div class="directory-search"><input id="server-search" type="search" placeholder="Search name, IP or description…" .value=${kept.search} />
          <button class="button square" id="server-clear" aria-label="Clear search" title="Clear search">${icon('close')}</button></div>
        <div id="server-results"></div><p class="muted" id="server-result-count"></p></section>
      <aside class="directory-side"><h2>Your favorites</h2><div id="directory-favorites"></div>
        <p class="muted">Save servers from their details to find them here.</p></aside>
    </div>
    <p class="muted directory-footnote">Player counts are collected by Velmora once a day. Your launcher loads the saved list.</p>
  </div>`;
}

function serverIcon(s: Server): TemplateResult {
  const src = serverMediaSource(s.icon);
  return html`<span class="server-icon has-fallback"><span class="monogram">${monogram(s.name)}</span>
    ${src ? html`<img hidden data-remote=${src} alt="" loading="lazy" />` : ''}</span>`;
}

function cover(s: Server, variant: number): TemplateResult {
  const src = serverMediaSource(s.banner);
  return html`<span class="server-cover art-${variant} has-fallback"><span class="cover-word">${s.name}</span>
    ${src ? html`<img hidden data-remote=${src} alt="" />` : ''}</span>`;
}

const motd = (s: Server) => html`<span class="server-motd">${stripFormattingCodes(s.description)}</span>`;

function detail(s: Server): TemplateResult {
  const favorite = kept.favorites.has(s.id);
  const banner = serverMediaSource(s.banner);
  return html`<article class="server-detail">
    <button class="button small" data-server-back>${icon('arrow')}<span>All servers</span></button>
    ${banner ? html`<img class="server-banner" hidden data-remote=${banner} alt="" />` : ''}
    <h2>${s.name}</h2>${motd(s)}
    <p>${count(s.online)} players · ${count(s.maximum)} slots</p>
    <p>Use this address in Minecraft’s Direct Connection.</p>
    <div class="server-address"><code>${s.address}</code><button class="button small" data-server-copy>${icon('copy')}<span>Copy</span></button></div>
    <button class="button small" data-server-favorite aria-pressed=${favorite ? 'true' : 'false'}>${favorite ? 'Remove from favorites' : 'Add to favorites'}</button>
  </article>`;
}

export function renderServersPage(): void {
  const results = document.getElementById('server-results');
  if (!results) {
    missed = true;
    return;
  }
  missed = false;
  const servers = kept.directory?.servers ?? [];
  const set = (id: string, value: TemplateResult | string) => {
    const el = document.getElementById(id);
    if (el) render(value, el);
  };
  if (kept.directory) set('directory-total', totalLine(servers, count));
  set('directory-best', html`${servers.slice(0, 4).map((s, i) => html`<button class="server-feature" data-server=${s.id}>
    ${cover(s, i % 4)}<span class="server-feature-head">${serverIcon(s)}<strong>${s.name}</strong><small>${s.address}</small></span>
    <span class="server-rank"><strong>Daily #${i + 1}</strong><small>Discover ranking</small></span>
    <span class="server-online"><strong>${count(s.online)}</strong><small>players online</small></span>${motd(s)}</button>`)}`);
  const favorites = servers.filter((s) => kept.favorites.has(s.id));
  set('directory-favorites', favorites.length
    ? html`${favorites.map((s) => html`<button class="server-favorite" data-server=${s.id}>${serverIcon(s)}<strong>${s.name}</strong>
        <small>${count(s.online)} players</small></button>`)}`
    : html`<p class="muted">No favorites yet.</p>`);
  for (const b of document.querySelectorAll<HTMLElement>('[data-server-sort]')) b.setAttribute('aria-pressed', String(b.dataset.serverSort === kept.sort));
  const chosen = servers.find((s) => s.id === selected);
  if (chosen) {
    render(detail(chosen), results);
    set('server-result-count', '');
  } else {
    const shown = matchingServers(servers, kept.search, kept.sort);
    render(shown.length
      ? html`<table class="server-table"><thead><tr><th>#</th><th>Server</th><th>Players</th><th></th></tr></thead><tbody>
        ${shown.map((s, i) => html`<tr><td>${i + 1}</td>
          <td><button class="server-row-name" data-server=${s.id}>${serverIcon(s)}<span><strong>${s.name}</strong><small>${s.address}</small>${motd(s)}</span></button></td>
          <td>${count(s.online)}</td><td><button class="button square" data-server=${s.id} aria-label=${`Server details for ${s.name}`}
            title="Server details">${icon('arrow')}</button></td></tr>`)}</tbody></table>`
      : html`<p class="muted">${emptyListText(servers.length)}</p>`, results);
    set('server-result-count', `${shown.length} of ${servers.length} servers`);
  }
  fillRemotePictures(document.querySelector('.directory-page') ?? results);
}

function setStatus(text: string): void {
  kept.status = text;
  const line = document.getElementById('directory-status');
  if (line) line.textContent = text;
}

async function load(): Promise<void> {
  if (loading) return;
  if (!isDesktop()) return setStatus('The daily server list is available in the desktop launcher.');
  loading = true;
  const refresh = document.getElementById('server-refresh') as HTMLButtonElement | null;
  if (refresh) refresh.disabled = true;
  setStatus('Loading daily server list…');
  try {
    kept.directory = await invokeCommand<Directory>('server_directory', {});
    renderServersPage();
    setStatus(snapshotStatus(kept.directory, (seconds) => new Date(seconds * 1000).toLocaleString()));
  } catch {
    setStatus(failedStatus(kept.directory !== null));
  } finally {
    loading = false;
    const button = document.getElementById('server-refresh') as HTMLButtonElement | null;
    if (button) button.disabled = false;
  }
}

function saveFavorites(): void {
  try {
    localStorage.setItem(FAVORITES_KEY, JSON.stringify([...kept.favorites]));
  } catch {
    notice('Favorites could not be saved.');
  }
}

export function mountServersPage(root: HTMLElement, notify: (text: string) => void): void {
  notice = notify;
  selected = null;
  root.addEventListener('click', (event) => {
    const target = event.target as HTMLElement;
    const open = target.closest<HTMLElement>('[data-server]');
    const sort = target.closest<HTMLElement>('[data-server-sort]');
    if (open) {
      selected = open.dataset.server!;
      renderServersPage();
      document.querySelector('.server-detail')?.scrollIntoView({ block: 'start', behavior: 'instant' });
      document.querySelector<HTMLElement>('[data-server-back]')?.focus({ preventScroll: true });
    } else if (sort) {
      kept.sort = sort.dataset.serverSort as ServerSort;
      selected = null;
      renderServersPage();
    } else if (target.closest('[data-server-back]')) {
      selected = null;
      renderServersPage();
    } else if (target.closest('[data-server-favorite]') && selected) {
      if (kept.favorites.has(selected)) kept.favorites.delete(selected);
      else kept.favorites.add(selected);
      saveFavorites();
      renderServersPage();
    } else if (target.closest('[data-server-copy]')) {
      const address = kept.directory?.servers.find((s) => s.id === selected)?.address ?? '';
      navigator.clipboard.writeText(address).then(() => notice('Server address copied.'),
        () => notice('Clipboard unavailable. Select and copy the address.'));
    } else if (target.closest('#server-clear')) {
      kept.search = '';
      selected = null;
      const field = document.getElementById('server-search') as HTMLInputElement | null;
      if (field) field.value = '';
      renderServersPage();
      field?.focus();
    } else if (target.closest('#server-refresh')) {
      void load();
    }
  });
  root.addEventListener('input', (event) => {
    const field = event.target as HTMLInputElement;
    if (field.id !== 'server-search') return;
    kept.search = field.value;
    selected = null;
    renderServersPage();
  });
  root.closest('#content')?.addEventListener('page-resume', () => {
    if (root.isConnected && missed) renderServersPage();
  });
  renderServersPage();
  void load();
}
