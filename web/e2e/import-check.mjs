// The window test's import outcome: starts a ready import in the open import dialog and follows
// it to its notice.
import path from 'node:path';
import { check, poll } from './webdriver.mjs';

// Starts the ready import, follows the busy dialog to its notice and answers the new profile.
export async function importAndCheck(context, shot, matches) {
  const { d, savedSettings } = context;
  const run = (script, ...args) => d.run(script, ...args);
  const before = savedSettings().profiles.map((p) => p.id);
  // The notice stack shows a text once: an equal notice still shown from an earlier import would
  // only be restarted, so earlier import notices are dismissed and gone before this one.
  const earlier = "[...document.querySelectorAll('#launcher-notifications .launcher-notice')].filter(n => n.querySelector('p')?.textContent.startsWith('Imported '))";
  await run(`${earlier}.forEach(n => n.querySelector('button[aria-label="Dismiss notification"]')?.click())`);
  await poll('earlier import notices gone', async () => (await run(`return ${earlier}.length`)) === 0);
  await run(`window.__importNotices = new Set();
    window.__importObserver?.disconnect();
    window.__importObserver = new MutationObserver(() => document.querySelectorAll('#launcher-notifications p')
      .forEach((p) => window.__importNotices.add(p.textContent)));
    window.__importObserver.observe(document.body, {childList: true, subtree: true, characterData: true});`);
  await d.click('#import-start');
  // The notice, or the status line's text once the dialog is no longer busy.
  const notice = await poll('the import outcome', () => run(`const notice = [...window.__importNotices].find(t => t.startsWith('Imported '));
    const dialog = document.querySelector('.import-backdrop');
    if (notice) return notice;
    return dialog && !dialog.dataset.busy ? document.querySelector('#import-status').textContent : null;`));
  check(/^Imported \d+ files\. \d+ excluded; details are in velmora-import-report\.json\.$/.test(notice), `the import said: ${notice}`);
  await poll('the import dialog closed', () => run("return document.querySelector('.import-dialog') === null"));
  const added = savedSettings().profiles.filter((p) => !before.includes(p.id));
  check(added.length === 1 && matches(added[0]), `the import added ${JSON.stringify(added)}`);
  await poll('the new instance listed', () => run(`const tile = document.querySelector('[data-instance-tile="${added[0].id}"]');
    tile?.scrollIntoView({block: 'nearest'});
    return tile !== null`));
  await d.screenshot(path.join(context.outDir, `${shot}.png`));
  return added[0];
}
