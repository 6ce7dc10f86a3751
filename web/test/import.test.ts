import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  allOptions, candidateInfo, discoveredLine, exportSaved, type ImportChoice, importNotice, importRequest, importValidation,
  type ModMatch, noInstancesFound, panelConversion, panelStatus, pickedPath, preselectedMatch, Requests, searchRows, sourceName,
  versionChoices,
} from '../src/pages/import-rules';
import { CurseRows } from '../src/pages/curse-rows';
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

describe('replacement rows of a CurseForge pack', () => {
  const pack = {
    minecraft: '1.20.1', runtime: 'forge',
    mods: [{ name: 'Just Enough Items', slug: 'jei' }, { name: 'Mouse Tweaks', slug: 'mouse-tweaks' }, { name: 'Old Thing', slug: 'old-thing' }],
  };
  // Recorded answers of the Modrinth search, by the searched name.
  const answers: Record<string, ModMatch[]> = {
    'Just Enough Items': [
      { projectId: 'u6dRKJwZ', title: 'Just Enough Items', versionId: 'jei-15', version: '15.2.0.27' },
      { projectId: 'x', title: 'JEI Integration', versionId: 'jeii-1', version: '1.0' },
    ],
    'Mouse Tweaks': [{ projectId: 'aC3cM3Vq', title: 'Mouse Tweaks Unofficial', versionId: 'mt-2', version: '2.25' }],
    'Old Thing': [],
    'Old Thing Reborn': [{ projectId: 'r', title: 'Old Thing Reborn', versionId: 'otr-1', version: '1.0' }],
  };
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  function setUp(fail: Partial<Record<string, string>> = {}) {
    const sent: [string, Record<string, unknown>][] = [];
    const handed: (string[] | null)[] = [];
    const invoke = async <T>(name: string, args: Record<string, unknown>): Promise<T> => {
      sent.push([name, args]);
      const key = name === 'curse_conversion' ? name : String(args.name);
      if (fail[key] !== undefined) throw fail[key];
      return (name === 'curse_conversion' ? pack : answers[key]) as T;
    };
    const rows = new CurseRows('/packs/cf.zip', invoke, (list) => handed.push(list), () => {}, async () => {});
    return { rows, sent, handed };
  }

  it('reads the mod list, searches every row with the pack version and loader, and preselects exact titles', async () => {
    const { rows, sent, handed } = setUp();
    await rows.read();
    assert.deepEqual(sent[0], ['curse_conversion', { path: '/packs/cf.zip' }]);
    assert.deepEqual(sent.slice(1).map(([, a]) => a), pack.mods.map((m) => ({ name: m.name, slug: m.slug, minecraft: '1.20.1', runtime: 'forge' })));
    assert.deepEqual(rows.rows.map((r) => r.value), ['jei-15', '', '']);
    assert.deepEqual(rows.rows.map((r) => r.note), [
      'Compatible releases. Check that this is the intended project.', 'Compatible releases. Check that this is the intended project.',
      'No compatible release found. Try another name or locate the installed pack.',
    ]);
    assert.equal(rows.status, '1 replacements · 0 excluded · 2 to choose');
    // Nothing is handed on before every row is chosen and reviewed.
    assert.deepEqual(handed, []);
    rows.choose(1, 'mt-2');
    rows.choose(2, 'exclude');
    assert.deepEqual(handed, []);
    rows.review(true);
    assert.deepEqual(handed, [['jei-15', 'mt-2', 'exclude']]);
    // Any later change unchecks the review and takes the list back.
    rows.choose(2, '');
    assert.equal(rows.reviewed, false);
    assert.deepEqual(handed.at(-1), null);
  });

  it('searches a row again with the edited name, and ignores answers after the panel was torn down', async () => {
    const { rows, sent, handed } = setUp();
    await rows.read();
    rows.choose(0, 'exclude');
    rows.choose(1, 'exclude');
    rows.rows[2]!.query = '  Old Thing Reborn ';
    const again = rows.search(2);
    assert.equal(rows.status, 'Searching… · 0 replacements · 2 excluded · 1 to choose');
    rows.review(true);
    assert.equal(rows.reviewed, false, 'the review box was ticked while a search ran');
    await again;
    assert.equal(sent.at(-1)![1].name, 'Old Thing Reborn');
    assert.equal(rows.rows[2]!.value, '');
    rows.choose(2, 'otr-1');
    rows.review(true);
    assert.deepEqual(handed.at(-1), ['exclude', 'exclude', 'otr-1']);

    const late = rows.search(0);
    rows.teardown();
    const count = handed.length;
    await late;
    await settle();
    assert.equal(handed.length, count);
  });

  it('shows a failed reading and a failed search as their texts', async () => {
    const reading = setUp({ curse_conversion: 'This CurseForge pack has no usable mod list.' });
    await reading.rows.read();
    assert.equal(reading.rows.status, 'This CurseForge pack has no usable mod list.');
    assert.equal(reading.rows.reading, false);
    assert.equal(reading.rows.pack, null);

    const searching = setUp({ 'Mouse Tweaks': 'Modrinth is unavailable.' });
    await searching.rows.read();
    assert.equal(searching.rows.rows[1]!.note, 'Modrinth is unavailable.');
    assert.equal(searching.rows.running(), false);
  });
});
