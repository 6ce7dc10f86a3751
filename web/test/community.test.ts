import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  emptyFriendsText, friendCard, friendName, hyphenatedUuid, pollMayLoad, presenceText, readFriendLists, requestCount, tabEntries, type FriendEntry,
} from '../src/community/friends-rules';
import { detailActions, emptyInboxText, messageDate, readInbox, senderOf, visibleMessages } from '../src/community/inbox-rules';

const NOW = 1_800_000_000;
const MARKUP = '<img src=x onerror=alert(1)>';

function friend(name: string, extra: Partial<FriendEntry> = {}): FriendEntry {
  return { uuid: `${name}-id`, name, accepted: true, incoming: false, online: false, server: '', lastSeen: undefined, ...extra };
}

describe('friends list', () => {
  it('words presence by minutes, hours and days', () => {
    for (const [seconds, text] of [
      [0, '~now'], [59, '~now'], [60, '~1m ago'], [59 * 60, '~59m ago'], [60 * 60, '~1h ago'], [24 * 3600 - 1, '~23h ago'],
      [24 * 3600, '~1d ago'], [10 * 24 * 3600, '~10d ago'], [-300, '~now'],
    ] as const) assert.equal(presenceText(NOW - seconds, NOW), text, String(seconds));
    for (const missing of [undefined, null, NaN, Infinity, '1700000000']) assert.equal(presenceText(missing, NOW), 'Offline');
  });

  it('reads lists the answer lacks or garbles as empty, and keeps names as data', () => {
    for (const answer of [null, 'x', {}, { friends: 'x', blocks: 5 }, []]) assert.deepEqual(readFriendLists(answer), { friends: [], blocks: [] });
    const lists = readFriendLists({ friends: [{ uuid: 'a', name: MARKUP, accepted: 1, online: 'yes', server: MARKUP, lastSeen: '5' }, 7],
      blocks: [{ uuid: 'b', name: MARKUP }] });
    assert.deepEqual(lists.friends[0], { uuid: 'a', name: MARKUP, accepted: false, incoming: false, online: false, server: MARKUP, lastSeen: undefined });
    assert.deepEqual(lists.friends[1], { uuid: '', name: '', accepted: false, incoming: false, online: false, server: '', lastSeen: undefined });
    assert.deepEqual(lists.blocks, [{ uuid: 'b', name: MARKUP }]);
  });

  it('orders each tab and filters all three by the add field', () => {
    const lists = {
      friends: [friend('zed', { online: true }), friend('amy'), friend('Bob', { online: true }), friend('cat', { accepted: false }),
        friend('dan', { accepted: false, incoming: true }), friend('abe', { accepted: false })],
      blocks: [{ uuid: 'q', name: 'quinn' }, { uuid: 'p', name: 'pat' }],
    };
    const names = (tab: 'all' | 'requests' | 'blocked', filter = '') => tabEntries(lists, tab, filter).map((e) => e.name);
    assert.deepEqual(names('all'), ['Bob', 'zed', 'amy']);
    assert.deepEqual(names('requests'), ['dan', 'abe', 'cat']);
    assert.deepEqual(names('blocked'), ['quinn', 'pat']);
    assert.deepEqual(names('all', '  B '), ['Bob']);
    assert.deepEqual(names('requests', 'A'), ['dan', 'abe', 'cat']);
    assert.deepEqual(names('blocked', 'at'), ['pat']);
    assert.equal(requestCount(lists), 3);
  });

  it('gives each kind of card its status line and buttons', () => {
    const labels = (view: ReturnType<typeof friendCard>) => view.buttons.map((b) => `${b.icon}:${b.label}:${b.action ?? b.ask ?? 'cancel'}${b.primary ? '!' : ''}`);
    const blocked = friendCard({ uuid: 'b', name: 'Pat' }, 'blocked', NOW, null);
    assert.equal(blocked.status, 'Blocked');
    assert.deepEqual(labels(blocked), ['check:Unblock Pat:unblock']);
    const incoming = friendCard(friend('Dan', { accepted: false, incoming: true }), 'requests', NOW, null);
    assert.equal(incoming.status, 'Incoming request');
    assert.deepEqual(labels(incoming), ['check:Accept request from Dan:accept!', 'close:Decline request from Dan:remove']);
    const sent = friendCard(friend('Cat', { accepted: false }), 'requests', NOW, null);
    assert.deepEqual([sent.status, ...labels(sent)], ['Request sent', 'close:Cancel request to Cat:remove']);
    const playing = friendCard(friend('Bob', { online: true, server: 'mc.example.net' }), 'all', NOW, null);
    assert.deepEqual([playing.status, playing.online], ['mc.example.net', true]);
    assert.deepEqual(labels(playing), ['remove_friend:Remove friend Bob:remove', 'block:Block player Bob:block']);
    assert.equal(friendCard(friend('Bob', { online: true }), 'all', NOW, null).status, 'Online');
    assert.equal(friendCard(friend('Amy', { lastSeen: NOW - 3600 }), 'all', NOW, null).status, '~1h ago');
    assert.deepEqual(labels(friendCard(friend('Amy'), 'all', NOW, 'remove')), ['close:Cancel removing Amy:cancel', 'check:Confirm remove Amy:remove!']);
    assert.deepEqual(labels(friendCard(friend('Amy'), 'all', NOW, 'block')), ['close:Cancel blocking Amy:cancel', 'check:Confirm block Amy:block!']);
  });

  it('accepts only Minecraft names in the add field and says why the list is empty', () => {
    for (const [input, name] of [
      ['  Steve_1 ', 'Steve_1'], ['a', 'a'], ['x'.repeat(16), 'x'.repeat(16)], ['x'.repeat(17), null], ['St eve', null], ['', null],
      ['   ', null], ['Stéve', null], [MARKUP, null],
    ] as const) assert.equal(friendName(input), name, input);
    assert.equal(emptyFriendsText(false, 'all'), 'Sign in to view your friends.');
    assert.deepEqual((['all', 'requests', 'blocked'] as const).map((t) => emptyFriendsText(true, t)),
      ['No friends yet', 'No friend requests', 'No blocked players']);
  });

  it('sends profile ids hyphenated, as the friend commands take them', () => {
    assert.equal(hyphenatedUuid('069a79f444e94726a5befca90e38aaf5'), '069a79f4-44e9-4726-a5be-fca90e38aaf5');
    for (const kept of ['069A79F4-44E9-4726-A5BE-FCA90E38AAF5', '', 'x'.repeat(32), '069a79f444e94726a5befca90e38aaf']) assert.equal(hyphenatedUuid(kept), kept);
  });

  it('polls only while shown and after the last answer', () => {
    assert.equal(pollMayLoad(false, false), true);
    assert.equal(pollMayLoad(true, false), false);
    assert.equal(pollMayLoad(false, true), false);
  });
});

