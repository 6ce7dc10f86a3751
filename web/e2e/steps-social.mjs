// Window-test steps of the friends list, the inbox and the Home balloons against the services
// fake, signed in: the lists load on Home and on their pages, the service going down shows each
// page's status once, and all recovers when it comes back. Called by window.e2e.mjs.
import { check, KEYS, poll } from './webdriver.mjs';

const text = (d, selector) => d.run('return document.querySelector(arguments[0])?.textContent ?? null', selector);

// The friends page has no sidebar entry: it is reached through a history entry, as the inbox's
// friend-request button does.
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

export async function socialSteps({ d, services, screenshot }) {
  await d.click('.nav-button[data-page="home"]');
  await poll('the friends panel loaded', async () => (await text(d, '.friends-panel #friends-status')) === '', 120_000);
  await screenshot('friends-home');
  await showPage(d, 'friends');
  await poll('the friends page loaded', async () => (await text(d, '.community-frame #friends-status')) === '', 120_000);
  await screenshot('friends-page');

  // Service down: the friends poll shows the failure in its status line and keeps it there.
  check(await services.control('velmora down') === 'Velmora service down', 'the fake did not go down');
  const down = await poll('the friends failure', async () => {
    const status = await text(d, '.community-frame #friends-status');
    return status && status !== 'Loading friends...' ? status : null;
  }, 120_000);
  await screenshot('friends-service-down');
  await openInbox(d);
  const inboxDown = await text(d, '.inbox-dropdown #inbox-status');
  check(inboxDown !== '', 'the inbox shows no failure while the service is down');
  await screenshot('inbox-service-down');
  await closeInbox(d);
  check(await services.control('velmora up') === 'Velmora service up', 'the fake did not come back');
  await poll('the friends back', async () => (await text(d, '.community-frame #friends-status')) === '', 120_000);
  await screenshot('friends-service-back');
  console.log(`social: the friends page said "${down}" and the inbox "${inboxDown}" while the service was down`);
}
