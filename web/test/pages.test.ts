import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import versionRecords from '../assets/versions/sources.json';
import { NameCheck, accountCaption } from '../src/pages/account-rules';
import {
  applyInstance, availabilityLine, defaultRuntime, expertMatches, groupVersions, nameProblem, passesRuntimeFilter, readInstanceView,
  removeAllowed, runtimeForFilter, selectedVersionFor, sortProfiles, VERSION_ART, versionGroup,
} from '../src/pages/instance-rules';
import { appendLog, emptyLogText, filterLog, logStatus } from '../src/pages/log-buffer';
import { currentSection, gameSizeOptions, parseGameSize, rangeView } from '../src/pages/settings-rules';
import {
  describeLaunch, instanceReady, type LaunchInputs, launchButtonDisabled, launchRatio, launchStatusText, launchStep, runtimeAvailable,
} from '../src/state/launch';
import type { Profile, VersionAvailability } from '../src/state/types';

const profile = (id: string, extra: Partial<Profile> = {}): Profile => ({ id, name: id, version: '1.21.11', memory: 5, ...extra });

describe('launch description', () => {
  const base: LaunchInputs = { profile: profile('a', { name: 'Velmora 1.21.11' }), signedIn: true, launchActive: false, launchTarget: null, currentProgress: null, running: [] };

  it('gives titles and details for each state', () => {
    const cases: [Partial<LaunchInputs>, string, string][] = [
      [{}, 'Launch 1.21.11', 'Velmora 1.21.11'],
      [{ signedIn: false }, 'Sign in to play', 'Sign in with your Microsoft account'],
      [{ running: ['a'] }, 'Running 1.21.11', 'Velmora 1.21.11'],
      [{ launchActive: true, launchTarget: base.profile }, 'Launching 1.21.11', 'Preparing instance'],
      [{ launchActive: true, launchTarget: base.profile, currentProgress: { instanceId: 'a', stage: 'download', message: 'Downloading libraries', completed: 7, total: 8 } },
        'Launching 1.21.11', 'Downloading libraries'],
      // A launch of another instance leaves this one idle.
      [{ launchActive: true, launchTarget: profile('b') }, 'Launch 1.21.11', 'Velmora 1.21.11'],
    ];
    for (const [change, title, detail] of cases) {
      const view = describeLaunch({ ...base, ...change });
      assert.equal(view.title, title);
      assert.equal(view.detail, detail);
    }
  });

  it('computes the ratio only from a usable total', () => {
    assert.equal(launchRatio({ completed: 7, total: 8 }), 88);
    assert.equal(launchRatio({ completed: 12, total: 8 }), 100);
    assert.equal(launchRatio({ total: 8 }), 0);
    for (const bad of [{ completed: 1, total: 0 }, { completed: 1 }, { completed: 1, total: Infinity }, { completed: NaN, total: 4 }]) {
      assert.equal(launchRatio(bad), null);
    }
    assert.equal(launchRatio(null), null);
  });

  it('reads the status text', () => {
    assert.equal(launchStatusText('versions', 2, true), '');
    assert.equal(launchStatusText('home', 1, true), '1 client running');
    assert.equal(launchStatusText('home', 3, false), '3 clients running');
    assert.equal(launchStatusText('home', 0, true), 'Ready');
    assert.equal(launchStatusText('home', 0, false), 'Build unavailable');
  });

  it('keeps the button usable while signed out but not while another game blocks it', () => {
    const p = profile('a');
    assert.equal(launchButtonDisabled(p, true, false, [], false), false);
    assert.equal(launchButtonDisabled(p, true, false, ['b'], false), true);
    assert.equal(launchButtonDisabled(p, true, false, ['b'], true), false);
    assert.equal(launchButtonDisabled(p, true, false, ['a'], true), true);
    assert.equal(launchButtonDisabled(p, false, false, [], false), true);
    assert.equal(launchButtonDisabled(p, true, true, [], false), true);
  });

  it('chooses the launch step', () => {
    assert.equal(launchStep(false, true, true, true), 'preview');
    assert.equal(launchStep(true, false, true, true), 'not-ready');
    assert.equal(launchStep(true, true, true, false), 'launch');
    assert.equal(launchStep(true, true, false, true), 'sign-in');
    assert.equal(launchStep(true, true, false, false), 'not-configured');
  });
});

