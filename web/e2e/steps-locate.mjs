// Window-test steps: the import dialog's folder choosers, driven through the real GTK chooser.
// A CurseForge pack ZIP whose referenced mod is installed in a CurseForge instance outside the
// places the launcher looks is completed through "Locate installed pack"; a Modrinth App
// installation outside them lists its instance through "Locate this client installation". Both
// are imported as new instances and their files checked on disk.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { importAndCheck } from './import-check.mjs';
import { runTestHelper } from './steps-drop.mjs';
import { check, poll, withFailureScreenshot } from './webdriver.mjs';

const FILE_CHOOSER = 'Choose a Minecraft pack';
const FOLDER_CHOOSER = 'Choose the installed Minecraft instance folder';
const PROJECT = 238222;
const RELEASE = 4711;

// A Fabric mod archive made by Info-ZIP's zip.
function fabricJar(folder, id) {
  const source = path.join(folder, `${id}-jar`);
  fs.mkdirSync(source, { recursive: true });
  fs.writeFileSync(path.join(source, 'fabric.mod.json'), JSON.stringify({ schemaVersion: 1, id, version: '1.0', nonce: crypto.randomUUID() }));
  execFileSync('zip', ['-q', '-X', path.join(folder, `${id}.jar`), 'fabric.mod.json'], { cwd: source });
  return fs.readFileSync(path.join(folder, `${id}.jar`));
}

// A pack ZIP referring to one CurseForge file, and a CurseForge instance that has it installed.
function packWithInstalledMod(folder) {
  const jar = fabricJar(folder, 'located_mod');
  const instance = path.join(folder, 'Games', 'CurseForge', 'Instances', 'Located Pack');
  fs.mkdirSync(path.join(instance, 'mods'), { recursive: true });
  fs.writeFileSync(path.join(instance, 'mods', 'located-mod-1.0.jar'), jar);
  fs.writeFileSync(path.join(instance, 'minecraftinstance.json'), JSON.stringify({
    name: 'Located Pack', gameVersion: '1.21.11', baseModLoader: { name: 'fabric-0.16.14', minecraftVersion: '1.21.11' },
    installedAddons: [{
      addonID: PROJECT, fileNameOnDisk: 'located-mod-1.0.jar',
      installedFile: {
        id: RELEASE, fileName: 'located-mod-1.0.jar', fileLength: jar.length,
        hashes: [{ algo: 1, value: crypto.createHash('sha1').update(jar).digest('hex') }],
      },
    }],
  }));
  const manifest = {
    minecraft: { version: '1.21.11', modLoaders: [{ id: 'fabric-0.16.14', primary: true }] },
    manifestType: 'minecraftModpack', manifestVersion: 1, name: 'Located Pack', version: '1.0', author: 'tester',
    files: [{ projectID: PROJECT, fileID: RELEASE, required: true }], overrides: 'overrides',
  };
  const source = path.join(folder, 'zip');
  fs.mkdirSync(path.join(source, 'overrides', 'config'), { recursive: true });
  fs.writeFileSync(path.join(source, 'manifest.json'), JSON.stringify(manifest));
  fs.writeFileSync(path.join(source, 'overrides', 'config', 'located.toml'), 'found = true\n');
  const zip = path.join(folder, 'located-pack.zip');
  execFileSync('zip', ['-q', '-X', '-r', zip, 'manifest.json', 'overrides'], { cwd: source });
  return { zip, instance, jar };
}

// A Modrinth App installation with one Fabric profile.
function modrinthInstallation(folder) {
  const installation = path.join(folder, 'Games', 'ModrinthApp');
  const profile = path.join(installation, 'profiles', 'Located World');
  fs.mkdirSync(path.join(profile, 'config'), { recursive: true });
  fs.writeFileSync(path.join(profile, 'options.txt'), 'fov:0.5\n');
  fs.writeFileSync(path.join(profile, 'config', 'world.toml'), 'located = true\n');
  fs.writeFileSync(path.join(profile, 'profile.json'), JSON.stringify({ name: 'Located World', game_version: '1.21.11' }));
  return { installation, profile };
}

