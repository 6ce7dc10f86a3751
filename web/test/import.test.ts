import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  allOptions, candidateInfo, discoveredLine, exportSaved, type ImportChoice, importNotice, importRequest, importValidation,
  type ModMatch, noInstancesFound, panelConversion, panelStatus, pickedPath, preselectedMatch, Requests, searchRows, sourceName,
  versionChoices,
} from '../src/pages/import-rules';
import type { VersionAvailability } from '../src/state/types';

const versions: VersionAvailability[] = [
  { version: '1.21.11', ready: true, reason: '', runtimes: [
    { runtime: 'fabric-standalone', ready: true, reason: '' }, { runtime: 'forge', ready: false, reason: 'Forge is not available.' },
    { runtime: 'vanilla', ready: true, reason: '' },
  ] },
  { version: '1.20.1', ready: true, reason: '' },
];

const inspected = (extra: Partial<ImportChoice> = {}): ImportChoice => ({
  busy: false, source: '/packs/a.mrpack', inspected: '/packs/a.mrpack', canImport: true, conversion: null,
  version: '1.21.11', runtime: 'fabric-standalone', versions, ...extra,
});

describe('import validation', () => {
  it('says the first unmet condition in order and enables the start only when ready', () => {
    const cases: [Partial<ImportChoice>, boolean, string | null][] = [
      [{}, true, 'Ready to import.'],
      [{ canImport: false }, false, 'Locate the installed files or review the Modrinth replacements below.'],
      [{ canImport: false, runtime: '' }, false, 'Locate the installed files or review the Modrinth replacements below.'],
      [{ canImport: false, conversion: ['abc', 'exclude'] }, true, 'Ready to import.'],
      [{ runtime: '' }, false, 'Select the original Minecraft version and runtime.'],
      [{ version: '' }, false, 'Select the original Minecraft version and runtime.'],
      [{ runtime: 'forge' }, false, 'This Minecraft version is not available for the selected runtime.'],
      [{ runtime: 'neoforge' }, false, 'This Minecraft version is not available for the selected runtime.'],
      // The source's own version that the launcher does not offer.
      [{ version: '1.7.10' }, false, 'This Minecraft version is not available for the selected runtime.'],
      // An entry without a runtimes list says nothing is ready.
      [{ version: '1.20.1', runtime: 'vanilla' }, false, 'This Minecraft version is not available for the selected runtime.'],
      [{ busy: true }, false, 'Ready to import.'],
      // Nothing inspected yet, or the source changed since: the status line is left alone.
      [{ inspected: '' }, false, null],
      [{ inspected: '/packs/old.mrpack' }, false, null],
      [{ source: '', inspected: '' }, false, null],
    ];
    for (const [change, enabled, status] of cases) {
      assert.deepEqual(importValidation(inspected(change)), { enabled, status }, JSON.stringify(change));
    }
  });

  it('marks a source version the launcher lacks as unavailable and adds nothing for known or blank versions', () => {
    assert.deepEqual(versionChoices(['1.21.11', '1.20.1'], '1.7.10').map((c) => c.label), ['1.21.11', '1.20.1', '1.7.10 (unavailable)']);
    assert.equal(versionChoices(['1.21.11', '1.20.1'], '1.7.10').at(-1)!.value, '1.7.10');
    assert.deepEqual(versionChoices(['1.21.11'], '1.21.11').map((c) => c.label), ['1.21.11']);
    assert.deepEqual(versionChoices(['1.21.11'], ''), [{ value: '1.21.11', label: '1.21.11' }]);
  });
});

