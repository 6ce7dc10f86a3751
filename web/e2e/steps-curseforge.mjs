// Window-test steps: a CurseForge pack ZIP without its installed instance. The dialog shows the
// complete-pack section; the replacement panel reads the mod list (a name whose entities decode to
// markup among it), finds the mods on the catalogue fake, one row is excluded and the review box
// ticked, which makes the pack ready to import; the import downloads the chosen release from the
// fake's CDN beside the pack's overrides into a new instance.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { importAndCheck } from './import-check.mjs';
import { runTestHelper } from './steps-drop.mjs';
import { check, poll } from './webdriver.mjs';

const FILE_CHOOSER = 'Choose a Minecraft pack';
// Decodes to the title of the catalogue fake's hostile project, which the search then finds.
const HOSTILE_ENTRY = '&lt;img src=x onerror=window.hacked=2&gt;';
const HOSTILE_TEXT = '<img src=x onerror=window.hacked=2>';

function curseforgeZip(folder) {
  const manifest = {
    minecraft: { version: '1.21.11', modLoaders: [{ id: 'fabric-0.16.14', primary: true }] },
    manifestType: 'minecraftModpack', manifestVersion: 1, name: 'Cursed Pack', version: '1.0', author: 'tester',
    files: [{ projectID: 394468, fileID: 5000001, required: true }, { projectID: 999999, fileID: 5000002, required: true }],
    overrides: 'overrides',
  };
  fs.writeFileSync(path.join(folder, 'manifest.json'), JSON.stringify(manifest));
  fs.writeFileSync(path.join(folder, 'modlist.html'), '<ul>\n'
    + '<li><a href="https://www.curseforge.com/minecraft/mc-mods/sodium">Sodium (by jellysquid3_)</a></li>\n'
    + `<li><a href="https://www.curseforge.com/minecraft/mc-mods/evil-mod">${HOSTILE_ENTRY} (by nobody)</a></li>\n</ul>\n`);
  fs.mkdirSync(path.join(folder, 'overrides', 'config'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'overrides', 'config', 'cursed.toml'), 'fast = true\n');
  const zip = path.join(folder, 'cursed-pack.zip');
  execFileSync('zip', ['-q', '-X', '-r', zip, 'manifest.json', 'modlist.html', 'overrides'], { cwd: folder });
  return zip;
}

export async function curseforgeZipSteps(context) {
  const { d, dataDir, outDir, launcher } = context;
  const run = (script, ...args) => d.run(script, ...args);
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  const text = (selector) => run(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-cursed-'));
  try {
    await d.click('.versions-toolbar [data-import-instance]');
    await poll('the import dialog', () => run("return document.querySelector('.import-dialog [data-file]') === document.activeElement"));
    await d.click('.import-dialog [data-file]');
    await runTestHelper(launcher, 'chooser_typist', [FILE_CHOOSER, curseforgeZip(folder)]);
    await poll('the CurseForge pack read', () => run("return document.querySelector('#import-conversion [data-curse-find]') !== null"));
    check(await run("return !document.querySelector('.import-support').hidden && document.querySelector('#import-start').disabled"),
      'the complete-pack section is hidden or the pack can be imported before its replacements');
    check(await text('#import-status') === 'Locate the installed files or review the Modrinth replacements below.',
      `the status reads ${await text('#import-status')}`);
    await screenshot('import-curseforge-zip');

    await d.click('#import-conversion [data-curse-find]');
    await poll('both rows searched', () => run(`const rows = [...document.querySelectorAll('.curse-row')];
      return rows.length === 2 && rows.every(r => !r.querySelector('select').disabled)
        && !document.querySelector('.import-conversion-status').textContent.startsWith('Searching')
        && !document.querySelector('.import-conversion-status').textContent.startsWith('Reading')`));
    const rows = await run(`return [...document.querySelectorAll('.curse-row')].map(r => [r.querySelector('.curse-mod-name').textContent,
      r.querySelector('select').value, [...r.querySelector('select').options].map(o => o.textContent.trim())])`);
    // Names equal to a match's title once normalized are preselected.
    check(rows[0][0] === 'Sodium' && rows[0][1] !== '' && rows[0][2].some((o) => o.startsWith('Sodium · ')), `the Sodium row: ${JSON.stringify(rows[0])}`);
    check(rows[1][0] === HOSTILE_TEXT && rows[1][1] !== '' && rows[1][2].some((o) => o.startsWith(`${HOSTILE_TEXT} · `)),
      `the hostile row: ${JSON.stringify(rows[1])}`);
    check(await run("return document.querySelectorAll('img[src=\"x\"]').length === 0 && window.hacked === undefined"),
      'a mod-list name or a match title became markup');
    await run(`const s = document.querySelectorAll('.curse-row select')[1];
      s.value = 'exclude'; s.dispatchEvent(new Event('change', {bubbles: true}));`);
    await poll('one row excluded', async () => (await text('.import-conversion-status')) === '1 replacements · 1 excluded · 0 to choose');
    check(await run("return document.querySelector('#import-start').disabled"), 'the import starts before the review');
    await d.click('#import-reviewed');
    await poll('the reviewed replacements', async () => (await text('#import-status')) === 'Ready to import.');
    await screenshot('import-curseforge-replacements');

    const converted = await importAndCheck(context, 'import-curseforge-converted', (p) => p.name === 'Cursed Pack');
    check(converted.runtime === 'fabric-standalone' && converted.version === '1.21.11', `imported ${JSON.stringify(converted)}`);
    const instance = path.join(dataDir, 'instances', converted.id);
    // The chosen release comes from the catalogue fake's CDN; the excluded mod leaves nothing.
    // The catalogue steps may have published a newer Sodium, which the search then preselects.
    const mods = fs.readdirSync(path.join(instance, 'mods'));
    check(mods.length === 1 && /^sodium-fabric-\d+\.\d+\.\d+\.jar$/.test(mods[0]), `the converted mods are ${mods}`);
    const metadata = JSON.parse(execFileSync('unzip', ['-p', path.join(instance, 'mods', mods[0]), 'fabric.mod.json'], { encoding: 'utf8' }));
    check(metadata.id === 'sodium' && mods[0] === `sodium-fabric-${metadata.version}.jar`, `the downloaded release holds ${JSON.stringify(metadata)}`);
    check(fs.readFileSync(path.join(instance, 'config', 'cursed.toml'), 'utf8') === 'fast = true\n', 'the overrides were not copied');
    const report = JSON.parse(fs.readFileSync(path.join(instance, 'velmora-import-report.json'), 'utf8'));
    check(report.skipped.includes(`${HOSTILE_TEXT}: excluded during Modrinth conversion`), `the report's exclusions: ${JSON.stringify(report.skipped)}`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