describe('inbox', () => {
  const messages = readInbox({ inbox: [
    { id: '1', title: 'Welcome', body: 'Hello there', senderName: '', created: NOW, read: true },
    { id: 2, title: MARKUP, body: 'A cape for you', senderName: MARKUP, created: -1, read: false, state: 'pending' },
    { id: '3', title: 'Friend request', body: 'Alex wants to be friends', senderName: 'Alex', read: false, type: 'friend_request' },
    { id: 1.5, title: 7 },
  ] });

  it('reads messages, with anything but a list as none', () => {
    for (const answer of [null, {}, { inbox: {} }, { inbox: 'x' }]) assert.deepEqual(readInbox(answer), []);
    assert.deepEqual(messages.map((m) => m.id), ['1', '2', '3', '']);
    assert.equal(messages[1]!.title, MARKUP);
    assert.equal(messages[3]!.title, '');
    assert.equal(senderOf(messages[0]!), 'Velmora');
    assert.equal(senderOf(messages[1]!), MARKUP);
  });

  it('filters by unread and by title, body and sender', () => {
    const ids = (unread: boolean, search: string) => visibleMessages(messages, unread, search).map((m) => m.id);
    assert.deepEqual(ids(true, ''), ['2', '3', '']);
    assert.deepEqual(ids(false, 'HELLO'), ['1']);
    assert.deepEqual(ids(false, 'alex'), ['3']);
    assert.deepEqual(ids(false, 'onerror'), ['2']);
    assert.deepEqual(ids(true, 'welcome'), []);
    assert.equal(emptyInboxText(true, 3), 'No matching messages.');
    assert.equal(emptyInboxText(true, 0), 'No messages.');
    assert.equal(emptyInboxText(false, 3), 'Not signed in');
  });

  it('dates only positive finite times', () => {
    assert.equal(messageDate(NOW + 4 * 3600, 'en-US'), 'Jan 15, 2027');
    for (const bad of [undefined, 0, -1, NaN, Infinity, 1e308]) assert.equal(messageDate(bad, 'en-US'), '');
  });

  it('offers each message its actions and asks before returning or deleting', () => {
    const does = (i: number, asking: 'reject' | 'delete' | null, requests = true) => {
      const view = detailActions(messages[i]!, asking, requests);
      return [view.question, ...view.buttons.map((b) => `${b.label}:${b.does}${b.primary ? '!' : ''}`)];
    };
    assert.deepEqual(does(1, null), ['', 'Accept:accept!', 'Decline:ask-reject']);
    assert.deepEqual(does(1, 'reject'), ['Return this gift?', 'Cancel:cancel', 'Return gift:reject!']);
    assert.deepEqual(does(0, null), ['', 'Delete:ask-delete']);
    assert.deepEqual(does(0, 'delete'), ['Delete this message?', 'Cancel:cancel', 'Delete:delete!']);
    assert.deepEqual(does(2, null), ['', 'Friend requests:friend-requests!', 'Delete:ask-delete']);
    assert.deepEqual(does(2, null, false), ['', 'Delete:ask-delete']);
  });
});