describe('runtime availability', () => {
  const entry: VersionAvailability = {
    version: '1.21.11', ready: true, reason: '', fabricReady: false, fabricReason: 'No Fabric build',
    runtimes: [{ runtime: 'forge', ready: true, reason: '', loaderVersion: '61.0.0-beta' }, { runtime: 'vanilla', ready: false, reason: 'No Java' }],
  };
  it('reads the loader entry first, then the summary flags', () => {
    assert.equal(runtimeAvailable(entry, 'native'), true);
    assert.equal(runtimeAvailable(entry, 'fabric'), false);
    assert.equal(runtimeAvailable(entry, 'forge'), true);
    assert.equal(runtimeAvailable(entry, 'vanilla'), false);
    assert.equal(runtimeAvailable(entry, 'neoforge'), false);
    assert.equal(runtimeAvailable(undefined, 'native'), false);
    assert.equal(instanceReady(profile('a'), [entry]), true);
    assert.equal(instanceReady(profile('a', { version: '1.20' }), [entry]), false);
  });

  it('writes the availability line with the preview-loader mark', () => {
    assert.equal(availabilityLine(entry, 'forge'), 'Forge 61.0.0-beta · Preview loader');
    const plain = { ...entry, runtimes: [{ runtime: 'forge', ready: true, reason: '', loaderVersion: '61.0.3' }] };
    assert.equal(availabilityLine(plain, 'forge'), 'Forge 61.0.3');
    for (const tag of ['1.0-RC2', '0.1-Alpha']) {
      assert.match(availabilityLine({ ...entry, runtimes: [{ runtime: 'neoforge', ready: true, reason: '', loaderVersion: tag }] }, 'neoforge'), /Preview loader$/);
    }
    assert.equal(availabilityLine(entry, 'native'), '');
    assert.equal(availabilityLine(entry, 'fabric'), 'No Fabric build');
    assert.equal(availabilityLine(entry, 'neoforge'), 'This runtime is not available for this Minecraft version.');
  });

  it('preselects a runtime for a new instance', () => {
    assert.equal(defaultRuntime(entry, 'vanilla'), 'vanilla');
    assert.equal(defaultRuntime({ ...entry, fabricReady: true }, undefined), 'fabric');
    assert.equal(defaultRuntime({ ...entry, runtimes: [{ runtime: 'fabric-standalone', ready: true, reason: '' }] }, undefined), 'fabric-standalone');
    assert.equal(defaultRuntime(entry, 'made-up'), 'vanilla');
  });
});