describe('import texts from the core answers', () => {
  it('shows a source path by its last segment with either separator', () => {
    const cases: [string, string][] = [
      ['/home/me/Packs/Fabulous.mrpack', 'Fabulous.mrpack'],
      ['C:\\Users\\me\\pack.zip', 'pack.zip'],
      ['/home/me/instances/Survival/', 'Survival'],
      ['pack.zip', 'pack.zip'],
    ];
    for (const [path, name] of cases) assert.equal(sourceName(path), name);
  });

  it('reads the picker answer: a path, or a cancel as the empty text or nothing', () => {
    assert.equal(pickedPath('/tmp/a.mrpack'), '/tmp/a.mrpack');
    assert.equal(pickedPath(''), null);
    assert.equal(pickedPath(null), null);
    assert.equal(pickedPath(undefined), null);
  });

  it('builds the info line, the discovery lines and the notices', () => {
    assert.equal(candidateInfo({ source: 'CurseForge', files: 12, notes: ['3 mods need their files.', 'Shaders stay.'] }),
      'CurseForge · 12 local files. 3 mods need their files. Shaders stay.');
    assert.equal(candidateInfo({ source: 'Modrinth', files: 0, notes: [] }), 'Modrinth · 0 local files.');
    assert.equal(discoveredLine({ path: '/x', name: 'A', version: '1.20.1', runtime: 'forge' }), '1.20.1 · Forge');
    assert.equal(discoveredLine({ path: '/x', name: 'A', version: '1.20.1' }), '1.20.1 · Choose runtime after opening');
    assert.equal(noInstancesFound('lunar'), 'No Lunar instance found. Use the open icon to locate its installation or game directory.');
    // The notice counts the excluded entries, not their size.
    assert.equal(importNotice({ copied: 41, skipped: ['mods/huge.jar', 'options-of.txt'] }),
      'Imported 41 files. 2 excluded; details are in velmora-import-report.json.');
    assert.equal(exportSaved({ downloads: 5, overrides: 17 }), 'Saved 5 download references and 17 local files.');
  });

  it('sends the fields as the new profile with a trimmed name, a number for the memory and null for no support folder', () => {
    const options = { ...allOptions(), keybinds: false };
    const request = importRequest({
      source: '/p/a.zip', support: '', conversion: ['v1', 'exclude'], name: '  My pack ', version: '1.20.1', runtime: 'forge', memory: '8', options,
    }, 'id-1');
    assert.deepEqual(request, {
      path: '/p/a.zip', supportPath: null, conversion: ['v1', 'exclude'],
      profile: { id: 'id-1', name: 'My pack', version: '1.20.1', runtime: 'forge', memory: 8 },
      options: { mods: true, configs: true, settings: true, keybinds: false, packs: true },
    });
    assert.equal(importRequest({ source: '/p', support: '/cf/inst', conversion: null, name: 'a', version: 'v', runtime: 'r', memory: '5', options }, 'x')
      .supportPath, '/cf/inst');
  });

  it('uses an answer only while its request is the newest', () => {
    const requests = new Requests();
    const first = requests.next();
    assert.ok(requests.current(first));
    const second = requests.next();
    assert.ok(!requests.current(first));
    assert.ok(requests.current(second));
  });
});

describe('replacement panel rules', () => {
  const match = (title: string, versionId: string): ModMatch => ({ title, versionId, version: '1.0', projectId: versionId });

  it('preselects exactly one match whose title equals the mod name after normalizing', () => {
    assert.equal(preselectedMatch('Just Enough Items (JEI)', [match('Just Enough Items - JEI', 'a'), match('JEI Addons', 'b')]), 'a');
    assert.equal(preselectedMatch('sodium', [match('Sodium', 's1'), match('SODIUM', 's2')]), '');
    assert.equal(preselectedMatch('Iris', [match('Iris Shaders', 'i')]), '');
    assert.equal(preselectedMatch('Any', []), '');
  });

  it('counts the rows and hands a list only when complete, reviewed and idle', () => {
    assert.equal(panelStatus(['a', 'exclude', '', ''], true), 'Searching… · 1 replacements · 1 excluded · 2 to choose');
    assert.equal(panelStatus(['a', 'b'], false), '2 replacements · 0 excluded · 0 to choose');
    assert.deepEqual(panelConversion(['a', 'exclude'], true, false), ['a', 'exclude']);
    assert.equal(panelConversion(['a', 'exclude'], false, false), null);
    assert.equal(panelConversion(['a', ''], true, false), null);
    assert.equal(panelConversion(['a', 'exclude'], true, true), null);
    assert.equal(panelConversion([], true, false), null);
  });

  it('searches the rows in order with two searchers pausing between searches, and stops when torn down', async () => {
    const log: string[] = [];
    const waiting: (() => void)[] = [];
    const search = async (row: number) => {
      log.push(`search ${row}`);
    };
    const pause = () => new Promise<void>((resolve) => waiting.push(() => {
      log.push('pause');
      resolve();
    }));
    const done = searchRows(5, search, pause, () => true);
    const settle = () => new Promise((resolve) => setImmediate(resolve));
    await settle();
    // Two rows at once, then each searcher waits before taking the next.
    assert.deepEqual(log, ['search 0', 'search 1']);
    assert.equal(waiting.length, 2);
    while (waiting.length) {
      waiting.shift()!();
      await settle();
    }
    await done;
    assert.deepEqual(log.filter((l) => l.startsWith('search')), ['search 0', 'search 1', 'search 2', 'search 3', 'search 4']);

    let alive = true;
    const stopped: number[] = [];
    const run = searchRows(6, async (row) => {
      stopped.push(row);
      if (row === 1) alive = false;
    }, async () => {}, () => alive);
    await run;
    assert.deepEqual(stopped, [0, 1]);
  });
});
