// Window-test steps of the browser sign-in, against the services fake (sign_in_services.cpp): the
// sign-in window's web view reaches the fake Microsoft pages through the fake's proxy. The first
// sign-in, from the account popover, meets a profile whose name is markup and ends with the
// refusal as text; the second, from the signed-out launch button, signs the player in and then
// asks for the launch. The fake's authorize page answers only when let go, so each time the
// sign-in window is seen on the display (xwininfo) first, and seen gone at the end. Called by
// window.e2e.mjs with its driver, screenshot function and the services fake's environment, while
// signed out; leaves the player signed in.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import { check, poll } from './webdriver.mjs';
import { titleBarSteps } from './steps-play.mjs';

const PLAYER = 'Velmora_Tester';

// Lets one waiting authorize page of the fake answer; whether one was waiting.
function releaseSignIn(env) {
  const route = JSON.parse(env.VELMORA_TEST_CONNECT_TO).find((entry) => entry.startsWith('login.live.com:443:'));
  return new Promise((resolve, reject) => {
    const request = https.request({
      host: '127.0.0.1', port: Number(route.split(':')[3]), method: 'POST', path: '/velmora-test/release-sign-in',
      servername: 'login.live.com', ca: fs.readFileSync(env.VELMORA_TEST_CA_FILE),
      headers: { Host: 'login.live.com', 'Content-Length': '0' },
    }, (response) => {
      let body = '';
      response.on('data', (chunk) => (body += chunk));
      response.on('end', () => resolve(JSON.parse(body).released === true));
    });
    request.on('error', reject);
    request.end();
  });
}

const signInWindowShown = () => /"Microsoft sign-in /.test(execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }));

// The sign-in window is open on the fake's authorize page: screenshot, then let the page answer.
async function signInInWindow(d, env, screenshot, name) {
  await poll('the sign-in window', signInWindowShown);
  await poll('the sign-in dialog waiting', () => d.run("return document.querySelector('.modal #login-status') !== null"));
  await screenshot(name);
  await poll('the authorize page let go', () => releaseSignIn(env));
}

// From now on the page's calls to the core are noted, by command name, in window.__sentCommands.
// The page holds on to the channel object: without that its script wrapper, and with it the
// noting function, may be collected and made afresh.
const NOTE_COMMANDS = `const channel = window.webkit.messageHandlers.invoke;
  if (!window.__sentCommands) {
    const post = channel.postMessage.bind(channel);
    window.__sentCommands = [];
    window.__notedChannel = channel;
    channel.postMessage = (text) => { window.__sentCommands.push(JSON.parse(text).cmd); return post(text); };
  }
  return window.__sentCommands.length;`;

const accountButtonText = "return document.querySelector('.titlebar [data-action=\"account\"] span').textContent";
const markupMade = "return document.querySelectorAll('img[src=\"x\"]').length > 0 || window.hackedAccount !== undefined";

async function openAccountPopover(d) {
  await d.click('.titlebar [data-action="account"]');
  await poll('the account popover', () => d.run("return document.querySelector('.accounts-dropdown #account-add:not([disabled])') !== null"));
}

async function closeDialog(d) {
  await d.click('.modal [data-action="dismiss"]');
  await poll('the sign-in dialog closed', () => d.run("return document.querySelector('.modal-backdrop') === null"));
}

export async function signInSteps(d, screenshot, env) {
  await d.click('.nav-button[data-page="home"]');
  const launch = await poll('the launch button', () => d.run(`const b = document.querySelector('[data-test="launch"]');
    return b && [b.querySelector('strong').textContent, b.disabled]`));
  check(JSON.stringify(launch) === JSON.stringify(['Sign in to play', false]), `signed-out launch button: ${JSON.stringify(launch)}`);
  check((await d.run(accountButtonText)) === 'Sign in', 'the title bar shows an account before any sign-in');

  // The popover's sign-in: the profile's name is markup, so the sign-in is refused, as text.
  const noted = await d.run(NOTE_COMMANDS);
  await openAccountPopover(d);
  await screenshot('accounts-signed-out');
  await d.click('.accounts-dropdown #account-add');
  await signInInWindow(d, env, screenshot, 'sign-in-window-open');
  const status = await poll('the refused sign-in', () => d.run(`const s = document.querySelector('.modal #login-status');
    return s && s.textContent !== 'Waiting for your Minecraft account…' ? s.textContent : null`));
  check(status === 'Invalid Minecraft profile.', `sign-in with a markup name: ${status}`);
  const dialogText = await d.run("return document.querySelector('.modal .modal-content').innerText.trim()");
  check(dialogText === 'Complete your sign-in in the Microsoft window.\nInvalid Minecraft profile.', `sign-in dialog reads ${JSON.stringify(dialogText)}`);
  check(!(await d.run(markupMade)), 'the profile name became markup');
  const sent = await d.run('return window.__sentCommands.slice(arguments[0])', noted);
  check(sent.includes('begin_browser_login') && sent.includes('poll_browser_login'), `sign-in commands: ${JSON.stringify(sent)}`);
  await screenshot('sign-in-refused');
  await poll('the sign-in window closed', () => !signInWindowShown());
  await closeDialog(d);
  check((await d.run(accountButtonText)) === 'Sign in', 'a refused sign-in left an account');

  // The signed-out launch button signs in through the same window, then asks for the launch.
  const beforeLaunch = await d.run('return window.__sentCommands.length');
  await d.click('[data-test="launch"]');
  await signInInWindow(d, env, screenshot, 'sign-in-dialog');
  await poll('the player in the title bar', async () => (await d.run(accountButtonText)) === PLAYER);
  await poll('the sign-in window closed', () => !signInWindowShown());
  let commands = [];
  const afterSignIn = await poll('the launch asked for', async () => {
    commands = await d.run('return window.__sentCommands.slice(arguments[0])', beforeLaunch);
    const signedIn = commands.lastIndexOf('poll_browser_login');
    return signedIn >= 0 && commands.indexOf('launch_instance', signedIn) > signedIn && commands;
  }).catch((error) => check(false, `no launch after the sign-in: ${JSON.stringify(commands)} (${error.message})`));
  check(afterSignIn.indexOf('begin_browser_login') >= 0, `launch-button commands: ${JSON.stringify(afterSignIn)}`);
  check(!(await d.run(markupMade)), 'markup appeared after the sign-in');
  await screenshot('signed-in-launch');

  // The account popover lists the player as the active account (once the launch's notices are gone).
  await poll('the launch settled', () => d.run("return document.querySelector('[data-test=\"launch\"]')?.getAttribute('aria-busy') === 'false'"));
  await poll('notices gone', () => d.run("return document.querySelectorAll('#launcher-notifications .launcher-notice').length === 0"));
  await openAccountPopover(d);
  const listed = await poll('the saved account', () => d.run(`const s = document.querySelector('.accounts-dropdown .saved-account.selected strong');
    return s && s.textContent`));
  check(listed === PLAYER, `the account popover shows ${listed}`);
  await screenshot('accounts-signed-in');
  await d.click('.accounts-dropdown #account-close');
  await poll('the account popover closed', () => d.run("return document.querySelector('.accounts-dropdown') === null"));
  await titleBarSteps(d, screenshot, { signedIn: true });
}
