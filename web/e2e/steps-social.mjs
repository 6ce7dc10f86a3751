// Window-test steps of the friends list, the inbox and the Home balloons against the services
// fake (social_services.cpp), signed in as its player: an online friend on Home and in a balloon,
// the inbox's gift accepted and another returned, a message deleted, a friend request followed
// from the inbox and accepted, a friend added, blocked and unblocked, outside markup kept as text;
// then the service down (each view shows its state) and back. Called by window.e2e.mjs.
import { countCommands, sent } from './steps-arcade.mjs';
import { check, KEYS, poll } from './webdriver.mjs';

const MARKUP = '<img src=x onerror=window.hacked=1>';
const text = (d, selector) => d.run('return document.querySelector(arguments[0])?.textContent ?? null', selector);
const statusIs = (d, root, wanted, limitMs) => poll(`"${wanted}" in ${root}`, async () => (await text(d, `${root} [role=status]`)) === wanted, limitMs);

// The friends page has no sidebar entry: it is reached through a history entry here.
async function showPage(d, page) {
  await d.run(`history.pushState({page: arguments[0], index: 70}, ''); history.pushState({page: 'settings', index: 71}, ''); history.back();`, page);
  await poll(`the ${page} page`, () => d.run('return document.querySelector(".window").dataset.page === arguments[0]', page));
}

async function openInbox(d) {
  await d.click('.titlebar [data-action="show-inbox"]');
  await poll('the inbox loaded', async () => {
    const status = await text(d, '.inbox-dropdown #inbox-status');
    return status !== null && status !== 'Loading messages…';
  }, 120_000);
}

async function closeInbox(d) {
  await d.keys(KEYS.escape);
  await poll('the inbox closed', () => d.run("return document.querySelector('.inbox-dropdown') === null"));
}

// The id of the inbox message titled `title`.
const messageId = (d, title) => poll(`the message "${title}"`, () => d.run(`const m = [...document.querySelectorAll('.inbox-dropdown .inbox-message')]
  .find(b => b.querySelector('strong').textContent === arguments[0]); return m ? m.dataset.notice : null`, title));

// The names on the friends page's cards, and one card's status line.
const cardNames = (d) => d.run("return [...document.querySelectorAll('.community-frame .friend-card strong')].map(e => e.textContent)");
const cardLine = (d, name) => d.run(`const c = [...document.querySelectorAll('.friend-card')].find(c => c.querySelector('strong').textContent === arguments[0]);
  return c ? c.querySelector('.friend-line').textContent : null`, name);

const noMarkup = async (d, where) => check(await d.run("return document.querySelectorAll('img[src=\"x\"]').length === 0 && window.hacked === undefined"),
  `outside markup became elements (${where})`);

async function homeSteps(d, services, screenshot) {
  await d.click('.nav-button[data-page="home"]');
  await poll('the online friend on Home', async () => (await cardLine(d, 'Notch_Test')) === 'Velmora Island');
  await screenshot('friends-home');
  // Balloons carry online friends across the Home world now and then (the first within 24 s).
  await poll('a balloon with the friend', () => d.run(`return [...document.querySelectorAll('.friend-balloon .balloon-name')]
    .some(e => e.textContent === 'Notch_Test')`));
  await poll('the balloon over the world', () => d.run(`const b = document.querySelector('.friend-balloon')?.getBoundingClientRect();
    const w = document.querySelector('.play-world').getBoundingClientRect();
    return b !== undefined && b.left > w.left + 40 && b.right < w.right - 40`), 60_000);
  // Its passenger is the friend's head, drawn like the head on the friend's card.
  await poll("the friend's head in the balloon", () => d.run(`const pixels = (canvas) => {
      const data = canvas?.getContext('2d').getImageData(0, 0, 32, 32).data;
      return data && data.some((v, i) => i % 4 === 3 && v > 0) ? [...data].join() : null;
    };
    const card = [...document.querySelectorAll('.friend-card')].find(c => c.querySelector('strong').textContent === 'Notch_Test');
    const balloon = pixels(document.querySelector('.friend-balloon canvas.player-head'));
    return balloon !== null && balloon === pixels(card?.querySelector('canvas.player-head'))`), 15_000);
  await screenshot('home-friend-balloon');
  check((await services.control(`send-message ${MARKUP}`)).startsWith('message '), 'the fake sent no message');
}