describe('instances page rules', () => {
  it('groups versions by their first two parts in list order', () => {
    assert.deepEqual(['1.21.11', '26.1.2', '26.3'].map(versionGroup), ['1.21', '26.1', '26.3']);
    const versions = ['26.1.2', '1.21.11', '26.1', '1.21.10'].map((version) => ({ version, ready: true, reason: '' }));
    assert.deepEqual(groupVersions(versions), [['26.1', ['26.1.2', '26.1']], ['1.21', ['1.21.11', '1.21.10']]]);
  });

  it('titles the version pictures as the records beside them do, for the same groups in the same order', () => {
    const records = Object.entries(versionRecords);
    assert.deepEqual(records.map(([group, record]) => [group, record.title]), Object.entries(VERSION_ART));
    assert.equal(records.length, 18);
    for (const [group, record] of records) assert.equal(record.asset, `/assets/versions/${group}.png`);
  });

  it('filters by runtime with absent runtimes counting as the launcher client', () => {
    const list = [profile('a'), profile('b', { runtime: 'fabric' }), profile('c', { runtime: 'fabric-standalone' }), profile('d', { runtime: 'vanilla' })];
    const ids = (filter: string) => list.filter((p) => passesRuntimeFilter(p, filter)).map((p) => p.id);
    assert.deepEqual(ids('all'), ['a', 'b', 'c', 'd']);
    assert.deepEqual(ids('velmora'), ['a', 'b']);
    assert.deepEqual(ids('fabric-standalone'), ['c']);
    assert.equal(runtimeForFilter('velmora'), 'fabric');
    assert.equal(runtimeForFilter('all'), undefined);
    assert.equal(runtimeForFilter('forge'), 'forge');
  });

  it('sorts four ways', () => {
    const list = [
      profile('x', { name: 'beta 10', version: '1.21.9', lastPlayed: 5 }),
      profile('y', { name: 'Beta 9', version: '1.21.11' }),
      profile('z', { name: 'alpha', version: '1.21.11', lastPlayed: 9 }),
    ];
    const names = (sort: string) => sortProfiles(list, sort).map((p) => p.name);
    assert.deepEqual(names('played'), ['alpha', 'beta 10', 'Beta 9']);
    assert.deepEqual(names('name'), ['alpha', 'Beta 9', 'beta 10']);
    assert.deepEqual(names('name-desc'), ['beta 10', 'Beta 9', 'alpha']);
    assert.deepEqual(names('version'), ['alpha', 'Beta 9', 'beta 10']);
  });

  it('adopts only known stored view values', () => {
    assert.deepEqual(readInstanceView('{"mode":"easy","sort":"bogus"}'), { mode: 'easy', sort: 'played' });
    assert.deepEqual(readInstanceView('{"mode":"expert","sort":"version"}'), { mode: 'expert', sort: 'version' });
    assert.deepEqual(readInstanceView('not json'), { mode: 'easy', sort: 'played' });
    assert.deepEqual(readInstanceView(null), { mode: 'easy', sort: 'played' });
  });

  it('falls back from a vanished selected version', () => {
    const versions = [{ version: '26.1', ready: true, reason: '' }, { version: '1.21.11', ready: true, reason: '' }];
    assert.equal(selectedVersionFor('1.21.11', versions, '26.1'), '1.21.11');
    assert.equal(selectedVersionFor('1.8', versions, '26.1'), '26.1');
    assert.equal(selectedVersionFor('1.8', versions, undefined), '26.1');
    assert.equal(selectedVersionFor('1.8', [], undefined), '');
  });

  it('refuses empty names and names that differ only in case', () => {
    const list = [profile('a', { name: 'My World' }), profile('b', { name: 'Other' })];
    assert.equal(nameProblem('  my world ', 'new', list), 'Enter a unique instance name.');
    assert.equal(nameProblem('   ', 'new', list), 'Enter a unique instance name.');
    assert.equal(nameProblem('MY WORLD', 'a', list), '');
    assert.equal(nameProblem('<img src=x onerror=alert(1)>', 'new', list), '');
  });

  it('matches the expert search over name, version and runtime label', () => {
    const p = profile('a', { name: 'Survival', runtime: 'fabric-standalone' });
    for (const hit of ['survival', '1.21', 'fabric', 'survival 1.21.11 fabric']) assert.ok(expertMatches(p, hit), hit);
    assert.ok(!expertMatches(p, 'forge'));
  });

  it('allows removal only of an idle, inactive instance when another remains', () => {
    const p = profile('a');
    assert.equal(removeAllowed(p, 'b', [], 2), true);
    assert.equal(removeAllowed(p, 'a', [], 2), false);
    assert.equal(removeAllowed(p, 'b', ['a'], 2), false);
    assert.equal(removeAllowed(p, 'b', [], 1), false);
  });

  it('never changes version or runtime when an edit is saved', () => {
    const list = [profile('a', { runtime: 'forge' })];
    const edited = applyInstance(list, 'a', { ...list[0]!, name: ' New ', version: '1.8', runtime: 'vanilla', memory: 8 });
    assert.deepEqual(edited.profiles, [{ ...list[0]!, name: 'New', memory: 8 }]);
    const added = applyInstance(list, 'a', profile('n', { name: 'Fresh ' }));
    assert.equal(added.activeProfile, 'n');
    assert.equal(added.profiles.at(-1)!.name, 'Fresh');
  });
});

