// The game-log page: the live tail of one running instance's log, filtered, followed, paused
// and copied. Its text is only ever written as text.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { appendLog, emptyLogText, filterLog, logStatus } from './log-buffer';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

interface LogInstance { id: string; name: string; running?: boolean }
interface LogChunk { text: string; offset: number; reset: boolean }

export const LOG_POLL_MS = 1000;
export const FILTER_DELAY_MS = 70;

export function renderGameLogHost(): TemplateResult {
  return html`<section class="game-log-host game-log-page" data-test="logs-page"></section>`;
}

let stopCurrent: (() => void) | null = null;

export function stopGameLogPage(): void {
  stopCurrent?.();
  stopCurrent = null;
}

export function mountGameLogPage(host: HTMLElement, close: () => void): void {
  stopGameLogPage();
  render(html`<header class="game-log-header">${icon('news')}<div><h1>Game logs</h1><p>Live output from your running instances.</p></div>
      <button class="button square" id="close-game-log" aria-label="Close game logs" title="Close game logs">${icon('close')}</button></header>
    <div class="log-tools">
      <input id="log-search" type="search" placeholder="Filter log…" aria-label="Filter log" />
      <button class="button square" id="log-clear-search" aria-label="Clear filter" title="Clear filter">${icon('eraser')}</button>
      <button class="button" id="log-pause">Pause</button>
      <button class="switch on" id="log-follow" role="switch" aria-checked="true" aria-label="Follow log output"><span></span></button><span>Follow</span>
      <button class="button" id="log-copy">${icon('copy')}<span>Copy</span></button>
    </div>
    <div class="log-body">
      <pre id="log-output" tabindex="0" aria-label="Game output" data-test="log-output">Waiting for game output…</pre>
      <aside class="log-aside"><h2>Instances</h2><div id="log-instances"></div><p id="log-status" role="status"></p></aside>
    </div>`, host);
  const $ = <T extends HTMLElement>(id: string) => host.querySelector<T>(`#${id}`)!;
  const output = $<HTMLPreElement>('log-output');
  const search = $<HTMLInputElement>('log-search');
  const status = $('log-status');
  const list = $('log-instances');
  const page = { selected: '', offset: 0, paused: false, follow: true, alive: true, generation: 0, drawnList: '', buffer: '' };
  let pollTimer = 0;
  let filterTimer = 0;
  let frame = 0;

  const draw = () => {
    if (!page.alive || frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      if (!page.alive) return;
      const shown = filterLog(page.buffer, search.value);
      output.textContent = shown || emptyLogText(search.value);
      if (page.follow) output.scrollTop = output.scrollHeight;
    });
  };
  const markSelected = () => list.querySelectorAll<HTMLElement>('[data-log-instance]').forEach((b) =>
    b.classList.toggle('primary', b.dataset.logInstance === page.selected));
  const select = (id: string) => {
    if (id === page.selected) return;
    page.selected = id;
    page.generation += 1;
    page.offset = 0;
    page.buffer = '';
    draw();
    markSelected();
  };
  const poll = async () => {
    if (!page.alive) return;
    try {
      if (document.hidden || !isDesktop()) return;
      const instances = await invokeCommand<LogInstance[]>('game_log_instances');
      if (!page.alive) return;
      if (!page.selected && instances.length > 0) select(instances[0]!.id);
      const serial = JSON.stringify(instances.map((i) => [i.id, i.name]));
      if (serial !== page.drawnList) {
        page.drawnList = serial;
        render(html`${instances.map((i) => html`<button class="button small" data-log-instance=${i.id} translate="no">${i.name}</button>`)}`, list);
        markSelected();
      }
      status.textContent = logStatus(instances.length);
      if (!page.selected || page.paused) return;
      const generation = page.generation;
      const chunk = await invokeCommand<LogChunk>('read_game_log', { instanceId: page.selected, offset: page.offset });
      if (!page.alive || generation !== page.generation) return;
      page.offset = chunk.offset;
      if (chunk.text || chunk.reset) {
        page.buffer = appendLog(page.buffer, chunk.text, chunk.reset);
        draw();
      }
    } catch (error) {
      if (page.alive) status.textContent = String(error);
    } finally {
      if (page.alive) pollTimer = window.setTimeout(() => void poll(), LOG_POLL_MS);
    }
  };
  const keys = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || event.defaultPrevented || document.querySelector('.bedrock-select-menu')) return;
    event.preventDefault();
    close();
  };
  host.addEventListener('click', (event) => {
    const target = (event.target as HTMLElement).closest<HTMLElement>('button');
    if (!target) return;
    if (target.dataset.logInstance) select(target.dataset.logInstance);
    else if (target.id === 'close-game-log') close();
    else if (target.id === 'log-clear-search') {
      search.value = '';
      draw();
      search.focus();
    } else if (target.id === 'log-pause') {
      page.paused = !page.paused;
      target.textContent = page.paused ? 'Resume' : 'Pause';
    } else if (target.id === 'log-follow') {
      page.follow = !page.follow;
      target.classList.toggle('on', page.follow);
      target.setAttribute('aria-checked', String(page.follow));
      if (page.follow) draw();
    } else if (target.id === 'log-copy') {
      const text = filterLog(page.buffer, search.value);
      Promise.resolve().then(() => navigator.clipboard.writeText(text)).then(
        () => (status.textContent = 'Log copied.'),
        () => (status.textContent = 'Select the text and press Ctrl+C to copy.'),
      );
    }
  });
  search.addEventListener('input', () => {
    clearTimeout(filterTimer);
    filterTimer = window.setTimeout(draw, FILTER_DELAY_MS);
  });
  addEventListener('keydown', keys);
  stopCurrent = () => {
    page.alive = false;
    page.generation += 1;
    clearTimeout(pollTimer);
    clearTimeout(filterTimer);
    if (frame) cancelAnimationFrame(frame);
    removeEventListener('keydown', keys);
  };
  void poll();
}
