// The Mods page against the loopback Modrinth fake (part of velmora-services-fake, built beside the
// test launcher): browse with a hostile title shown as text, load more, a search timed from typing to
// painted results, install into a new instance, then into that Fabric instance a mod with a
// dependency, seen under installed content and in mods/, disabled, enabled and removed; the
// instance's content dialog from the instances page; a newer Sodium published by the fake, offered
// by the update check and installed by its update button. The instance stays installed and usable.
import fs from 'node:fs';
import path from 'node:path';
import { openInstanceMenu } from './steps-play.mjs';
import { check, KEYS, poll, withFailureScreenshot } from './webdriver.mjs';

// The catalogue's cards as [project id, title], and its status line.
export const catalogueCards = (d) =>
  d.run("return [...document.querySelectorAll('#content-grid .catalog-card')].map(c => [c.dataset.project, c.querySelector('strong').textContent])");
export const catalogueStatus = (d) => d.run("return document.querySelector('#content-message').textContent");

const HOSTILE_TITLE = '<img src=x onerror=window.hacked=2>';

export async function catalogueSteps(context) {
  await withFailureScreenshot(context, 'catalogue', steps);
}

async function steps({ d, dataDir, outDir, savedSettings, services }) {
  const run = (script, ...args) => d.run(script, ...args);
  const click = async (selector) => {
    try {
      await d.click(selector);
    } catch (error) {
      throw new Error(`clicking ${selector}: ${error.message}`);
    }
  };
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  const cards = () => catalogueCards(d);
  const status = () => catalogueStatus(d);
  const idle = () => poll('the catalogue idle', async () => (await status()) !== 'Loading...' && (await status()) !== 'Saving content...');
  const chooseIn = (selector, value) => run(`const s = document.querySelector('${selector}');
    s.value = arguments[0]; s.dispatchEvent(new Event('change', {bubbles: true}));`, value);
  const typeSearch = (text) => d.type('#content-search', text);

  await click('.nav-button[data-page="mods"]');
  await poll('the catalogue', () => run("return document.querySelector('#catalog-host .catalog') !== null"));
  const head = await run(`return [document.querySelector('.catalog-eyebrow').textContent,
    document.querySelector('[data-content-mode="installed"]').hidden, document.querySelector('#content-folder').hidden]`);
  check(JSON.stringify(head) === JSON.stringify(['MODRINTH · NEW INSTANCE', true, true]), `new-instance target shows ${JSON.stringify(head)}`);

  // Mods: the first page of 20, the hostile title as text with the cube icon, then load more.
  await click('[data-content-type="mod"]');
  await poll('the first page', async () => (await cards()).length === 20);
  await idle();
  check((await run("return document.querySelector('#content-count').textContent")) === '26 projects', 'project count');
  const hostile = await run(`const card = [...document.querySelectorAll('.catalog-card')].find(c => c.querySelector('strong').textContent === arguments[0]);
    return card ? [card.querySelector('img') === null, card.querySelector('.catalog-icon .icon') !== null] : null`, HOSTILE_TITLE);
  check(JSON.stringify(hostile) === '[true,true]', `hostile card ${JSON.stringify(hostile)}`);
  check(await run("return document.querySelectorAll('img[src=\"x\"]').length === 0 && window.hacked === undefined"), 'a project title became markup');
  await screenshot('catalogue-browse');
  await click('#content-more');
  await poll('the second page', async () => (await cards()).length === 26);
  const ids = (await cards()).map((c) => c[0]);
  check(new Set(ids).size === ids.length, `duplicate cards ${JSON.stringify(ids)}`);
  check(await run("return document.querySelector('#content-more').hidden"), 'Load more stays after the last page');

  // A datapack belongs to a world: the new-instance target refuses it, also from the release list.
  await click('[data-content-type="datapack"]');
  await poll('the datapack', async () => JSON.stringify(await cards()) === JSON.stringify([['terrain001', 'Terrain Pack']]));
  check(await run("return document.querySelector('[data-mod-install=\"terrain001\"]').disabled"), 'a datapack installs without a world');
  await click('[data-mod-versions="terrain001"]');
  await poll('the release list', () => run("return document.querySelector('[data-mod-release-install=\"terrain001\"]')?.disabled === false"));
  await click('[data-mod-release-install="terrain001"]');
  await poll('the datapack refusal', async () => (await status()) === 'Datapacks are installed into a world. Choose an existing instance with a world first.');
  check(!(await run("return document.querySelector('#catalog-create-form') !== null")), 'a datapack opened the new-instance form');
  await click('[data-content-type="mod"]');
  await idle();

  // A search, timed by the page from the last keystroke to the painted results.
  await run('delete document.documentElement.dataset.searchPaintMs');
  await typeSearch('sodium');
  await poll('the sodium result', async () => JSON.stringify(await cards()) === JSON.stringify([['sodium0001', 'Sodium']]));
  const painted = await poll('the search timing', () => run('return document.documentElement.dataset.searchPaintMs'));
  console.log(`catalogue: search results painted ${painted} ms after the last keystroke (220 ms delay included)`);

  // Install into a new instance.
  await click('[data-mod-install="sodium0001"]');
  await poll('the new-instance form', () => run("return document.querySelector('#catalog-create-form') !== null"));
  check((await run("return document.querySelector('#catalog-create-name').value")) === 'Sodium', 'planned name');
  await screenshot('catalogue-new-instance');
  // Notices time out; on a slow machine one may come and go between two polls, so every notice
  // text shown from here on is recorded as it appears.
  await run(`window.__noticeTexts = new Set();
    new MutationObserver(() => document.querySelectorAll('#launcher-notifications p')
      .forEach((p) => window.__noticeTexts.add(p.textContent))).observe(document.body, {childList: true, subtree: true, characterData: true});`);
  await click('[data-test="catalog-create-submit"]');
  const created = await poll('the new instance', () => savedSettings().profiles.find((p) => p.name === 'Sodium'));
  check(created.runtime === 'fabric-standalone' && created.version === '1.21.11' && savedSettings().activeProfile === created.id,
    `new instance ${JSON.stringify(created)}`);
  const mods = path.join(dataDir, 'instances', created.id, 'mods');
  await poll('sodium in mods/', () => fs.existsSync(path.join(mods, 'sodium-fabric-1.0.0.jar')));
  await poll('the install notice', () => run("return window.__noticeTexts.has('Installed in Sodium.')"));

  // Into that Fabric instance: a mod with a required dependency.
  await poll('the catalogue again', () => run("return document.querySelector('#catalog-instance') !== null"));
  await chooseIn('#catalog-instance', created.id);
  await poll('the instance target', () => run("return document.querySelector('.catalog-eyebrow').textContent === 'MODRINTH · 1.21.11 · FABRIC'"));
  await poll('target saved', () => savedSettings().catalogTarget === created.id);
  await click('[data-content-type="mod"]');
  await idle();
  await typeSearch('menu');
  await poll('the mod menu result', async () => JSON.stringify(await cards()) === JSON.stringify([['modmenu001', 'Mod Menu']]));
  await click('[data-mod-install="modmenu001"]');
  await poll('installed', async () => (await status()) === 'Instance content updated.');
  for (const file of ['modmenu-1.0.0.jar', 'fabric-api-1.0.0.jar', 'sodium-fabric-1.0.0.jar']) {
    check(fs.existsSync(path.join(mods, file)), `${file} missing from mods/`);
  }
  check(await run("return document.querySelector('[data-mod-install=\"modmenu001\"]').textContent.trim() === 'Installed'"), 'card not marked installed');

  // Installed content: the dependency cannot go while Mod Menu needs it. The notices cover the
  // top right of the page: dismissed first.
  await run("document.querySelectorAll('#launcher-notifications button[aria-label=\"Dismiss notification\"]').forEach(b => b.click())");
  await poll('notices gone', () => run("return document.querySelectorAll('#launcher-notifications .launcher-notice').length === 0"));
  await click('#content-clear');
  await click('[data-content-mode="installed"]');
  await poll('the installed list', async () => (await cards()).map((c) => c[1]).sort().join() === 'Fabric API,Mod Menu,Sodium');
  const apiRemove = await run("const b = document.querySelector('[data-mod-remove=\"fabricapi1\"]'); return [b.disabled, b.title]");
  check(JSON.stringify(apiRemove) === JSON.stringify([true, 'Required by Mod Menu']), `dependency remove ${JSON.stringify(apiRemove)}`);
  await screenshot('catalogue-installed');

  // Disable and enable again, then remove after the inline question.
  await click('[data-mod-toggle="modmenu001"]');
  await poll('disabled on disk', () => fs.existsSync(path.join(mods, 'modmenu-1.0.0.jar.disabled')));
  await poll('shown disabled', () => run("return document.querySelector('[data-project=\"modmenu001\"] small').textContent.includes('Disabled')"));
  await click('[data-mod-toggle="modmenu001"]');
  await poll('enabled on disk', () => fs.existsSync(path.join(mods, 'modmenu-1.0.0.jar')));
  await idle();
  await click('[data-mod-remove="modmenu001"]');
  await poll('the question', () => run("return document.querySelector('.catalog-question')?.textContent === 'Remove from this instance?'"));
  await click('[data-mod-remove-confirm="modmenu001"]');
  await poll('removed', async () => !fs.existsSync(path.join(mods, 'modmenu-1.0.0.jar')) && !(await cards()).some((c) => c[0] === 'modmenu001'));
  await screenshot('catalogue-removed');

  // The instance's own content dialog, from its options menu on the instances page.
  await click('.nav-button[data-page="versions"]');
  await openInstanceMenu(d, `#version-instances [data-instance-menu="${created.id}"]`);
  await click('.instance-action-menu:not([inert]) [data-instance-action="content"]');
  await poll('the content dialog', async () => (await run("return document.querySelector('.catalog-modal h1')?.textContent")) === 'Sodium'
    && (await cards()).map((c) => c[1]).sort().join() === 'Fabric API,Sodium');
  check(await run("return document.querySelector('.sidebar').inert && document.activeElement?.id === 'close-content'"), 'the dialog is not modal');
  await screenshot('catalogue-dialog');
  await d.keys(KEYS.escape);
  await poll('the dialog closed', () => run("return document.querySelector('.catalog-modal') === null && !document.querySelector('.sidebar').inert"));

  await updateSteps({ d, outDir, mods, services, cards, status, idle, click });
}

