// Window-test steps of the title bar's account figure and inbox popover. Called by
// window.e2e.mjs with its driver and screenshot function.
import { check, KEYS, poll } from './webdriver.mjs';

// The account figure is drawn (by WebGL, or flat where the window has none) in place of the
// person icon; the inbox opens at the bell with its status line and closes on Escape.
export async function titleBarSteps(d, screenshot, { signedIn = false } = {}) {
  const figure = await poll('the account figure', () => d.run(`const c = document.querySelector('#account-skin');
    return c && !c.hidden && c.dataset.figure && c.parentElement.querySelector('.icon').hasAttribute('hidden') ? c.dataset.figure : null`));
  const opacity = await d.run("return getComputedStyle(document.querySelector('#account-skin')).opacity");
  check(opacity === (signedIn ? '1' : '0.75'), `account figure opacity ${opacity}`);
  console.log(`title bar: account figure drawn ${figure === '3d' ? 'with WebGL' : 'flat (no WebGL)'}`);

  await d.click('.titlebar [data-action="show-inbox"]');
  // Signed out the detail says why; signed in the status line clears once the messages are loaded
  // (the inbox itself is tried by steps-social.mjs).
  if (signedIn) {
    await poll('the inbox loaded', () => d.run(`const p = document.querySelector('.inbox-dropdown .inbox-status');
      return p !== null && p.textContent !== 'Loading messages…'`));
  } else {
    await poll('the signed-out inbox', () => d.run(`const p = document.querySelector('.inbox-dropdown .inbox-detail');
      return p !== null && p.textContent.trim() === 'Sign in to view your inbox.'`));
  }
  const open = await d.run(`return [document.querySelector('.titlebar [data-action="show-inbox"]').getAttribute('aria-expanded'),
    document.querySelector('.inbox-dropdown').getAttribute('role'), document.activeElement?.id]`);
  check(JSON.stringify(open) === JSON.stringify(['true', 'dialog', 'close-inbox']), `inbox popover: ${JSON.stringify(open)}`);
  await screenshot(signedIn ? 'inbox-signed-in' : 'inbox');
  await d.keys(KEYS.escape);
  await poll('the inbox closed', () => d.run(`return document.querySelector('.inbox-dropdown') === null
    && document.querySelector('.titlebar [data-action="show-inbox"]').getAttribute('aria-expanded') === 'false'`));
}

// Creates an instance through the page: the create chooser, then the instance form with the
// runtime (and the Minecraft version, when given) chosen; waits for it in launcher-settings.json
// (read by `saved`).
export async function createInstanceStep(d, screenshot, saved, { runtime, name, version }) {
  await d.click('.nav-button[data-page="versions"]');
  await d.click('[data-test="create-instance"]');
  await d.click('.instance-create-dialog [data-action="create-custom"]');
  await poll('the new-instance form', () => d.run("return document.querySelector('#profile-name') !== null"));
  await d.run(`const s = document.querySelector('#profile-runtime');
    s.value = arguments[0]; s.dispatchEvent(new Event('change', {bubbles: true}));`, runtime);
  if (version) {
    await d.run(`const s = document.querySelector('#profile-version');
      s.value = arguments[0]; s.dispatchEvent(new Event('change', {bubbles: true}));`, version);
  }
  let line = '';
  await poll(`the ${runtime} runtime available`, async () => {
    line = await d.run("return document.querySelector('.profile-availability').textContent");
    return !line.startsWith('Checking') && !(await d.run("return document.querySelector('[data-test=\"profile-save\"]').disabled"));
  }).catch((error) => check(false, `${runtime} cannot be created: ${line} (${error.message})`));
  await d.run("const f = document.querySelector('#profile-name'); f.value = ''; f.focus()");
  await d.keys(name);
  await screenshot(`instance-new-${runtime}`);
  await d.click('[data-test="profile-save"]');
  const profile = await poll(`the ${runtime} instance saved`, () => saved().profiles.find((p) => p.name === name));
  check(profile.runtime === runtime && (!version || profile.version === version), `instance saved as ${profile.runtime} ${profile.version}`);
  return profile;
}

// Opens the options menu of the instance button `selector` and waits until it takes clicks. The
// click opens the menu at once; a redraw of the instances page closes an open menu (its buttons
// are drawn anew), so the button is clicked again whenever no menu shows.
export async function openInstanceMenu(d, selector) {
  const settled = () => d.run(`const m = document.querySelector('.instance-action-menu:not([inert])');
    return m !== null && m.getAnimations().every(a => a.playState !== 'running')`);
  await poll('the options menu', async () => {
    if (await d.run("return document.querySelector('.instance-action-menu') === null")) await d.click(selector);
    return settled();
  });
}
