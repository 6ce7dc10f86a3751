// The friends list, on Home's side panel and on the friends page: tabs, cards with their
// actions, the add field, a poll every 5 s while shown; every fresh list also feeds the Home
// scene's balloons. The rules live in friends-rules.ts.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { setStatusLine, startView } from './status-line';
import { setBalloonFriends } from '../home/balloons';
import { fillPlayerHeads, playerHeadCanvas } from '../home/player-heads';
import {
  ACTION_DONE, EMPTY_LISTS, hyphenatedUuid, emptyFriendsText, friendCard, friendName, FRIENDS_POLL_MS, pollMayLoad, readFriendLists, requestCount,
  tabEntries, type CardButton, type FriendAction, type FriendLists, type FriendTab,
} from './friends-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

interface Mount {
  root: HTMLElement;
  generation: number;
  signedIn: boolean;
  busy: boolean;
  timer: number;
  // What the cards show, to skip a redraw that would change nothing.
  shown: string;
}

const friends = {
  lists: EMPTY_LISTS as FriendLists,
  uuid: null as string | null,
  generation: 0,
  tab: 'all' as FriendTab,
  nextTab: null as FriendTab | null,
  asking: null as { uuid: string; kind: 'remove' | 'block' } | null,
  mount: null as Mount | null,
};

const TABS: [FriendTab, string][] = [['all', 'Friends'], ['requests', 'Requests'], ['blocked', 'Blocked']];

export function friendsMarkup(signedIn: boolean): TemplateResult {
  return html`<div class="friends-page">
    <form id="add-friend-form" class="add-friend-form" novalidate>
      <input id="add-friend-name" type="text" placeholder="Find or add a friend" aria-label="Find or add a friend by Minecraft username"
        maxlength="16" pattern="[A-Za-z0-9_]{1,16}" required autocomplete="off" spellcheck="false" ?disabled=${!signedIn} />
      <button class="button small" id="add-friend" type="submit" aria-label="Add friend" title="Add friend" ?disabled=${!signedIn}>${icon('plus')}<span>Add friend</span></button>
      <button class="button square" id="friends-refresh" type="button" aria-label="Refresh friends" title="Refresh friends"
        ?disabled=${!signedIn}>${icon('refresh')}</button>
    </form>
    <div class="friend-tabs" role="tablist">${TABS.map(([tab, label]) => html`<button class="button small" type="button" role="tab"
      data-friend-tab=${tab}>${label}</button>`)}</div>
    <div class="friend-cards friends-grid"></div>
    <p id="friends-status" class="friends-status muted" role="status">${signedIn ? 'Loading friends...' : ''}</p>
  </div>`;
}

const isCurrent = (m: Mount) => friends.mount === m && m.generation === friends.generation && m.root.isConnected;

const setStatus = (m: Mount, text: string) => setStatusLine(m.root, '#friends-status', text);

function cardButton(b: CardButton, uuid: string, disabled: boolean): TemplateResult {
  const kind = b.cancel ? 'cancel' : b.ask ? `ask-${b.ask}` : b.action ?? '';
  return html`<button class="button square ${b.primary ? 'primary' : ''}" type="button" aria-label=${b.label} title=${b.label}
    data-friend-button=${kind} data-uuid=${uuid} ?disabled=${disabled}>${icon(b.icon)}</button>`;
}

function draw(m: Mount): void {
  const focused = document.activeElement as HTMLElement | null;
  const focus = focused && m.root.contains(focused) && focused.dataset.friendButton
    ? { uuid: focused.dataset.uuid, kind: focused.dataset.friendButton } : null;
  const input = m.root.querySelector<HTMLInputElement>('#add-friend-name');
  const filter = input?.value ?? '';
  const count = requestCount(friends.lists);
  for (const tab of m.root.querySelectorAll<HTMLElement>('[data-friend-tab]')) {
    const chosen = tab.dataset.friendTab === friends.tab;
    tab.classList.toggle('selected', chosen);
    tab.setAttribute('aria-selected', String(chosen));
    if (tab.dataset.friendTab === 'requests') {
      tab.textContent = 'Requests';
      if (count > 0) tab.append(Object.assign(document.createElement('span'), { className: 'request-count', textContent: String(count) }));
    }
  }
  for (const control of m.root.querySelectorAll<HTMLInputElement | HTMLButtonElement>('#add-friend-name, #add-friend, #friends-refresh')) {
    control.disabled = !m.signedIn || m.busy;
  }
  const entries = m.signedIn ? tabEntries(friends.lists, friends.tab, filter) : [];
  const now = Date.now() / 1000;
  const cards = entries.map((entry) => ({
    entry, card: friendCard(entry, friends.tab, now, friends.asking?.uuid === entry.uuid ? friends.asking.kind : null),
  }));
  // A poll that brings the same list leaves the cards (and their drawn heads) as they are.
  const shown = JSON.stringify([m.signedIn, m.busy, friends.tab, cards]);
  if (shown === m.shown) return;
  m.shown = shown;
  const grid = m.root.querySelector<HTMLElement>('.friend-cards')!;
  render(entries.length === 0
    ? html`<div class="friends-empty">${icon('friends')}<p>${emptyFriendsText(m.signedIn, friends.tab)}</p></div>`
    : html`${cards.map(({ entry, card }) => {
      return html`<article class="friend-card" data-friend=${entry.uuid}>
        <span class="friend-avatar ${card.online ? '' : 'offline'}">${playerHeadCanvas(entry.uuid)}</span>
        <span class="friend-text"><strong translate="no">${entry.name}</strong>
          <small class="friend-line ${card.online && friends.tab !== 'blocked' ? 'online' : ''}" translate=${card.online ? 'no' : 'yes'}>${card.status}</small></span>
        <span class="friend-actions">${card.buttons.map((b) => cardButton(b, entry.uuid, m.busy))}</span>
      </article>`;
    })}`, grid);
  fillPlayerHeads(grid);
  if (focus) {
    const again = [...grid.querySelectorAll<HTMLElement>('[data-friend-button]')]
      .find((b) => b.dataset.uuid === focus.uuid && b.dataset.friendButton === focus.kind);
    again?.focus();
  }
}