// Sodium 1.1.0 appears on Modrinth: the update check offers it for Sodium alone, its update button
// replaces the jar in mods/ and the installed list shows the new version.
async function updateSteps({ d, outDir, mods, services, cards, status, idle, click }) {
  const run = (script, ...args) => d.run(script, ...args);
  const published = await services.control('publish sodium0001 1.1.0');
  check(published === 'published sodium0001-1_1_0', `the fake did not publish: ${published}`);
  await click('.nav-button[data-page="mods"]');
  await poll('the installed list', async () => (await cards()).map((c) => c[1]).sort().join() === 'Fabric API,Sodium');
  await idle();
  check(!(await run("return document.querySelector('[data-mod-update]') !== null")), 'an update offered before the check');
  await run("document.querySelectorAll('#launcher-notifications button[aria-label=\"Dismiss notification\"]').forEach(b => b.click())");
  await click('#content-updates');
  await poll('the update check', async () => (await status()) === '1 update available.');
  const offered = await run("return [...document.querySelectorAll('[data-mod-update]')].map(b => b.dataset.modUpdate)");
  check(JSON.stringify(offered) === '["sodium0001"]', `updates offered for ${JSON.stringify(offered)}`);
  await d.screenshot(path.join(outDir, 'catalogue-update-offered.png'));
  await click('[data-mod-update="sodium0001"]');
  await poll('the update installed', async () => (await status()) === 'Instance content updated.');
  check(fs.existsSync(path.join(mods, 'sodium-fabric-1.1.0.jar')), 'the new Sodium jar is missing from mods/');
  check(!fs.existsSync(path.join(mods, 'sodium-fabric-1.0.0.jar')), 'the old Sodium jar is still in mods/');
  check(fs.existsSync(path.join(mods, 'fabric-api-1.0.0.jar')), 'Fabric API went missing from mods/');
  const shown = await run(`const card = document.querySelector('#content-grid [data-project="sodium0001"]');
    return card && [card.querySelector('small').textContent, card.querySelector('small.muted').textContent, card.querySelector('[data-mod-update]') === null]`);
  check(JSON.stringify(shown) === JSON.stringify(['1.1.0', 'sodium-fabric-1.1.0.jar', true]), `updated Sodium shows ${JSON.stringify(shown)}`);
  await d.screenshot(path.join(outDir, 'catalogue-updated.png'));
}