describe('game log buffer', () => {
  it('keeps the last 2001 lines', () => {
    const chunk = Array.from({ length: 2500 }, (_, i) => `line ${i}`).join('\n');
    const kept = appendLog('', chunk, false).split('\n');
    assert.equal(kept.length, 2001);
    assert.equal(kept[0], 'line 499');
    assert.equal(kept.at(-1), 'line 2499');
  });

  it('keeps the last 262,144 characters and drops everything on reset', () => {
    const big = appendLog('x'.repeat(200_000), 'y'.repeat(100_000), false);
    assert.equal(big.length, 262_144);
    assert.ok(big.endsWith('y'.repeat(100_000)));
    assert.equal(appendLog('old output\n', 'new tail', true), 'new tail');
    assert.equal(appendLog('a\n', 'b', false), 'a\nb');
  });

  it('filters lines without regard to case', () => {
    const text = '[INFO] start\n[WARN] low memory\n[info] done';
    assert.equal(filterLog(text, 'info'), '[INFO] start\n[info] done');
    assert.equal(filterLog(text, ''), text);
    assert.equal(filterLog(text, 'error'), '');
    assert.equal(emptyLogText('warn'), 'No matching lines.');
    assert.equal(emptyLogText(''), 'Waiting for game output…');
    assert.equal(logStatus(2), '2 running · latest 2,000 lines');
    assert.equal(logStatus(0), 'No running instances. You can still copy the last output.');
  });
});

describe('settings rules', () => {
  it('offers a stored odd size as an eighth option', () => {
    const options = gameSizeOptions(1366, 768);
    assert.equal(options.length, 8);
    assert.deepEqual(options.at(-1), { value: '1366x768', text: '1366 × 768' });
    assert.equal(gameSizeOptions(1280, 800).length, 7);
    assert.deepEqual(parseGameSize('1920x1080'), [1920, 1080]);
    assert.equal(parseGameSize('1920×1080'), null);
  });

  it('shows a value beyond the slider at its end', () => {
    assert.deepEqual(rangeView(300, 10, 120), { value: 120, fill: '100%' });
    assert.deepEqual(rangeView(65, 10, 120), { value: 65, fill: '50%' });
    assert.equal(rangeView(Number.NaN, 0, 70).value, 0);
  });

  it('tracks the section that reached the top', () => {
    assert.equal(currentSection([100, 400, 900], 100), 0);
    assert.equal(currentSection([-300, 115, 900], 100), 1);
    assert.equal(currentSection([-900, -400, -10], 100), 2);
    assert.equal(currentSection([150, 400], 100), 0);
  });
});

describe('account popover rules', () => {
  it('captions accounts', () => {
    assert.equal(accountCaption({ name: 'a', uuid: '1', needsLogin: true }, '1'), 'Sign in again');
    assert.equal(accountCaption({ name: 'a', uuid: '1' }, '1'), 'Selected');
    assert.equal(accountCaption({ name: 'a', uuid: '2' }, '1'), 'Minecraft Java');
  });

  it('drops a check answer once the name was edited and allows the change only for the checked name', () => {
    const check = new NameCheck();
    const ticket = check.start();
    check.edited();
    assert.equal(check.answer(ticket, 'Steve', 'AVAILABLE'), null);
    assert.equal(check.canChange('Steve'), false);
    const next = check.start();
    assert.equal(check.answer(next, 'Steve', 'AVAILABLE'), 'Name available.');
    assert.equal(check.canChange(' Steve '), true);
    assert.equal(check.canChange('Steve2'), false);
    assert.equal(check.answer(check.start(), 'Alex', 'DUPLICATE'), 'This name is not available.');
    assert.equal(check.answer(check.start(), 'Alex', 'NOT_ALLOWED'), 'This name is not allowed.');
  });
});
