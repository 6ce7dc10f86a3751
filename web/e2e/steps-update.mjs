// Window-test steps: the title bar's update button against the services fake's update service.
// A check finds the running release current (the notice the click asked for); once the next
// release is published, a check offers it and a click downloads it to "Install and restart".
import { check, poll } from './webdriver.mjs';

const BUTTON = '.titlebar [data-action="check-updates"]';

export async function updateSteps(d, services, screenshot) {
  const run = (script, ...args) => d.run(script, ...args);
  const status = () => run(`const b = document.querySelector(arguments[0]);
    return b && !b.disabled ? b.dataset.update + '|' + b.getAttribute('aria-label') : null`, BUTTON);
  const notice = (text) => poll(`the notice "${text}"`, () => run(
    "return [...document.querySelectorAll('#launcher-notifications p')].some(p => p.textContent === arguments[0])", text));

  await poll('the update button', async () => (await status()) !== null);
  await d.click(BUTTON);
  await poll('a current launcher', async () => (await status()) === 'current|Check for updates');
  await notice('Launcher is up to date.');
  await screenshot('update-current');

  const published = await services.control('update 1.0.2');
  check(published === 'published 1.0.2', `update service: ${published}`);
  await d.click(BUTTON);
  await poll('an offered update', async () => (await status()) === 'available|Download update');
  await notice('An update is available.');
  await screenshot('update-available');

  await d.click(BUTTON);
  await poll('a downloaded update', async () => (await status()) === 'ready|Install and restart');
  await notice('Update ready. Restart to install.');
  await screenshot('update-ready');
}
