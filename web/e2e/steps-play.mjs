// Window-test steps of the title bar's account figure and inbox popover. Called by
// window.e2e.mjs with its driver and screenshot function.
import { check, KEYS, poll } from './webdriver.mjs';

const UNAVAILABLE = 'Skins, cosmetics and community features are not available in this build yet.';

// The account figure is drawn (by WebGL, or flat where the window has none) in place of the
// person icon; the inbox opens at the bell with its status line and closes on Escape.
export async function titleBarSteps(d, screenshot, { signedIn = false } = {}) {
  const figure = await poll('the account figure', () => d.run(`const c = document.querySelector('#account-skin');
    return c && !c.hidden && c.dataset.figure && c.parentElement.querySelector('.icon').hasAttribute('hidden') ? c.dataset.figure : null`));
  const opacity = await d.run("return getComputedStyle(document.querySelector('#account-skin')).opacity");
  check(opacity === (signedIn ? '1' : '0.75'), `account figure opacity ${opacity}`);
  console.log(`title bar: account figure drawn ${figure === '3d' ? 'with WebGL' : 'flat (no WebGL)'}`);

  await d.click('.titlebar [data-action="show-inbox"]');
  const expected = signedIn ? UNAVAILABLE : 'Sign in to view your inbox.';
  await poll('the inbox status', () => d.run(`const p = document.querySelector('.inbox-dropdown .inbox-status');
    return p !== null && p.textContent === arguments[0]`, expected));
  const open = await d.run(`return [document.querySelector('.titlebar [data-action="show-inbox"]').getAttribute('aria-expanded'),
    document.querySelector('.inbox-dropdown').getAttribute('role'), document.activeElement?.id]`);
  check(JSON.stringify(open) === JSON.stringify(['true', 'dialog', 'close-inbox']), `inbox popover: ${JSON.stringify(open)}`);
  await screenshot(signedIn ? 'inbox-signed-in' : 'inbox');
  await d.keys(KEYS.escape);
  await poll('the inbox closed', () => d.run(`return document.querySelector('.inbox-dropdown') === null
    && document.querySelector('.titlebar [data-action="show-inbox"]').getAttribute('aria-expanded') === 'false'`));
}
