// Window-test steps: the import and export dialogs. The Modrinth pack installed by the modpack
// steps ("Sky Pack") is exported from its options menu into exports/, its Modrinth mods as
// download references; while its game runs the export is refused with the instance lock's text.
// The exported pack is opened in the import dialog through the real GTK chooser (the chooser
// typist types its path into the location field), imported as a new instance with the same files
// and launched. A CurseForge installation in the application data folder lists its instance,
// which is imported too; then a CurseForge ZIP goes through the replacement panel and is imported.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchAndStop, stopActiveGame } from './steps-launch.mjs';
import { openInstanceMenu } from './steps-play.mjs';
import { curseforgeZipSteps } from './steps-curseforge.mjs';
import { importAndCheck } from './import-check.mjs';
import { runTestHelper } from './steps-drop.mjs';
import { check, poll, withFailureScreenshot } from './webdriver.mjs';

const FILE_CHOOSER = 'Choose a Minecraft pack';
const CURSE_NAME = 'Cursed &lt;img src=x onerror=window.hacked=4&gt;';

// A CurseForge installation with one Fabric instance, as the CurseForge app leaves it.
function curseInstallation(folder) {
  const instance = path.join(folder, 'Instances', 'CF Pack');
  fs.mkdirSync(path.join(instance, 'mods'), { recursive: true });
  fs.mkdirSync(path.join(instance, 'config'), { recursive: true });
  fs.writeFileSync(path.join(instance, 'options.txt'), 'fov:0.25\n');
  fs.writeFileSync(path.join(instance, 'config', 'cf.toml'), 'on = true\n');
  fs.writeFileSync(path.join(instance, 'minecraftinstance.json'), JSON.stringify({
    name: CURSE_NAME, gameVersion: '1.21.11', baseModLoader: { name: 'fabric-0.16.14', minecraftVersion: '1.21.11' },
  }));
  return instance;
}
const HOSTILE_PACK = '<img src=x onerror=window.hacked=3>';

// A Modrinth pack with no files whose name is markup.
function hostilePack(folder) {
  const index = {
    formatVersion: 1, game: 'minecraft', versionId: '1.0.0', name: HOSTILE_PACK, files: [],
    dependencies: { minecraft: '1.21.11', 'fabric-loader': '0.16.14' },
  };
  fs.writeFileSync(path.join(folder, 'modrinth.index.json'), JSON.stringify(index));
  const pack = path.join(folder, 'hostile.mrpack');
  execFileSync('zip', ['-q', '-X', pack, 'modrinth.index.json'], { cwd: folder });
  return pack;
}

export async function importExportSteps(context) {
  await withFailureScreenshot(context, 'import', steps);
}

// The members of a ZIP archive with their bytes, read by Info-ZIP's unzip.
function zipText(archive, member) {
  return execFileSync('unzip', ['-p', archive, member], { encoding: 'utf8' });
}

