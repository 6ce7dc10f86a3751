// The News page and the Home page's deck of release notes.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { motionAllowed } from '../controls/motion';
import { fillRemotePictures } from '../media/safe-picture';
import { newsImageSource } from '../media/remote-pictures';
import { displayDate, type Feed, feedStatus, type NewsFilter, type NewsItem, type NewsView, passesFilter, selectedItem, sourceLabel, viewItems } from './news-items';
import { sanitizePatchNotes } from './patch-notes';
import { releaseNotes } from './release-notes';

const icon = (name: string, classes = '') => unsafeHTML(pixelIcon(name, classes));

const state = {
  view: 'news' as NewsView, filter: 'all' as NewsFilter, selected: null as string | null,
  news: null as Feed | null, patches: null as Feed | null, status: 'Loading Minecraft news…',
};
let renderGeneration = 0;
let missed = false;
let shownKey = '';
let deckIndex = 0;

const viewKey = () => JSON.stringify([state.view, state.filter, state.selected]);
const content = () => document.getElementById('news-page-content');

export function openNewsItem(id: string): void {
  state.selected = id;
  state.view = 'news';
  state.filter = 'all';
}

export function newsPageBody(): TemplateResult {
  return html`<div class="news-page">
    <header class="news-toolbar">
      <span class="news-views">
        <button class="button small" data-news-mode="news">${icon('news')}<span>News</span></button>
        <button class="button small" data-news-mode="changes">${icon('news')}<span>Changelog</span></button>
      </span>
      <span class="news-filters">${(['all', 'velmora', 'minecraft', 'launcher'] as const).map((f) =>
        html`<button class="button small" data-news-filter=${f}>${f === 'all' ? 'All' : sourceLabel(f)}</button>`)}</span>
      <p class="news-feed-status" id="news-feed-status" role="status">${state.status}</p>
    </header>
    <div class="news-page-content" id="news-page-content"></div>
  </div>`;
}

function picture(item: NewsItem, eager = false): TemplateResult {
  const src = newsImageSource(item.image);
  if (!src) return html`<span class="news-picture empty"></span>`;
  const priority = eager ? 'high' : 'auto';
  if (src.startsWith('/assets/')) {
    return html`<img class="news-picture" src=${src} alt="" loading=${eager ? 'eager' : 'lazy'} fetchpriority=${priority} />`;
  }
  return html`<img class="news-picture" hidden data-remote=${src} alt="" fetchpriority=${priority} />`;
}

const badge = (item: NewsItem) => html`<span class="news-badge" data-source=${item.source}>${sourceLabel(item.source)}</span>`;

function tile(item: NewsItem, large: boolean): TemplateResult {
  return html`<button class="news-tile ${large ? 'large' : ''}" data-news-item=${item.id}>
    ${picture(item, large)}<span class="news-tile-copy">${badge(item)}<small>${displayDate(item.date)}</small>
    <strong>${item.title}</strong><span>${item.summary}</span></span></button>`;
}

function article(item: NewsItem): TemplateResult {
  return html`<article class="news-article">
    <button class="button small" data-news-back>${icon('arrow')}<span>${state.view === 'news' ? 'All news' : 'All changes'}</span></button>
    <div class="news-article-picture">${picture(item, true)}${badge(item)}</div>
    <div class="news-article-copy"><small>${displayDate(item.date)}</small><h2>${item.title}</h2><p class="lead">${item.summary}</p>
      ${(item.sections ?? []).map((s) => html`<h3>${s.title}</h3><ul>${s.changes.map((c) => html`<li>${c}</li>`)}</ul>`)}
      ${item.contentPath
        ? html`<div class="patch-notes" data-test="patch-notes">Loading patch notes…</div>`
        : item.url ? html`<button class="button" data-news-open>Read on Minecraft.net ${icon('arrow')}</button>` : ''}
    </div></article>`;
}

function setStatus(text: string): void {
  state.status = text;
  const line = document.getElementById('news-feed-status');
  if (line) line.textContent = text;
}

export function renderNewsPage(): void {
  const body = content();
  if (!body) {
    missed = true;
    return;
  }
  missed = false;
  shownKey = viewKey();
  const generation = ++renderGeneration;
  for (const b of document.querySelectorAll<HTMLElement>('[data-news-mode]')) b.setAttribute('aria-pressed', String(b.dataset.newsMode === state.view));
  for (const b of document.querySelectorAll<HTMLElement>('[data-news-filter]')) {
    b.setAttribute('aria-pressed', String(b.dataset.newsFilter === state.filter));
    if (b.dataset.newsFilter === 'launcher') b.hidden = state.view !== 'changes';
  }
  const items = viewItems(state.view, state.news, state.patches);
  const chosen = selectedItem(items, state.selected);
  if (chosen) {
    render(article(chosen), body);
    if (chosen.contentPath) {
      const done = (fill: (box: HTMLElement) => void) => {
        const box = body.querySelector<HTMLElement>('.patch-notes');
        if (generation === renderGeneration && box) fill(box);
      };
      invokeCommand<string>('library_patch_notes', { path: chosen.contentPath }).then(
        (text) => done((box) => box.replaceChildren(sanitizePatchNotes(String(text)))),
        () => done((box) => (box.textContent = 'Patch notes are unavailable right now. Try again later.')));
    }
  } else {
    const shown = items.filter((i) => passesFilter(i, state.filter));
    render(shown.length
      ? html`${tile(shown[0]!, true)}<div class="news-grid">${shown.slice(1).map((i) => tile(i, false))}</div>`
      : html`<p class="muted">No articles are available in this category yet.</p>`, body);
  }
  fillRemotePictures(body);
}

