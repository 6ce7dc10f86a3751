// The inbox, in the title bar's popover and on the inbox page: search, the "Unread" filter, the
// list and the chosen message's detail (shown as plain text) with its actions. It loads once per
// mount and does not poll. The rules live in inbox-rules.ts.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { setStatusLine, startView } from './status-line';
import {
  detailActions, emptyInboxText, INBOX_DONE, messageDate, readInbox, senderOf, visibleMessages, type InboxAction, type InboxMessage,
} from './inbox-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

interface Mount {
  root: HTMLElement;
  generation: number;
  signedIn: boolean;
  friendRequests: (() => void) | null;
}

const inbox = {
  messages: [] as InboxMessage[],
  uuid: null as string | null,
  selected: null as string | null,
  generation: 0,
  busy: false,
  search: '',
  unreadOnly: false,
  asking: null as 'reject' | 'delete' | null,
  mount: null as Mount | null,
};

export function inboxMarkup(signedIn: boolean): TemplateResult {
  return html`<div class="inbox-page">
    <div class="inbox-tools">
      <input id="inbox-search" type="search" placeholder="Search messages…" aria-label="Search messages" autocomplete="off" />
      <button class="button small" id="inbox-unread" type="button" aria-pressed="false">Unread</button>
      <button class="button square" id="inbox-refresh" type="button" aria-label="Refresh inbox" title="Refresh inbox"
        ?disabled=${!signedIn}>${icon('refresh')}</button>
    </div>
    <div class="inbox-columns">
      <div class="inbox-list" role="list" aria-label="Messages"></div>
      <div class="inbox-detail"></div>
    </div>
    <p id="inbox-status" class="inbox-status muted" role="status">${signedIn ? 'Loading messages…' : ''}</p>
  </div>`;
}

const isCurrent = (m: Mount) => inbox.mount === m && m.generation === inbox.generation && m.root.isConnected;

const setStatus = (m: Mount, text: string) => setStatusLine(m.root, '#inbox-status', text);

function listMarkup(m: Mount): TemplateResult {
  const shown = m.signedIn ? visibleMessages(inbox.messages, inbox.unreadOnly, inbox.search) : [];
  if (shown.length === 0) return html`<p class="inbox-empty muted">${emptyInboxText(m.signedIn, inbox.messages.length)}</p>`;
  return html`${shown.map((message) => html`<button type="button" role="listitem"
      class="inbox-message ${message.id === inbox.selected ? 'selected' : ''} ${message.read ? '' : 'unread'}" data-notice=${message.id}>
      ${icon('mail')}<span class="inbox-message-text"><strong translate="no">${message.title}</strong>
        <small><span translate="no">${senderOf(message)}</span> <time>${messageDate(message.created)}</time></small></span>
      ${message.read ? '' : html`<i class="unread-dot" role="img" aria-label="Unread"></i>`}
    </button>`)}`;
}

function detailMarkup(m: Mount): TemplateResult {
  const message = inbox.messages.find((x) => x.id === inbox.selected);
  if (!m.signedIn || !message) {
    return html`<div class="inbox-empty">${icon('mail')}<p>${m.signedIn ? (inbox.messages.length ? 'Select a message' : 'Inbox') : 'Sign in to view your inbox.'}</p></div>`;
  }
  const actions = detailActions(message, inbox.asking, m.friendRequests !== null);
  return html`<article class="inbox-message-detail">
    <header><span translate="no">${senderOf(message)}</span><time>${messageDate(message.created)}</time></header>
    <h3 translate="no">${message.title}</h3>
    <p class="inbox-message-body" translate="no">${message.body}</p>
    <div class="inbox-actions">
      ${actions.question ? html`<p>${actions.question}</p>` : ''}
      ${actions.buttons.map((b) => html`<button type="button" class="button small ${b.primary ? 'primary' : ''}" data-inbox-does=${b.does}
        ?disabled=${inbox.busy}>${b.label}</button>`)}
    </div>
  </article>`;
}

function draw(m: Mount): void {
  const list = m.root.querySelector<HTMLElement>('.inbox-list');
  const detail = m.root.querySelector<HTMLElement>('.inbox-detail');
  if (list) render(listMarkup(m), list);
  if (detail) render(detailMarkup(m), detail);
  const unread = m.root.querySelector<HTMLElement>('#inbox-unread');
  if (unread) {
    unread.setAttribute('aria-pressed', String(inbox.unreadOnly));
    unread.classList.toggle('primary', inbox.unreadOnly);
  }
  const refresh = m.root.querySelector<HTMLButtonElement>('#inbox-refresh');
  if (refresh) refresh.disabled = !m.signedIn || inbox.busy;
}