async function inboxSteps(d, services, screenshot) {
  await openInbox(d);
  // The gift: opening marks it read, accepting takes it.
  const gift = await messageId(d, 'A welcome gift');
  check(await d.run(`return document.querySelector('.inbox-message[data-notice="${gift}"]').classList.contains('unread')`), 'the gift is not unread');
  await countCommands(d);
  await d.click(`.inbox-dropdown .inbox-message[data-notice="${gift}"]`);
  await poll('the gift read', () => d.run(`return !document.querySelector('.inbox-message[data-notice="${gift}"]').classList.contains('unread')`));
  // Opening it again (after another message) sends nothing: it is read already.
  await d.click('.inbox-dropdown .inbox-message:not(.selected)');
  // A click while that message is still being marked read is dropped by design: wait until the
  // inbox is free (its refresh button comes back) before opening the gift again.
  await poll('the other message opened', () => d.run(`const selected = document.querySelector('.inbox-dropdown .inbox-message.selected');
    return selected !== null && selected.dataset.notice !== '${gift}' && !document.querySelector('.inbox-dropdown #inbox-refresh').disabled`));
  await d.click(`.inbox-dropdown .inbox-message[data-notice="${gift}"]`);
  await poll('the gift shown again', () => d.run(`return document.querySelector('.inbox-message[data-notice="${gift}"]').classList.contains('selected')`));
  check(await sent(d, `read_inbox:${gift}`) === 1, `the gift was marked read ${await sent(d, `read_inbox:${gift}`)} times`);
  check((await text(d, '.inbox-message-detail h3')) === 'A welcome gift', 'the gift is not shown');
  await screenshot('inbox-gift');
  await d.click('.inbox-dropdown [data-inbox-does="accept"]');
  await statusIs(d, '.inbox-dropdown', 'Gift accepted.');
  await screenshot('inbox-gift-accepted');
  // Another gift, returned after the question.
  check((await services.control('send-gift 100 A second gift')).startsWith('gift '), 'the fake sent no gift');
  await d.click('.inbox-dropdown #inbox-refresh');
  const second = await messageId(d, 'A second gift');
  await d.click(`.inbox-dropdown .inbox-message[data-notice="${second}"]`);
  await d.click('.inbox-dropdown [data-inbox-does="ask-reject"]');
  check((await text(d, '.inbox-actions p')) === 'Return this gift?', 'no question before returning');
  await screenshot('inbox-return-question');
  await d.click('.inbox-dropdown [data-inbox-does="reject"]');
  await statusIs(d, '.inbox-dropdown', 'Gift returned.');
  // Outside markup in a title and body stays text, also when searched for.
  await poll('the message with markup', () => d.run("return [...document.querySelectorAll('.inbox-dropdown .inbox-message strong')].some(e => e.textContent === arguments[0])", MARKUP));
  await d.type('.inbox-dropdown #inbox-search', 'onerror');
  await poll('the search', () => d.run("return document.querySelectorAll('.inbox-dropdown .inbox-message').length === 1"));
  await d.click('.inbox-dropdown .inbox-message');
  check((await text(d, '.inbox-message-body')) === MARKUP, 'the body is not shown as text');
  await noMarkup(d, 'inbox');
  await screenshot('inbox-markup-as-text');
  // Deleting asks first.
  await d.click('.inbox-dropdown [data-inbox-does="ask-delete"]');
  check((await text(d, '.inbox-actions p')) === 'Delete this message?', 'no question before deleting');
  await d.click('.inbox-dropdown [data-inbox-does="delete"]');
  await statusIs(d, '.inbox-dropdown', 'Message deleted.');
  await d.type('.inbox-dropdown #inbox-search', 'friend');
  await poll('the friend-request message', () => d.run("return document.querySelectorAll('.inbox-dropdown .inbox-message').length > 0"));
  await d.click('.inbox-dropdown .inbox-message');
  await screenshot('inbox-friend-request');
  // Its button leads to the friends page's requests.
  await d.click('.inbox-dropdown [data-inbox-does="friend-requests"]');
  await poll('the requests tab', () => d.run(`return document.querySelector('.window').dataset.page === 'friends'
    && document.querySelector('.community-frame [data-friend-tab="requests"]').classList.contains('selected')
    && document.querySelector('.inbox-dropdown') === null`));
}

