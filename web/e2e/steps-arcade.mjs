// Window-test steps of the mini games: practice rounds while signed out, verified Daviro Revu and
// Snake rounds against the services fake once signed in, and a round that turns practice when a
// checkpoint fails. Called by window.e2e.mjs with its driver.
import { check, KEYS, poll } from './webdriver.mjs';

const text = (d, selector) => d.run('return document.querySelector(arguments[0])?.textContent ?? null', selector);
const statusIs = (d, wanted, limitMs) => poll(`the arcade status "${wanted}"`, async () => (await text(d, '#arcade-status')) === wanted, limitMs);

// The colour of one canvas pixel, as #rrggbb.
const pixel = (d, x, y) => d.run(`const g = document.querySelector('#arcade-canvas').getContext('2d');
  const [r, gr, b] = g.getImageData(arguments[0], arguments[1], 1, 1).data;
  return '#' + [r, gr, b].map(v => v.toString(16).padStart(2, '0')).join('')`, x, y);

async function openArcade(d) {
  await d.click('.titlebar [data-action="arcade"]');
  await poll('the arcade', () => d.run("return document.querySelector('.arcade-dialog') !== null && !document.querySelector('.arcade-backdrop.leaving')"));
}

async function closeArcade(d) {
  await d.keys(KEYS.escape);
  await poll('the arcade closed', () => d.run("return document.querySelector('.arcade-backdrop') === null"));
}

// Presses keys on the canvas from the page itself, every `ms`, cycling through `codes` (the snake
// circles a small square with the arrows at 600 ms); ends with the round or `stopKeys`.
function pressInPage(d, codes, ms) {
  return d.run(`const codes = arguments[0];
    let i = 0;
    clearInterval(window.arcadeKeys);
    window.arcadeKeys = setInterval(() => {
      const canvas = document.querySelector('#arcade-canvas');
      if (!canvas || document.querySelector('.arcade-overlay:not([hidden])')) return clearInterval(window.arcadeKeys);
      canvas.dispatchEvent(new KeyboardEvent('keydown', { code: codes[i++ % codes.length], bubbles: true }));
    }, arguments[1]);`, codes, ms);
}

const stopKeys = (d) => d.run('clearInterval(window.arcadeKeys)');

// Signed out: the arcade opens in practice mode and a flappy round without input ends by itself.
export async function arcadePracticeSteps(d, screenshot) {
  await openArcade(d);
  check(await text(d, '#arcade-balance') === 'Practice mode', 'signed-out balance line');
  check(await text(d, '#arcade-status') === 'Sign in to earn coins. You can practice now.', 'signed-out status');
  await poll('the sky drawn', async () => (await pixel(d, 2, 2)) === '#192432');
  await screenshot('arcade-open');
  await d.click('#arcade-start');
  await statusIs(d, 'Practice round · sign in to earn coins');
  await poll('the round over', async () => (await text(d, '#arcade-title')) === '0 points');
  await statusIs(d, 'Practice round finished.');
  check(await text(d, '#arcade-start') === 'Play again', 'no "Play again"');
  await screenshot('arcade-practice-over');
  // Snake: the tab shows its board; the first round is practice too.
  await d.click('.arcade-tabs [data-game="snake"]');
  check(await text(d, '#arcade-title') === 'Snake' && await text(d, '#arcade-instruction') === 'Arrow keys or WASD to move', 'snake overlay');
  await poll('the snake board', async () => (await pixel(d, 2 * 18 + 1, 2 * 20 + 1)) === '#3c4b34');
  await screenshot('arcade-snake');
  await closeArcade(d);
  // The title-bar button toggles the window.
  await openArcade(d);
  await d.click('.titlebar [data-action="arcade"]');
  await poll('the arcade toggled shut', () => d.run("return document.querySelector('.arcade-backdrop') === null"));
}

