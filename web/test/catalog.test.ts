import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  adoptInstalled, catalogTargetProfile, categoryLabel, contentBlockReasons, Debounce, filterInstalled, gameVersionOptions, Generation,
  groupCategories, type Installed, loaderOptions, loadStatus, mergeHits, modrinthIconSource, SEARCH_DELAY_MS, type SearchHit, uniqueInstanceName,
  updatesText,
} from '../src/pages/catalog-rules';
import type { Profile } from '../src/state/types';

const entry = (projectId: string, extra: Partial<Installed> = {}): Installed => ({
  projectId, title: projectId.toUpperCase(), versionId: `${projectId}-1`, versionNumber: '1.0', filename: `${projectId}.jar`, enabled: true,
  projectType: 'mod', dependsOn: [], ...extra,
});
const hit = (projectId: string, title = projectId): SearchHit => ({
  projectId, title, description: '', author: 'a', downloads: 1, projectType: 'mod', compatible: true, reason: '',
});

describe('content block reasons', () => {
  it('names the dependants that block removing and disabling', () => {
    const api = entry('api');
    const menu = entry('menu', { dependsOn: ['api'] });
    const off = entry('off', { dependsOn: ['api'], enabled: false });
    const pack = entry('pack', { projectType: 'modpack', dependsOn: ['api'] });
    const items = [api, menu, off, pack];
    // Removing counts every dependant; disabling only enabled ones that are not modpacks.
    assert.deepEqual(contentBlockReasons(api, items), { remove: 'Required by MENU, OFF, PACK', toggle: 'Required by MENU' });
    assert.deepEqual(contentBlockReasons(menu, items), { remove: '', toggle: '' });
    assert.deepEqual(contentBlockReasons(pack, items), { remove: '', toggle: 'Manage the mods in this pack individually' });
  });

  it('asks for dependencies before enabling, except for resource packs and shaders; protected entries are never blocked', () => {
    const cases: [Installed, Installed[], string][] = [
      [entry('m', { enabled: false, dependsOn: ['gone'] }), [], 'Enable its required dependencies first'],
      [entry('m', { enabled: false, dependsOn: ['dep'] }), [entry('dep', { enabled: false })], 'Enable its required dependencies first'],
      [entry('m', { enabled: false, dependsOn: ['dep'] }), [entry('dep')], ''],
      [entry('r', { enabled: false, dependsOn: ['gone'], projectType: 'resourcepack' }), [], ''],
      [entry('s', { enabled: false, dependsOn: ['gone'], projectType: 'shader' }), [], ''],
      [entry('p', { protected: true, enabled: false, dependsOn: ['gone'] }), [entry('x', { dependsOn: ['p'] })], ''],
    ];
    for (const [item, others, toggle] of cases) {
      const reasons = contentBlockReasons(item, [item, ...others]);
      assert.equal(reasons.toggle, toggle, item.projectId);
    }
    const p = entry('p', { protected: true });
    assert.equal(contentBlockReasons(p, [p, entry('x', { dependsOn: ['p'] })]).remove, '');
  });
});

describe('modrinth icon source', () => {
  it('accepts https on the download host only', () => {
    const cases: [string | null | undefined, string | null][] = [
      ['https://cdn.modrinth.com/data/AANobbMI/icon.png', 'https://cdn.modrinth.com/data/AANobbMI/icon.png'],
      ['https://cdn.modrinth.com:443/data/a/icon.png', 'https://cdn.modrinth.com/data/a/icon.png'],
      ['http://cdn.modrinth.com/data/a/icon.png', null],
      ['https://cdn.modrinth.com.evil.example/icon.png', null],
      ['https://evil.example/cdn.modrinth.com/icon.png', null],
      ['https://user:pw@cdn.modrinth.com/icon.png', null],
      ['https://cdn.modrinth.com:8443/icon.png', null],
      ['javascript:alert(1)', null],
      ['data:image/png;base64,AAAA', null],
      ['not a url', null],
      ['', null],
      [null, null],
      [undefined, null],
    ];
    for (const [url, expected] of cases) assert.equal(modrinthIconSource(url), expected, String(url));
  });
});