function take(answer: unknown): void {
  inbox.messages = readInbox(answer);
  if (!inbox.messages.some((x) => x.id === inbox.selected)) {
    inbox.selected = null;
    inbox.asking = null;
  }
}

async function run(m: Mount, busyText: string, command: string, args: Record<string, unknown>, done: string): Promise<void> {
  if (inbox.busy || !m.signedIn || !isDesktop()) return;
  inbox.busy = true;
  setStatus(m, busyText);
  draw(m);
  try {
    const answer = await invokeCommand(command, args);
    if (!isCurrent(m)) return;
    take(answer);
    setStatus(m, done);
  } catch (error) {
    if (!isCurrent(m)) return;
    setStatus(m, String(error));
  } finally {
    if (inbox.mount === m) inbox.busy = false;
  }
  if (isCurrent(m)) draw(m);
}

function open(m: Mount, id: string): void {
  if (inbox.busy) return;
  inbox.selected = id;
  inbox.asking = null;
  draw(m);
  const message = inbox.messages.find((x) => x.id === id);
  if (!message || message.read || !isDesktop()) return;
  // Marked read once: the answer holds the message as read.
  inbox.busy = true;
  invokeCommand('read_inbox', { id }).then((answer) => {
    if (isCurrent(m)) take(answer);
  }, (error) => {
    if (isCurrent(m)) setStatus(m, String(error));
  }).finally(() => {
    if (inbox.mount === m) inbox.busy = false;
    if (isCurrent(m)) draw(m);
  });
}

function act(m: Mount, action: InboxAction): void {
  const id = inbox.selected;
  if (id === null) return;
  inbox.asking = null;
  void run(m, 'Saving…', 'inbox_action', { id, action }, INBOX_DONE[action]);
}

function wire(m: Mount): void {
  const search = m.root.querySelector<HTMLInputElement>('#inbox-search');
  search?.addEventListener('input', () => {
    inbox.search = search.value;
    draw(m);
  });
  m.root.querySelector('#inbox-unread')?.addEventListener('click', () => {
    inbox.unreadOnly = !inbox.unreadOnly;
    draw(m);
  });
  m.root.querySelector('#inbox-refresh')?.addEventListener('click', () => void load(m));
  m.root.addEventListener('click', (event) => {
    const target = event.target as HTMLElement;
    const item = target.closest<HTMLElement>('.inbox-message');
    if (item) return open(m, item.dataset.notice ?? '');
    const button = target.closest<HTMLButtonElement>('[data-inbox-does]');
    if (!button || button.disabled) return;
    const does = button.dataset.inboxDoes;
    if (does === 'ask-reject' || does === 'ask-delete') {
      inbox.asking = does === 'ask-reject' ? 'reject' : 'delete';
      draw(m);
      m.root.querySelector<HTMLElement>('[data-inbox-does].primary')?.focus();
    } else if (does === 'cancel') {
      inbox.asking = null;
      draw(m);
    } else if (does === 'friend-requests') {
      m.friendRequests?.();
    } else if (does === 'accept' || does === 'reject' || does === 'delete') {
      act(m, does);
    }
  });
}

const load = (m: Mount) => run(m, 'Loading messages…', 'launcher_inbox', {}, '');

// Wires the inbox inside `root` for the account `uuid` (null when signed out); `friendRequests`,
// when given, opens the friend requests from a friend-request message.
export function mountInbox(uuid: string | null, friendRequests: (() => void) | null = null,
                           root = document.querySelector<HTMLElement>('.inbox-page')): void {
  inbox.generation += 1;
  inbox.mount = null;
  if (!root) return;
  if (uuid !== inbox.uuid) {
    inbox.messages = [];
    inbox.selected = null;
    inbox.uuid = uuid;
  }
  inbox.search = '';
  inbox.asking = null;
  inbox.busy = false;
  const m: Mount = { root, generation: inbox.generation, signedIn: uuid !== null, friendRequests };
  inbox.mount = m;
  startView({ signedIn: m.signedIn, wire: () => wire(m), draw: () => draw(m), status: (text) => setStatus(m, text), load: () => void load(m) });
}

export function resetInbox(): void {
  inbox.generation += 1;
  inbox.mount = null;
  inbox.messages = [];
  inbox.uuid = null;
  inbox.selected = null;
  inbox.asking = null;
  inbox.busy = false;
}