export async function locateSteps(context) {
  await withFailureScreenshot(context, 'import-locate', steps);
}

async function steps(context) {
  const { d, dataDir, outDir, launcher } = context;
  const run = (script, ...args) => d.run(script, ...args);
  const screenshot = (name) => d.screenshot(path.join(outDir, `${name}.png`));
  const text = (selector) => run(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  const openDialog = async () => {
    await d.click('.nav-button[data-page="versions"]');
    await d.click('.versions-toolbar [data-import-instance]');
    await poll('the import dialog', () => run("return document.querySelector('.import-dialog [data-file]') === document.activeElement"));
  };
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-locate-'));
  try {
    // "Locate installed pack": the pack's referenced mod comes from the chosen instance folder.
    const pack = packWithInstalledMod(folder);
    await openDialog();
    await d.click('.import-dialog [data-file]');
    await runTestHelper(launcher, 'chooser_typist', [FILE_CHOOSER, pack.zip]);
    await poll('the complete-pack section', () => run("return !document.querySelector('.import-support').hidden"));
    await d.click('.import-support [data-support]');
    await runTestHelper(launcher, 'chooser_typist', [FOLDER_CHOOSER, pack.instance]);
    await poll('the pack completed from the located instance', async () => (await text('#import-status')) === 'Ready to import.'
      && (await run("return document.querySelector('.import-support').hidden")));
    await screenshot('import-locate-pack');
    const completed = await importAndCheck(context, 'import-locate-pack-done', (p) => p.name === 'Located Pack');
    const target = path.join(dataDir, 'instances', completed.id);
    check(fs.readFileSync(path.join(target, 'mods', 'located-mod-1.0.jar')).equals(pack.jar), 'the installed mod was not copied');
    check(fs.readFileSync(path.join(target, 'config', 'located.toml'), 'utf8') === 'found = true\n', 'the pack overrides were not copied');

    // "Locate this client installation": the Modrinth App's profiles below the chosen folder.
    const modrinth = modrinthInstallation(folder);
    await openDialog();
    await d.click('.import-dialog [data-client="modrinth"]');
    await poll('the automatic discovery', async () => (await run("return document.querySelector('#import-candidates').textContent.trim()"))
      && !(await text('#import-candidates'))?.includes('Looking for installed instances'));
    await d.click('.import-discovery [data-locate]');
    await runTestHelper(launcher, 'chooser_typist', [FOLDER_CHOOSER, modrinth.installation]);
    const listed = await poll('the located installation listed', () => run(`const b = [...document.querySelectorAll('#import-candidates [role="listitem"]')]
      .find((e) => e.title === arguments[0]);
      return b ? [b.querySelector('strong').textContent, b.querySelector('small').textContent] : null`, modrinth.profile));
    check(listed[0] === 'Located World' && listed[1].startsWith('1.21.11'), `the located instance shows ${JSON.stringify(listed)}`);
    await screenshot('import-locate-client');
    await d.click(`#import-candidates [role="listitem"][title=${JSON.stringify(modrinth.profile)}]`);
    await poll('the located instance read', async () => (await text('#import-source-name')) === 'Located World');
    if (await run("return document.querySelector('#import-runtime').value === ''")) {
      await run(`const s = document.querySelector('#import-runtime');
        s.value = 'vanilla'; s.dispatchEvent(new Event('change', {bubbles: true}));`);
    }
    await poll('the located instance ready', async () => (await text('#import-status')) === 'Ready to import.');
    const world = await importAndCheck(context, 'import-locate-client-done', (p) => p.name === 'Located World');
    const copied = path.join(dataDir, 'instances', world.id);
    check(fs.readFileSync(path.join(copied, 'config', 'world.toml'), 'utf8') === 'located = true\n', 'the located instance was not copied');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