function accept(m: Mount, answer: unknown): void {
  friends.lists = readFriendLists(answer);
  setBalloonFriends(friends.lists.friends);
}

// One operation at a time: while it runs every card button, the add field and its buttons wait.
async function operate(m: Mount, busyText: string, command: string, args: Record<string, unknown>, done: (answer: unknown) => string): Promise<void> {
  if (m.busy || !m.signedIn || !isDesktop()) return;
  m.busy = true;
  if (busyText) setStatus(m, busyText);
  draw(m);
  try {
    const answer = await invokeCommand(command, args);
    if (!isCurrent(m)) return;
    accept(m, answer);
    setStatus(m, done(answer));
  } catch (error) {
    if (!isCurrent(m)) return;
    setStatus(m, String(error));
  } finally {
    if (friends.mount === m) m.busy = false;
  }
  if (isCurrent(m)) draw(m);
}

const load = (m: Mount, quiet = false) => operate(m, quiet ? '' : 'Loading friends...', 'launcher_friends', {}, () => '');

function act(m: Mount, uuid: string, action: FriendAction): void {
  void operate(m, 'Saving...', 'launcher_friend_action', { uuid: hyphenatedUuid(uuid), action }, () => {
    friends.asking = null;
    return ACTION_DONE[action];
  });
}

function wire(m: Mount): void {
  const form = m.root.querySelector<HTMLFormElement>('#add-friend-form');
  const input = m.root.querySelector<HTMLInputElement>('#add-friend-name');
  form?.addEventListener('submit', (event) => {
    event.preventDefault();
    if (m.busy || !m.signedIn) return;
    const name = friendName(input?.value ?? '');
    if (name === null) return setStatus(m, 'Enter a Minecraft player name.');
    void operate(m, 'Sending request...', 'launcher_friend_request', { name }, () => {
      if (input) input.value = '';
      return 'Friend request sent.';
    });
  });
  input?.addEventListener('input', () => draw(m));
  m.root.querySelector('#friends-refresh')?.addEventListener('click', () => void load(m));
  m.root.addEventListener('click', (event) => {
    const target = event.target as HTMLElement;
    const tab = target.closest<HTMLElement>('[data-friend-tab]');
    if (tab) {
      friends.tab = (tab.dataset.friendTab as FriendTab) ?? 'all';
      friends.asking = null;
      return draw(m);
    }
    const button = target.closest<HTMLButtonElement>('[data-friend-button]');
    if (!button || button.disabled || m.busy) return;
    const uuid = button.dataset.uuid ?? '';
    const kind = button.dataset.friendButton ?? '';
    if (kind === 'ask-remove' || kind === 'ask-block') {
      friends.asking = { uuid, kind: kind === 'ask-remove' ? 'remove' : 'block' };
      draw(m);
      m.root.querySelector<HTMLElement>(`[data-friend-button]:is([data-friend-button="remove"], [data-friend-button="block"])[data-uuid="${CSS.escape(uuid)}"]`)?.focus();
      return;
    }
    if (kind === 'cancel') {
      const asked = friends.asking?.kind;
      friends.asking = null;
      draw(m);
      m.root.querySelector<HTMLElement>(`[data-friend-button="ask-${asked}"][data-uuid="${CSS.escape(uuid)}"]`)?.focus();
      return;
    }
    if (kind === 'accept' || kind === 'remove' || kind === 'block' || kind === 'unblock') act(m, uuid, kind);
  });
}

// Wires the friends list shown in the document for the account `uuid` (null when signed out).
export function mountFriendsList(uuid: string | null): void {
  const root = document.querySelector<HTMLElement>('.friends-page');
  if (friends.mount) clearInterval(friends.mount.timer);
  friends.generation += 1;
  friends.mount = null;
  if (!root) return;
  if (uuid !== friends.uuid) {
    friends.lists = EMPTY_LISTS;
    friends.uuid = uuid;
    setBalloonFriends([]);
  }
  if (friends.nextTab) {
    friends.tab = friends.nextTab;
    friends.nextTab = null;
  }
  friends.asking = null;
  const m: Mount = { root, generation: friends.generation, signedIn: uuid !== null, busy: false, timer: 0, shown: '' };
  friends.mount = m;
  const loading = startView({
    signedIn: m.signedIn, wire: () => wire(m), draw: () => draw(m), status: (text) => setStatus(m, text), load: () => void load(m),
  });
  if (!loading) return;
  m.timer = window.setInterval(() => {
    if (!isCurrent(m)) {
      clearInterval(m.timer);
      return;
    }
    // A run waits for the last request's answer; a repeated failure keeps its one status line.
    if (pollMayLoad(document.hidden, m.busy)) void load(m, true);
  }, FRIENDS_POLL_MS);
}

export function resetFriends(): void {
  if (friends.mount) clearInterval(friends.mount.timer);
  friends.mount = null;
  friends.generation += 1;
  friends.lists = EMPTY_LISTS;
  friends.uuid = null;
  friends.asking = null;
  setBalloonFriends([]);
}

export function openFriendRequestsTab(): void {
  friends.nextTab = 'requests';
}