describe('result pages', () => {
  it('appends a page with each project once, at its first position with its last record', () => {
    const first = [hit('a'), hit('b'), hit('c')];
    const merged = mergeHits(first, [hit('b', 'B again'), hit('d'), hit('a', 'A again')], true);
    assert.deepEqual(merged.map((h) => [h.projectId, h.title]), [['a', 'A again'], ['b', 'B again'], ['c', 'c'], ['d', 'd']]);
    // A new search replaces the list, still unique.
    assert.deepEqual(mergeHits(first, [hit('x'), hit('x', 'x2')], false).map((h) => h.title), ['x2']);
  });
});

describe('installed filtering', () => {
  it('filters by type and by query on title and file name, without letter case', () => {
    const items = [entry('sodium', { title: 'Sodium', filename: 'sodium-fabric.jar' }), entry('menu', { title: 'Mod Menu', filename: 'modmenu.jar' }),
      entry('pack', { title: 'Faithful', filename: 'faithful.zip', projectType: 'resourcepack' }), entry('old', { title: 'Old', filename: 'x.jar', projectType: undefined })];
    const ids = (type: string, query: string) => filterInstalled(items, type, query).map((i) => i.projectId);
    assert.deepEqual(ids('mod', ''), ['sodium', 'menu', 'old']);
    assert.deepEqual(ids('mod', '  FABRIC '), ['sodium']);
    assert.deepEqual(ids('mod', 'menu'), ['menu']);
    assert.deepEqual(ids('resourcepack', ''), ['pack', 'old']);
    assert.deepEqual(ids('mod', 'sodium modmenu'), []);
  });

  it('keeps icons from the previous list, then from loaded results', () => {
    const next = [entry('a'), entry('b'), entry('c', { iconUrl: 'https://cdn.modrinth.com/c.png' }), entry('d')];
    const previous = [entry('a', { iconUrl: 'https://cdn.modrinth.com/a.png' })];
    const hits = [{ ...hit('b'), iconUrl: 'https://cdn.modrinth.com/b.png' }, { ...hit('a'), iconUrl: 'https://cdn.modrinth.com/other.png' }];
    assert.deepEqual(adoptInstalled(next, previous, hits).map((i) => i.iconUrl),
      ['https://cdn.modrinth.com/a.png', 'https://cdn.modrinth.com/b.png', 'https://cdn.modrinth.com/c.png', '']);
  });
});

describe('search delay and stale answers', () => {
  // A clock the test drives.
  function fakeTimers() {
    let now = 0;
    const queue: { at: number; run: () => void; id: number }[] = [];
    let next = 1;
    return {
      timers: {
        set: (run: () => void, ms: number) => { const id = next++; queue.push({ at: now + ms, run, id }); return id; },
        clear: (id: unknown) => { const i = queue.findIndex((t) => t.id === id); if (i >= 0) queue.splice(i, 1); },
      },
      advance(ms: number) {
        now += ms;
        for (const t of queue.filter((t) => t.at <= now)) { queue.splice(queue.indexOf(t), 1); t.run(); }
      },
    };
  }

  it('applies only the last keystroke, 220 ms after it', () => {
    const clock = fakeTimers();
    const delay = new Debounce(clock.timers, SEARCH_DELAY_MS);
    const applied: string[] = [];
    delay.schedule(() => applied.push('s'));
    clock.advance(200);
    delay.schedule(() => applied.push('so'));
    clock.advance(219);
    assert.equal(applied.length, 0);
    clock.advance(1);
    assert.equal(applied.join(), 'so');
    delay.schedule(() => applied.push('sod'));
    delay.cancel();
    clock.advance(1000);
    assert.deepEqual(applied, ['so']);
    assert.equal(delay.pending(), false);
  });

  it('drops answers made stale by a newer request or by teardown', async () => {
    const loads = new Generation();
    const shown: string[] = [];
    const request = (answer: string, ms: number) => {
      const token = loads.next();
      return new Promise<void>((done) => setTimeout(() => {
        if (loads.current(token)) shown.push(answer);
        done();
      }, ms));
    };
    // The first search answers last: only the second one's answer is shown.
    await Promise.all([request('first', 30), request('second', 5)]);
    assert.deepEqual(shown, ['second']);
    const late = request('late', 5);
    loads.next(); // a keystroke or an operation
    await late;
    const afterTeardown = request('gone', 5);
    loads.alive = false;
    await afterTeardown;
    assert.deepEqual(shown, ['second']);
  });
});

