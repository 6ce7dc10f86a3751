// The friends list without the page: reading the service's answer, the three tabs with their
// order, each card's status line and buttons, presence texts and the add field's name rule.

export interface FriendEntry {
  uuid: string;
  name: string;
  accepted: boolean;
  incoming: boolean;
  online: boolean;
  server: string;
  lastSeen: number | undefined;
}

export interface BlockedEntry {
  uuid: string;
  name: string;
}

export interface FriendLists {
  friends: FriendEntry[];
  blocks: BlockedEntry[];
}

export type FriendTab = 'all' | 'requests' | 'blocked';
export type FriendAction = 'accept' | 'remove' | 'block' | 'unblock';

export const FRIENDS_POLL_MS = 5000;
export const EMPTY_LISTS: FriendLists = Object.freeze({ friends: [], blocks: [] }) as FriendLists;

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const record = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' ? value as Record<string, unknown> : {});

// A list or field the answer lacks reads as empty; entries keep only what the page shows.
export function readFriendLists(answer: unknown): FriendLists {
  const a = record(answer);
  return {
    friends: list(a.friends).map(record).map((f) => ({
      uuid: text(f.uuid),
      name: text(f.name),
      accepted: f.accepted === true,
      incoming: f.incoming === true,
      online: f.online === true,
      server: text(f.server),
      lastSeen: typeof f.lastSeen === 'number' ? f.lastSeen : undefined,
    })),
    blocks: list(a.blocks).map(record).map((b) => ({ uuid: text(b.uuid), name: text(b.name) })),
  };
}

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

// The entries of a tab in their order, filtered by the add field's text (trimmed, lower case).
export function tabEntries(lists: FriendLists, tab: FriendTab, filter: string): (FriendEntry | BlockedEntry)[] {
  const needle = filter.trim().toLowerCase();
  const matches = (e: { name: string }) => needle === '' || e.name.toLowerCase().includes(needle);
  if (tab === 'blocked') return lists.blocks.filter(matches);
  if (tab === 'requests') {
    return lists.friends.filter((f) => !f.accepted && matches(f))
      .sort((a, b) => Number(b.incoming) - Number(a.incoming) || byName(a, b));
  }
  return lists.friends.filter((f) => f.accepted && matches(f))
    .sort((a, b) => Number(b.online) - Number(a.online) || byName(a, b));
}

export function requestCount(lists: FriendLists): number {
  return lists.friends.filter((f) => !f.accepted).length;
}

// The presence of an offline friend, from its last-seen time (seconds since 1970).
export function presenceText(lastSeen: unknown, nowSeconds: number): string {
  if (typeof lastSeen !== 'number' || !Number.isFinite(lastSeen)) return 'Offline';
  const m = Math.max(0, Math.floor((nowSeconds - lastSeen) / 60));
  if (m < 1) return '~now';
  if (m < 60) return `~${m}m ago`;
  if (m < 1440) return `~${Math.floor(m / 60)}h ago`;
  return `~${Math.floor(m / 1440)}d ago`;
}

export interface CardButton {
  icon: string;
  label: string;
  // The action sent at once, or the question asked first ("remove" or "block" of a friend).
  action?: FriendAction;
  ask?: 'remove' | 'block';
  // The buttons of a question: cancel it, or confirm and send.
  cancel?: boolean;
  primary?: boolean;
}

export interface CardView {
  status: string;
  online: boolean;
  buttons: CardButton[];
}

const isFriend = (e: FriendEntry | BlockedEntry): e is FriendEntry => 'accepted' in e;

// A card's status line and buttons; `asking` is the question this card shows, if any.
export function friendCard(entry: FriendEntry | BlockedEntry, tab: FriendTab, nowSeconds: number, asking: 'remove' | 'block' | null): CardView {
  const name = entry.name;
  if (tab === 'blocked' || !isFriend(entry)) {
    return { status: 'Blocked', online: false, buttons: [{ icon: 'check', label: `Unblock ${name}`, action: 'unblock' }] };
  }
  if (!entry.accepted && entry.incoming) {
    return {
      status: 'Incoming request', online: false, buttons: [
        { icon: 'check', label: `Accept request from ${name}`, action: 'accept', primary: true },
        { icon: 'close', label: `Decline request from ${name}`, action: 'remove' },
      ],
    };
  }
  if (!entry.accepted) {
    return { status: 'Request sent', online: false, buttons: [{ icon: 'close', label: `Cancel request to ${name}`, action: 'remove' }] };
  }
  const status = entry.online ? entry.server || 'Online' : presenceText(entry.lastSeen, nowSeconds);
  if (asking === 'remove') {
    return { status, online: entry.online, buttons: [
      { icon: 'close', label: `Cancel removing ${name}`, cancel: true },
      { icon: 'check', label: `Confirm remove ${name}`, action: 'remove', primary: true },
    ] };
  }
  if (asking === 'block') {
    return { status, online: entry.online, buttons: [
      { icon: 'close', label: `Cancel blocking ${name}`, cancel: true },
      { icon: 'check', label: `Confirm block ${name}`, action: 'block', primary: true },
    ] };
  }
  return { status, online: entry.online, buttons: [
    { icon: 'remove_friend', label: `Remove friend ${name}`, ask: 'remove' },
    { icon: 'block', label: `Block player ${name}`, ask: 'block' },
  ] };
}

export function emptyFriendsText(signedIn: boolean, tab: FriendTab): string {
  if (!signedIn) return 'Sign in to view your friends.';
  return tab === 'requests' ? 'No friend requests' : tab === 'blocked' ? 'No blocked players' : 'No friends yet';
}

export const ACTION_DONE: Record<FriendAction, string> = {
  accept: 'Friend added.', block: 'Player blocked.', unblock: 'Player unblocked.', remove: 'Removed.',
};

// The add field's rule: the trimmed name is 1 to 16 ASCII letters, digits or "_".
export function friendName(input: string): string | null {
  const name = input.trim();
  return /^[A-Za-z0-9_]{1,16}$/.test(name) ? name : null;
}

// The poll's decision: a run is skipped while the page is hidden or an operation (an earlier
// load included) has not been answered yet.
export function pollMayLoad(hidden: boolean, busy: boolean): boolean {
  return !hidden && !busy;
}

// The profile id as the friend commands take it: hyphenated (8-4-4-4-12). The service may list a
// player by the 32 digits alone; such an id is sent hyphenated, any other as it is.
export function hyphenatedUuid(id: string): string {
  if (!/^[0-9a-fA-F]{32}$/.test(id)) return id;
  return `${id.slice(0, 8)}-${id.slice(8, 12)}-${id.slice(12, 16)}-${id.slice(16, 20)}-${id.slice(20)}`;
}
