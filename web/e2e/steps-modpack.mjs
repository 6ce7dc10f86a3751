// Window-test steps: a Modrinth modpack installed from the Mods page into a new instance and that
// instance launched. The catalogue fake's "Sky Pack" (Fabric for the launch services' Minecraft
// version and loader) lists Mod Menu and Fabric API by their SHA-512 and ships one configuration
// file. The pack is found among the modpacks, installed through the "Install in a new instance"
// dialog, checked on disk (members in mods/, the configuration file, the archive and the content
// index naming them), and the new instance runs the fake game through the real JVM.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { catalogueCards, catalogueStatus } from './steps-catalogue.mjs';
import { launchAndStop } from './steps-launch.mjs';
import { check, poll, withFailureScreenshot } from './webdriver.mjs';

const PACK = 'skypack001';
const MEMBERS = [['modmenu001', 'modmenu-1.0.0.jar'], ['fabricapi1', 'fabric-api-1.0.0.jar']];
const CONFIG = ['config/sky-pack.toml', 'clouds = "fancy"\n'];

export async function modpackSteps(context) {
  await withFailureScreenshot(context, 'modpack', steps);
}

const sha512 = (bytes) => crypto.createHash('sha512').update(bytes).digest('hex');

async function steps(context) {
  const { d, dataDir, outDir, savedSettings } = context;
  const run = (script, ...args) => d.run(script, ...args);
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  const cards = () => catalogueCards(d);
  const status = () => catalogueStatus(d);

  // The Mods page, its target back to a new instance, modpacks.
  await d.click('.nav-button[data-page="mods"]');
  await poll('the catalogue', () => run("return document.querySelector('#catalog-instance') !== null"));
  await run(`const s = document.querySelector('#catalog-instance');
    s.value = 'new'; s.dispatchEvent(new Event('change', {bubbles: true}));`);
  await poll('the new-instance target', () => run("return document.querySelector('.catalog-eyebrow').textContent === 'MODRINTH · NEW INSTANCE'"));
  await poll('target saved', () => savedSettings().catalogTarget === 'new');
  await d.click('[data-content-type="modpack"]');
  await poll('modpacks chosen', () => run("return document.querySelector('[data-content-type=\"modpack\"]').getAttribute('aria-pressed') === 'true'"));
  await d.type('#content-search', 'sky');
  await poll('the pack result', async () => JSON.stringify(await cards()) === JSON.stringify([[PACK, 'Sky Pack']])
    && (await status()) !== 'Loading...');
  await screenshot('modpack-search');

  // Install in a new instance: the planned instance is Fabric for 1.21.11.
  await d.click(`[data-mod-install="${PACK}"]`);
  await poll('the new-instance form', () => run("return document.querySelector('#catalog-create-form') !== null"));
  const form = await run(`const f = document.querySelector('#catalog-create-form');
    return [f.querySelector('#catalog-create-name').value, [...f.querySelectorAll('p')].map(p => p.textContent)]`);
  check(form[0] === 'Sky Pack' && form[1].includes('Fabric · Minecraft 1.21.11') && form[1].includes('1.0.0'),
    `the form shows ${JSON.stringify(form)}`);
  await screenshot('modpack-new-instance');
  await run(`window.__modpackNotices = new Set();
    new MutationObserver(() => document.querySelectorAll('#launcher-notifications p')
      .forEach((p) => window.__modpackNotices.add(p.textContent))).observe(document.body, {childList: true, subtree: true, characterData: true});`);
  await d.click('[data-test="catalog-create-submit"]');
  const outcome = await poll('the install outcome', () => run(`return [...window.__modpackNotices]
    .find(t => t === 'Installed in Sky Pack.' || t.startsWith('Instance Sky Pack was created, but installation failed')) ?? null`));
  check(outcome === 'Installed in Sky Pack.', `the install answered: ${outcome}`);
  await poll('the dialog closed', () => run("return document.querySelector('#catalog-create-form') === null"));
  await screenshot('modpack-installed');

  const profile = savedSettings().profiles.find((p) => p.name === 'Sky Pack');
  check(profile?.runtime === 'fabric-standalone' && profile.version === '1.21.11' && savedSettings().activeProfile === profile.id,
    `new instance ${JSON.stringify(profile)}`);

  // On disk: the members in mods/, the configuration file, the archive, and the index naming them.
  const folder = path.join(dataDir, 'instances', profile.id);
  for (const [, file] of MEMBERS) check(fs.existsSync(path.join(folder, 'mods', file)), `${file} missing from mods/`);
  check(fs.readFileSync(path.join(folder, CONFIG[0]), 'utf8') === CONFIG[1], 'the configuration file differs');
  check(fs.existsSync(path.join(folder, 'modpacks', 'sky-pack-1.0.0.mrpack')), 'the pack archive is missing from modpacks/');
  const index = JSON.parse(fs.readFileSync(path.join(folder, 'velmora-content.json'), 'utf8'));
  const entry = (id) => index.entries.find((e) => e.projectId === id);
  const pack = entry(PACK);
  check(pack?.projectType === 'modpack' && JSON.stringify(pack.dependsOn) === JSON.stringify(MEMBERS.map(([id]) => id).sort())
    && JSON.stringify(pack.overrides) === JSON.stringify([{ path: CONFIG[0], sha512: sha512(CONFIG[1]) }]),
    `the pack's entry ${JSON.stringify(pack)}`);
  for (const [id, file] of MEMBERS) {
    const member = entry(id);
    check(member?.projectType === 'mod' && member.filename === file && member.dependency === true && member.enabled
      && member.sha512 === sha512(fs.readFileSync(path.join(folder, 'mods', file))), `member ${id}: ${JSON.stringify(member)}`);
  }
  check(index.entries.length === 3, `index entries ${JSON.stringify(index.entries.map((e) => e.projectId))}`);

  // The instances page, kept from before the install, comes back listing the new instance and
  // answering clicks.
  await d.click('.nav-button[data-page="versions"]');
  await poll('the new instance listed', () => run(`return [...document.querySelectorAll('#version-instances [data-instance-tile] strong')]
    .some(e => e.textContent === 'Sky Pack')`), 20_000);

  // The new instance runs the fake game and keeps its pack.
  await launchAndStop(context, profile, 'modpack', 'Fabric');
  for (const [, file] of MEMBERS) check(fs.existsSync(path.join(folder, 'mods', file)), `${file} gone from mods/ after the launch`);
  check(fs.readFileSync(path.join(folder, CONFIG[0]), 'utf8') === CONFIG[1], 'the configuration file changed with the launch');
}