async function steps(context) {
  const { d, dataDir, outDir, savedSettings, launcher } = context;
  const run = (script, ...args) => d.run(script, ...args);
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  const text = (selector) => run(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  const profile = savedSettings().profiles.find((p) => p.name === 'Sky Pack');
  check(profile !== undefined, 'the modpack steps left no Sky Pack instance');

  // Export from the instance's options menu.
  await d.click('.nav-button[data-page="versions"]');
  await poll('the instances page', () => run("return document.querySelector('#versions-host [data-instance-tile]') !== null"));
  await openInstanceMenu(d, `[data-instance-menu="${profile.id}"]`);
  await d.click('.instance-action-menu [data-instance-action="export"]');
  await poll('the export dialog', () => run("return document.querySelector('.export-dialog #export-start') === document.activeElement"));
  check(await run("return [...document.querySelectorAll('.export-dialog [data-option]')].every(c => c.checked)"), 'an export option starts unchecked');
  await screenshot('export-dialog');
  await d.click('#export-start');
  const saved = await poll('the export', async () => {
    const status = await text('#export-status');
    return status && status !== 'Checking files and writing pack…' ? status : null;
  });
  check(/^Saved 2 download references and \d+ local files\.$/.test(saved), `the export answered: ${saved}`);
  const packPath = await run("return document.querySelector('#export-path').value");
  check(new RegExp(`^${dataDir.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/exports/${profile.id}-\\d+\\.mrpack$`).test(packPath),
    `the pack was saved as ${packPath}`);
  check(await run("return !document.querySelector('#export-path').hidden && document.querySelector('#export-start').textContent.trim() === 'Copy path'"
    + " && document.querySelector('[data-export-cancel]').textContent.trim() === 'Done'"), 'the saved export shows no path or copy button');
  await screenshot('export-saved');
  const index = JSON.parse(zipText(packPath, 'modrinth.index.json'));
  const downloads = index.files.map((f) => path.basename(f.path)).sort();
  check(JSON.stringify(downloads) === JSON.stringify(['fabric-api-1.0.0.jar', 'modmenu-1.0.0.jar']), `the pack's downloads: ${downloads}`);
  check(index.files.every((f) => f.downloads.every((u) => u.startsWith('https://cdn.modrinth.com/'))), 'a download is not on the CDN');
  check(zipText(packPath, 'overrides/config/sky-pack.toml') === 'clouds = "fancy"\n', 'the configuration file is not among the overrides');
  await d.click('[data-export-cancel]');
  await poll('the export dialog closed', () => run("return document.querySelector('.export-dialog') === null"));

  // While the game runs, the export meets the instance's lock and writes nothing.
  const exports = () => fs.readdirSync(path.join(dataDir, 'exports')).sort().join(',');
  const before = exports();
  await d.click(`[data-instance-launch="${profile.id}"]`);
  await poll('the game running', () => run(`return !document.querySelector('.titlebar [data-action="game-logs"]').hidden
    && document.querySelector('[data-instance-tile="${profile.id}"] .instance-running') !== null`));
  await openInstanceMenu(d, `[data-instance-menu="${profile.id}"]`);
  await d.click('.instance-action-menu [data-instance-action="export"]');
  await poll('the export dialog again', () => run("return document.querySelector('.export-dialog #export-start') === document.activeElement"));
  await d.click('#export-start');
  const refused = await poll('the refused export', async () => {
    const status = await text('#export-status');
    return status && status !== 'Checking files and writing pack…' ? status : null;
  });
  check(refused === 'Close this client before changing installed content.', `the export while the game runs answered: ${refused}`);
  check(await run("return document.querySelector('#export-path').hidden && document.querySelector('#export-start').textContent.trim() === 'Export .mrpack'"),
    'the refused export offers a path');
  check(exports() === before, 'the refused export left a file in exports/');
  await screenshot('export-game-running');
  await d.click('[data-export-cancel]');
  await poll('the export dialog closed again', () => run("return document.querySelector('.export-dialog') === null"));
  await stopActiveGame(context);

  // Import: the toolbar's button, the open button, the exported pack typed into the GTK chooser.
  await d.click('.versions-toolbar [data-import-instance]');
  await poll('the import dialog', () => run("return document.querySelector('.import-dialog [data-file]') === document.activeElement"));
  check(await run("return document.querySelector('#import-start').disabled && document.querySelector('.import-details').hidden"),
    'the import dialog starts with its details shown or its start enabled');
  await screenshot('import-dialog');

  // A pack whose name is markup shows it as text.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-import-'));
  try {
    await d.click('.import-dialog [data-file]');
    await runTestHelper(launcher, 'chooser_typist', [FILE_CHOOSER, hostilePack(folder)]);
    await poll('the hostile pack read', () => run("return !document.querySelector('.import-details').hidden"));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  check(await run("return document.querySelector('#import-name').value") === [...HOSTILE_PACK].slice(0, 24).join(''),
    'the name field does not hold the pack name');
  check(await run("return document.querySelectorAll('img[src=\"x\"]').length === 0 && window.hacked === undefined"), 'a pack name became markup');
  await screenshot('import-hostile-name');

  await d.click('.import-dialog [data-file]');
  await runTestHelper(launcher, 'chooser_typist', [FILE_CHOOSER, packPath]);
  await poll('the pack read', async () => (await text('#import-status')) === 'Ready to import.');
  const fields = await run(`return ['#import-source-name', '#import-name', '#import-runtime', '#import-version', '#import-memory']
    .map((s) => { const e = document.querySelector(s); return e.value ?? e.textContent; })`);
  check(JSON.stringify(fields) === JSON.stringify([path.basename(packPath), 'Sky Pack', 'fabric-standalone', '1.21.11', '5']),
    `the import fields read ${JSON.stringify(fields)}`);
  check(!(await run("return document.querySelector('#import-start').disabled")), 'a ready import cannot be started');
  await screenshot('import-ready');
  // Instance names are unique: the copy gets its own.
  await run(`const f = document.querySelector('#import-name');
    f.value = 'Sky Pack copy'; f.dispatchEvent(new Event('input', {bubbles: true}));`);
  const skyPack = await importAndCheck(context, 'import-sky-pack', (p) => p.name === 'Sky Pack copy');
  check(skyPack.runtime === 'fabric-standalone' && skyPack.version === '1.21.11' && skyPack.memory === 5, `imported ${JSON.stringify(skyPack)}`);
  const copy = path.join(dataDir, 'instances', skyPack.id);
  const original = path.join(dataDir, 'instances', profile.id);
  for (const file of ['mods/fabric-api-1.0.0.jar', 'mods/modmenu-1.0.0.jar', 'config/sky-pack.toml']) {
    check(fs.existsSync(path.join(copy, file)) && fs.readFileSync(path.join(copy, file)).equals(fs.readFileSync(path.join(original, file))),
      `${file} differs in the imported instance`);
  }
  await launchAndStop(context, skyPack, 'imported-pack', 'Fabric');

  await d.click('.versions-toolbar [data-import-instance]');
  await poll('the import dialog again', () => run("return document.querySelector('.import-dialog [data-file]') === document.activeElement"));

  // Another launcher's instances: a CurseForge installation in the user's application data
  // folder (LOCALAPPDATA, kept in the data folder here) lists its instance, whose name is shown as
  // written, entities and all.
  const installation = path.join(dataDir, 'local-data', 'CurseForge');
  try {
    const instance = curseInstallation(installation);
    await d.click('.import-dialog [data-client="curseforge"]');
    const listed = await poll('the CurseForge instance listed', () => run(`const b = document.querySelector('#import-candidates [role="listitem"]');
      return b ? [b.title, b.querySelector('strong').textContent, b.querySelector('small').textContent] : null`));
    check(JSON.stringify(listed) === JSON.stringify([instance, CURSE_NAME, '1.21.11 · Fabric']), `the CurseForge list shows ${JSON.stringify(listed)}`);
    check(await text('#import-client-label') === 'CurseForge instances', 'the discovery is not labelled for CurseForge');
    check(await run("return document.querySelector('[data-client=\"curseforge\"]').getAttribute('aria-pressed') === 'true'"),
      'the CurseForge button is not pressed');
    await screenshot('import-curseforge');
    await d.click('#import-candidates [role="listitem"]');
    await poll('the CurseForge instance read', async () => (await text('#import-source-name')) === 'CF Pack'
      && (await text('#import-status')) === 'Ready to import.');
    check(await run("return document.querySelector('#import-name').value") === [...CURSE_NAME].slice(0, 24).join(''),
      'the name field does not hold the instance name');
    check(await run("return document.querySelectorAll('img[src=\"x\"]').length === 0 && window.hacked === undefined"), 'an instance name became markup');
    await screenshot('import-curseforge-ready');
    const cursed = await importAndCheck(context, 'import-curseforge-done', (p) => p.name === [...CURSE_NAME].slice(0, 24).join(''));
    const folder = path.join(dataDir, 'instances', cursed.id);
    check(fs.readFileSync(path.join(folder, 'config', 'cf.toml'), 'utf8') === 'on = true\n', 'the CurseForge configuration was not copied');
    check(fs.existsSync(path.join(folder, 'velmora-import-report.json')), 'the import report is missing');
  } finally {
    fs.rmSync(installation, { recursive: true, force: true });
  }
  check(fs.existsSync(packPath), 'the exported pack is gone');
  await curseforgeZipSteps(context);
}