describe('catalogue target and filters', () => {
  const profiles: Profile[] = [{ id: 'fab', name: 'Fab', version: '1.21.11', memory: 4, runtime: 'fabric-standalone' },
    { id: 'van', name: 'Van', version: '1.21.10', memory: 4, runtime: 'vanilla' }];

  it('falls back to the new-instance target', () => {
    assert.equal(catalogTargetProfile(profiles, 'fab').name, 'Fab');
    for (const target of ['new', 'missing', undefined]) {
      assert.deepEqual(catalogTargetProfile(profiles, target), { id: 'new', name: 'New instance', version: '', memory: 5, runtime: 'fabric-standalone' });
    }
  });

  it('offers the instance version first and no instance loader for a new instance', () => {
    const versions = ['26.1', '1.21.11', '1.21.10'];
    assert.deepEqual(gameVersionOptions(profiles[0]!, versions).map((o) => o[0]), ['1.21.11', '', '26.1', '1.21.10']);
    assert.equal(gameVersionOptions(profiles[0]!, versions)[0]![1], '1.21.11 (instance)');
    assert.deepEqual(gameVersionOptions(catalogTargetProfile(profiles, 'new'), versions).map((o) => o[0]), ['', '26.1', '1.21.11', '1.21.10']);
    assert.equal(loaderOptions(profiles[0]!)[0]![0], 'instance');
    assert.equal(loaderOptions(catalogTargetProfile(profiles, 'new'))[0]![0], '');
  });

  it('explains what a target cannot hold', () => {
    const pseudo = catalogTargetProfile(profiles, 'new');
    assert.equal(loadStatus(pseudo, 'datapack'), 'Datapacks need a world. Select an existing instance and choose its world.');
    assert.equal(loadStatus(pseudo, 'mod'), '');
    assert.equal(loadStatus(profiles[1]!, 'mod'), 'Mods and shaders need a Fabric, Forge or NeoForge instance. Create one in Instances.');
    assert.equal(loadStatus(profiles[1]!, 'resourcepack'), '');
    assert.equal(loadStatus(profiles[0]!, 'shader'), '');
  });

  it('labels and groups categories in the order headers occur', () => {
    assert.equal(categoryLabel('game-mechanics'), 'Game Mechanics');
    assert.equal(categoryLabel('world_gen'), 'World Gen');
    const grouped = groupCategories([{ name: 'a', header: 'categories' }, { name: 'fabric', header: 'loaders' }, { name: 'b', header: 'categories' }]);
    assert.deepEqual(grouped.map(([h, list]) => [h, list.map((c) => c.name)]), [['categories', ['a', 'b']], ['loaders', ['fabric']]]);
  });

  it('counts available updates', () => {
    assert.equal(updatesText([entry('a')]), 'Everything is up to date.');
    assert.equal(updatesText([entry('a', { updateAvailable: true })]), '1 update available.');
    assert.equal(updatesText([entry('a', { updateAvailable: true }), entry('b', { updateAvailable: true })]), '2 updates available.');
  });
});

describe('new instance names', () => {
  it('numbers a taken name from 2, ignoring letter case', () => {
    const names = (...list: string[]) => list.map((name) => ({ name }));
    assert.equal(uniqueInstanceName('Sky Pack', names('Sky Pack', 'sky pack 2')), 'Sky Pack 3');
    assert.equal(uniqueInstanceName('', names()), 'Minecraft');
    assert.equal(uniqueInstanceName('', names('MINECRAFT')), 'Minecraft 2');
    assert.equal(uniqueInstanceName('Fresh', names('Sky Pack')), 'Fresh');
    // A long base keeps its first 20 characters before the number, within the 24-character limit.
    const long = 'Twenty-four characters!!';
    assert.equal(uniqueInstanceName(long, names(long)), 'Twenty-four characte 2');
  });
});