async function friendsSteps(d, services, screenshot) {
  await poll('the request from Alex_Builder', async () => (await cardLine(d, 'Alex_Builder')) === 'Incoming request');
  await screenshot('friends-requests');
  await d.click('[aria-label="Accept request from Alex_Builder"]');
  await statusIs(d, '.community-frame', 'Friend added.');
  // A name with a blank is refused before anything is sent; a real one is asked.
  await d.type('#add-friend-name', 'Steve Miner');
  await d.click('#add-friend');
  await statusIs(d, '.community-frame', 'Enter a Minecraft player name.');
  await d.type('#add-friend-name', 'Steve_Miner');
  await d.click('#add-friend');
  await statusIs(d, '.community-frame', 'Friend request sent.');
  await poll('the sent request', async () => (await cardLine(d, 'Steve_Miner')) === 'Request sent');
  await screenshot('friends-request-sent');
  // A friend playing on a server named with markup: shown as text.
  check((await services.control(`friend-online Alex_Builder ${MARKUP}`)) === 'Alex_Builder online', 'Alex_Builder is not online');
  await d.click('.community-frame [data-friend-tab="all"]');
  await poll('the server as text', async () => (await cardLine(d, 'Alex_Builder')) === MARKUP);
  await noMarkup(d, 'friends');
  // Blocking asks on the card first, then the player shows in the blocked tab until unblocked.
  await d.click('[aria-label="Block player Notch_Test"]');
  check(await d.run("return document.activeElement?.getAttribute('aria-label')") === 'Confirm block Notch_Test', 'the confirmation has no focus');
  await screenshot('friends-block-question');
  await d.click('[aria-label="Confirm block Notch_Test"]');
  await statusIs(d, '.community-frame', 'Player blocked.');
  await d.click('.community-frame [data-friend-tab="blocked"]');
  await poll('the blocked player', async () => JSON.stringify(await cardNames(d)) === '["Notch_Test"]');
  await screenshot('friends-blocked');
  await d.click('[aria-label="Unblock Notch_Test"]');
  await statusIs(d, '.community-frame', 'Player unblocked.');
  await poll('nobody blocked', async () => (await text(d, '.community-frame .friends-empty p')) === 'No blocked players');
  await d.click('.community-frame [data-friend-tab="all"]');
  await screenshot('friends-page');
}

async function serviceDownSteps(d, services, screenshot) {
  // The poll clears the last action's line; then the service goes down and the poll fails.
  await statusIs(d, '.community-frame', '', 30_000);
  check(await services.control('velmora down') === 'Velmora service down', 'the fake did not go down');
  const down = await poll('the friends failure', async () => {
    const status = await text(d, '.community-frame #friends-status');
    return status && status !== 'Loading friends...' ? status : null;
  }, 120_000);
  check(down === 'Velmora service unavailable.', `the friends page said "${down}"`);
  const names = await cardNames(d);
  check(names.length > 0, 'the friends list was dropped while the service is down');
  await screenshot('friends-service-down');
  await openInbox(d);
  const inboxDown = await text(d, '.inbox-dropdown #inbox-status');
  check(inboxDown !== '', 'the inbox shows no failure while the service is down');
  await screenshot('inbox-service-down');
  await closeInbox(d);
  check(await services.control('velmora up') === 'Velmora service up', 'the fake did not come back');
  await poll('the friends back', async () => (await text(d, '.community-frame #friends-status')) === '');
  await screenshot('friends-service-back');
  await openInbox(d);
  check((await text(d, '.inbox-dropdown #inbox-status')) === '', 'the inbox did not recover');
  await closeInbox(d);
  console.log(`social: the friends page said "${down}" and the inbox "${inboxDown}" while the service was down`);
}

export async function socialSteps({ d, services, screenshot }) {
  await homeSteps(d, services, screenshot);
  await inboxSteps(d, services, screenshot);
  await friendsSteps(d, services, screenshot);
  await serviceDownSteps(d, services, screenshot);
}