function toTop(): void {
  content()?.scrollTo({ top: 0 });
}

async function loadFeeds(): Promise<void> {
  if (!isDesktop()) {
    setStatus('Minecraft feeds are unavailable. Saved articles and Velmora updates are still here.');
    return;
  }
  setStatus('Loading Minecraft news…');
  const [news, patches] = await Promise.allSettled([
    invokeCommand<Feed>('library_feed', { kind: 'news' }), invokeCommand<Feed>('library_feed', { kind: 'patches' })]);
  if (news.status === 'fulfilled') state.news = news.value;
  if (patches.status === 'fulfilled') state.patches = patches.value;
  setStatus(feedStatus(news.status === 'rejected' || patches.status === 'rejected', state.news, state.patches));
  renderNewsPage();
}

export function mountNewsPage(root: HTMLElement): void {
  root.addEventListener('click', (event) => {
    const target = event.target as HTMLElement;
    const mode = target.closest<HTMLElement>('[data-news-mode]');
    const filter = target.closest<HTMLElement>('[data-news-filter]');
    const item = target.closest<HTMLElement>('[data-news-item]');
    if (mode) {
      state.view = mode.dataset.newsMode as NewsView;
      state.selected = null;
      if (state.view === 'news' && state.filter === 'launcher') state.filter = 'all';
    } else if (filter) {
      state.filter = filter.dataset.newsFilter as NewsFilter;
      state.selected = null;
      toTop();
    } else if (item) {
      state.selected = item.dataset.newsItem!;
    } else if (target.closest('[data-news-back]')) {
      state.selected = null;
    } else if (target.closest('[data-news-open]')) {
      const chosen = selectedItem(viewItems(state.view, state.news, state.patches), state.selected);
      if (chosen?.url) invokeCommand('library_open_article', { url: chosen.url }).catch((e) => setStatus(String(e)));
      return;
    } else return;
    renderNewsPage();
    if (item || target.closest('[data-news-back]')) toTop();
  });
  // The shell tells the page area when it shows this kept body again.
  root.closest('#content')?.addEventListener('page-resume', () => {
    if (root.isConnected && (missed || shownKey !== viewKey())) renderNewsPage();
  });
  renderNewsPage();
  void loadFeeds();
}

// The deck on the Home page: one release note at a time.
function deckSlide(): TemplateResult {
  const n = releaseNotes[deckIndex]!;
  return html`<button class="news-card" data-news-card aria-label=${`Read ${n.title}`}>
    <img src="/assets/news.png" alt="" width="800" height="450" /><span class="news-channel">UPDATE</span>
    <small>${n.date}</small><strong>${n.title}</strong><span>${n.summary}</span><em>Read update</em></button>`;
}

function drawDeck(deck: HTMLElement, direction = 0): void {
  render(html`<section class="news-deck-region" role="region" aria-label="Velmora updates">
    <div class="news-slide">${deckSlide()}</div>
    <div class="news-deck-controls">
      <button class="button square" data-news-prev aria-label="Previous update" title="Previous update" ?disabled=${deckIndex === 0}>${icon('arrow', 'flip')}</button>
      <span aria-live="polite">${deckIndex + 1} / ${releaseNotes.length}</span>
      <button class="button square" data-news-next aria-label="Next update" title="Next update" ?disabled=${deckIndex === releaseNotes.length - 1}>${icon('arrow')}</button>
    </div></section>`, deck);
  const slide = deck.querySelector<HTMLElement>('.news-slide');
  if (direction && slide && motionAllowed()) {
    slide.getAnimations().forEach((a) => a.cancel());
    slide.animate([{ opacity: 0.35, transform: `translateX(${8 * direction}px)` }, { opacity: 1, transform: 'none' }],
      { duration: 220, easing: 'cubic-bezier(.16,1,.3,1)' });
  }
}

export function wireNewsDeck(open: (id: string) => void): void {
  const deck = document.querySelector<HTMLElement>('.news-deck');
  if (!deck || deck.dataset.wired) return;
  deck.dataset.wired = 'yes';
  drawDeck(deck);
  deck.addEventListener('click', (event) => {
    const target = event.target as HTMLElement;
    if (target.closest('[data-news-card]')) return open(releaseNotes[deckIndex]!.id);
    const step = target.closest('[data-news-prev]') ? -1 : target.closest('[data-news-next]') ? 1 : 0;
    if (!step) return;
    deckIndex = Math.min(releaseNotes.length - 1, Math.max(0, deckIndex + step));
    drawDeck(deck, step);
  });
}