// Counts the commands the page sends to the core (passed on unchanged), so the steps can wait for
// a checkpoint to go out or count the read marks of the inbox (by name, and by name:id).
export const countCommands = (d) => d.run(`const channel = window.webkit.messageHandlers.invoke;
  if (window.sentCommands) return;
  window.sentCommands = {};
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const { cmd, args } = JSON.parse(text);
    for (const key of [cmd, cmd + ':' + (args?.id ?? '')]) window.sentCommands[key] = (window.sentCommands[key] ?? 0) + 1;
    post(text);
  };`);
export const sent = (d, cmd) => d.run('return window.sentCommands[arguments[0]] ?? 0', cmd);

// Signed in against the fake: the session line, a verified Daviro Revu round, a verified snake
// round that sends a checkpoint, a round whose checkpoint is refused (it turns practice and sends
// no finish), and the arcade while the service is down.
export async function arcadeVerifiedSteps({ d, services, screenshot }) {
  await countCommands(d);
  await openArcade(d);
  await poll('the session line', async () => / coins · \d+ left today$/.test(await text(d, '#arcade-balance') ?? ''));
  check(await text(d, '#arcade-status') === 'New records can earn coins after the server verifies your round.', 'signed-in status');
  await screenshot('arcade-signed-in');

  // Daviro Revu: a verified round without input ends after 78 steps and is verified.
  await d.click('#arcade-start');
  await statusIs(d, 'Verified round · new records earn coins');
  await poll('the flappy round verified', async () => /^Verified: 0 points\.|^New record!/.test(await text(d, '#arcade-status') ?? ''));
  await screenshot('arcade-flappy-verified');

  // Snake: circling sends a checkpoint at 240 steps; let go, it runs into the wall and is verified.
  await d.click('.arcade-tabs [data-game="snake"]');
  await d.click('#arcade-start');
  await statusIs(d, 'Verified round · new records earn coins');
  const checkpoints = await sent(d, 'arcade_checkpoint');
  await pressInPage(d, ['ArrowDown', 'ArrowLeft', 'ArrowUp', 'ArrowRight'], 600);
  await poll('a checkpoint', async () => (await sent(d, 'arcade_checkpoint')) > checkpoints);
  await screenshot('arcade-snake-running');
  await d.run("document.querySelector('#arcade-pause').click()");
  await poll('paused', async () => (await text(d, '#arcade-title')) === 'Paused' && (await text(d, '#arcade-pause')) === 'Resume');
  await screenshot('arcade-snake-paused');
  await stopKeys(d);
  await d.run("document.querySelector('#arcade-pause').click()");
  await poll('the snake round verified', async () => /^Verified: \d+ points\.|^New record!/.test(await text(d, '#arcade-status') ?? ''));
  await screenshot('arcade-snake-verified');

  // A refused checkpoint turns the round into practice: no finish is sent for it.
  check(await services.control('checkpoints refuse') === 'checkpoints refused', 'the fake takes checkpoints');
  const finishes = await sent(d, 'arcade_finish');
  await d.click('#arcade-start');
  await statusIs(d, 'Verified round · new records earn coins');
  await pressInPage(d, ['ArrowDown', 'ArrowLeft', 'ArrowUp', 'ArrowRight'], 600);
  await statusIs(d, 'Connection lost. This round continues as practice.', 120_000);
  await screenshot('arcade-connection-lost');
  await stopKeys(d);
  await statusIs(d, 'Practice round finished.', 120_000);
  check(await sent(d, 'arcade_finish') === finishes, 'a finish was sent for a practice round');
  check(await services.control('checkpoints accept') === 'checkpoints accepted', 'the fake refuses checkpoints');

  // While the service is down a new round is practice and the session line says so.
  check(await services.control('velmora down') === 'Velmora service down', 'the fake did not go down');
  await closeArcade(d);
  await openArcade(d);
  await poll('practice available', async () => (await text(d, '#arcade-balance')) === 'Practice available');
  await d.click('#arcade-start');
  await statusIs(d, 'Rewards are unavailable. Playing a practice round.', 120_000);
  await screenshot('arcade-service-down');
  check(await services.control('velmora up') === 'Velmora service up', 'the fake did not come back');
  await closeArcade(d);
}
