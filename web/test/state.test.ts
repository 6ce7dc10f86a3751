import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { LauncherModel, type StateHooks } from '../src/state/app-state';
import { deepCopy, defaultSettings, PREVIEW_SETTINGS_KEY, previewSettingsFrom } from '../src/state/defaults';
import type { LauncherState, Settings } from '../src/state/types';

// A core whose answers the test releases one by one.
function fakeCore() {
  const calls: { name: string; args: Record<string, unknown>; resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  const invoke = <T>(name: string, args: Record<string, unknown> = {}) =>
    new Promise<T>((resolve, reject) => calls.push({ name, args, resolve: resolve as (v: unknown) => void, reject }));
  return { calls, invoke };
}

function setup(overrides: Partial<StateHooks> = {}) {
  const core = fakeCore();
  const log: string[] = [];
  const notices: [string, number | undefined][] = [];
  const stored = new Map<string, string>();
  let generation = 0;
  let clock = 0;
  const hooks: StateHooks = {
    invoke: core.invoke,
    isDesktop: () => true,
    notice: (text, duration) => notices.push([text, duration]),
    renderWindow: () => log.push('render'),
    redrawLaunchBar: () => log.push('launch-bar'),
    runningChanged: (_s, ids) => log.push(`running ${JSON.stringify(ids)}`),
    settingsSaved: () => log.push('saved'),
    dropAccountData: () => log.push('drop-account'),
    dialogShown: () => false,
    documentHidden: () => false,
    renderGeneration: () => generation,
    storage: () => ({ getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => void stored.set(k, v) }),
    now: () => clock,
    ...overrides,
  };
  const model = new LauncherModel(hooks);
  return {
    model, core, log, notices, stored,
    bumpGeneration: () => (generation += 1),
    advance: (ms: number) => (clock += ms),
  };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

function state(partial: Partial<LauncherState> = {}): LauncherState {
  return {
    settings: deepCopy(defaultSettings) as Settings, versions: [], account: null, loginConfigured: true,
    running: null, runningInstances: [], launching: null, restartRequired: false, dataPath: '/data', crashes: [], ...partial,
  };
}

describe('refreshState', () => {
  it('keeps running data from events that arrived while get_state was outstanding', async () => {
    const { model, core } = setup();
    const pending = model.refreshState();
    model.onRunningInstances(['b', 'a']);
    core.calls[0]!.resolve(state({ running: null, runningInstances: [], dataPath: '/answer' }));
    await pending;
    assert.deepEqual(model.appState.runningInstances, ['b', 'a']);
    assert.equal(model.appState.running, 'b');
    assert.equal(model.appState.dataPath, '/answer');
  });

  it('does nothing in the browser preview', async () => {
    const { model, core } = setup({ isDesktop: () => false });
    await model.refreshState();
    assert.equal(core.calls.length, 0);
  });
});

describe('the periodic poll', () => {
  const skipCases: [string, Partial<StateHooks>, (m: LauncherModel) => void][] = [
    ['preview', { isDesktop: () => false }, () => {}],
    ['hidden document', { documentHidden: () => true }, () => {}],
    ['saving settings', {}, (m) => (m.savingSettings = true)],
    ['own launch call outstanding', {}, (m) => (m.launchCallPending = true)],
    ['earlier poll outstanding', {}, (m) => (m.pollRunning = true)],
  ];
  for (const [name, hooks, prepare] of skipCases) {
    it(`skips a tick: ${name}`, async () => {
      const { model, core } = setup(hooks);
      prepare(model);
      await model.poll();
      assert.equal(core.calls.length, 0);
    });
  }

  it('keeps only the crash announcements of an answer that arrives after a render', async () => {
    const { model, core, notices, bumpGeneration, log } = setup();
    const tick = model.poll();
    bumpGeneration();
    core.calls[0]!.resolve(state({ running: 'x', runningInstances: ['x'],
      crashes: [{ id: 'c1', instanceId: 'default', exitCode: 1, message: 'Out of memory.' }] }));
    await tick;
    assert.equal(model.appState.running, null);
    assert.deepEqual(notices, [['Velmora 1.21.11 crashed (exit 1). Out of memory.', 20000]]);
    assert.deepEqual(log, []);
    assert.equal(model.pollRunning, false);
  });

  it('takes only the running, account and launch fields and re-renders on an account change', async () => {
    const { model, core, log } = setup();
    const tick = model.poll();
    const answer = state({ account: { name: 'Alex', uuid: 'u-1' }, dataPath: '/other', loginConfigured: false });
    answer.settings.theme = 'dark';
    core.calls[0]!.resolve(answer);
    await tick;
    assert.equal(model.appState.account?.name, 'Alex');
    assert.equal(model.appState.settings.theme, 'classic');
    assert.equal(model.appState.dataPath, 'Browser preview');
    assert.deepEqual(log, ['drop-account', 'render']);
  });

  it('passes on running ids when only they changed, and ignores a failed call', async () => {
    const { model, core, log } = setup();
    let tick = model.poll();
    core.calls[0]!.resolve(state({ running: 'a', runningInstances: ['a'] }));
    await tick;
    assert.deepEqual(log, ['running ["a"]', 'launch-bar']);
    tick = model.poll();
    core.calls[1]!.reject('Settings are busy.');
    await tick;
    assert.equal(model.pollRunning, false);
  });
});

describe('saveSettings', () => {
  it('drops a second change while one is saving, and keeps the page copy on success', async () => {
    const { model, core, log } = setup();
    const first = model.saveSettings((s) => (s.theme = 'dark'));
    const second = await model.saveSettings((s) => (s.motion = false));
    assert.equal(second, false);
    assert.equal(core.calls.length, 1);
    assert.equal((core.calls[0]!.args.settings as Settings).theme, 'dark');
    assert.equal(model.appState.settings.theme, 'classic');
    core.calls[0]!.resolve({ theme: 'ignored' });
    assert.equal(await first, true);
    assert.equal(model.appState.settings.theme, 'dark');
    assert.equal(model.appState.settings.motion, true);
    assert.deepEqual(log, ['saved', 'render']);
  });

  it('shows the failure and leaves the settings unchanged', async () => {
    const { model, core, notices } = setup();
    const saving = model.saveSettings((s) => (s.theme = 'dark'), false);
    core.calls[0]!.reject('Invalid appearance settings.');
    assert.equal(await saving, false);
    assert.equal(model.appState.settings.theme, 'classic');
    assert.deepEqual(notices, [['Could not save: Invalid appearance settings.', undefined]]);
    assert.equal(model.savingSettings, false);
  });

  it('writes the preview settings to local storage', async () => {
    const { model, core, stored } = setup({ isDesktop: () => false });
    assert.equal(await model.saveSettings((s) => (s.theme = 'dark'), false), true);
    assert.equal(core.calls.length, 0);
    assert.equal(JSON.parse(stored.get(PREVIEW_SETTINGS_KEY)!).theme, 'dark');
  });
});

describe('launch tracking', () => {
  it('adopts a launch the core reports and clears it for unknown instances and ended stages', () => {
    const { model } = setup();
    model.adoptLaunching({ instanceId: 'default', stage: 'download', message: 'Downloading' });
    assert.equal(model.launchActive, true);
    assert.equal(model.launchTarget?.id, 'default');
    for (const progress of [
      { instanceId: 'nope', stage: 'download', message: '' },
      { instanceId: 'default', stage: 'running', message: '' },
      { instanceId: 'default', stage: 'error', message: '' },
      null,
    ]) {
      model.adoptLaunching({ instanceId: 'default', stage: 'starting', message: '' });
      model.adoptLaunching(progress);
      assert.equal(model.launchActive, false, JSON.stringify(progress));
      assert.equal(model.launchTarget, null);
    }
  });

  it('ignores progress of other instances and finishes on a terminal event', () => {
    const { model, notices, log } = setup();
    model.adoptLaunching({ instanceId: 'default', stage: 'download', message: '' });
    model.onLaunchProgress({ instanceId: 'other', stage: 'running', message: '' });
    assert.equal(model.eventCount, 0);
    model.onLaunchProgress({ instanceId: 'default', stage: 'error', message: 'Java could not start.' });
    assert.equal(model.launchActive, false);
    assert.deepEqual(notices, [['Java could not start.', undefined]]);
    assert.ok(log.includes('launch-bar'));
  });

  it('adds a running instance once when the launch reports running', () => {
    const { model } = setup();
    model.appState.runningInstances = ['default'];
    model.adoptLaunching({ instanceId: 'default', stage: 'starting', message: '' });
    model.onLaunchProgress({ instanceId: 'default', stage: 'running', message: '' });
    assert.deepEqual(model.appState.runningInstances, ['default']);
    assert.equal(model.appState.launching, null);
  });
});

describe('crash announcements', () => {
  it('announces each record once, with the instance id and "unknown" when needed', () => {
    const { model, notices } = setup();
    const s = state({ crashes: [{ id: '1', instanceId: 'gone', exitCode: null, message: 'Crashed.' }] });
    model.announceCrashes(s);
    model.announceCrashes(s);
    assert.deepEqual(notices, [['gone crashed (exit unknown). Crashed.', 20000]]);
  });
});

describe('runtime availability', () => {
  it('shares one request, caches a success for 60 s and reports failures as text', async () => {
    const { model, core, advance } = setup();
    const a = model.refreshRuntimeAvailability();
    const b = model.refreshRuntimeAvailability();
    assert.equal(core.calls.length, 1);
    core.calls[0]!.resolve([{ version: '1.21.11', ready: true, reason: '' }]);
    assert.equal(await a, '');
    assert.equal(await b, '');
    assert.equal(model.appState.versions.length, 1);
    advance(59_999);
    assert.equal(await model.refreshRuntimeAvailability(), '');
    assert.equal(core.calls.length, 1);
    advance(1);
    const c = model.refreshRuntimeAvailability();
    core.calls[1]!.reject('Unable to connect to loader services.');
    assert.equal(await c, 'Could not refresh runtime availability: Unable to connect to loader services.');
    const d = model.refreshRuntimeAvailability();
    assert.equal(core.calls.length, 3);
    core.calls[2]!.resolve([]);
    await d;
  });
});

describe('start-up state', () => {
  it('uses stored preview settings only when their active profile exists', async () => {
    const good = { theme: 'dark', activeProfile: 'p', profiles: [{ id: 'p', name: 'P', version: '1.21.11', memory: 4 }] };
    const { model, stored } = setup({ isDesktop: () => false });
    stored.set(PREVIEW_SETTINGS_KEY, JSON.stringify(good));
    assert.equal(await model.loadInitialState(), null);
    assert.equal(model.appState.settings.theme, 'dark');
    assert.equal(model.appState.settings.motion, true);
    assert.deepEqual(model.appState.versions.map((v) => v.version), ['26.3', '26.2', '26.1.2', '26.1.1', '26.1', '1.21.11']);
    assert.equal(previewSettingsFrom(JSON.stringify({ ...good, activeProfile: 'q' })), null);
    assert.equal(previewSettingsFrom(JSON.stringify({ ...good, profiles: [] })), null);
    assert.throws(() => previewSettingsFrom('{'));
  });

  it('takes the get_state answer asked for before the model existed, without asking again', async () => {
    const { model, core } = setup();
    const early = fakeCore();
    const asked = early.invoke<LauncherState>('get_state');
    const loading = model.loadInitialState(asked);
    model.onRunningInstances(['a']);
    early.calls[0]!.resolve(state({ dataPath: '/early', running: null, runningInstances: [] }));
    assert.equal(await loading, null);
    assert.equal(core.calls.length, 0);
    assert.equal(model.appState.dataPath, '/early');
    assert.deepEqual(model.appState.runningInstances, ['a']);
    await flush();
  });

  it('keeps a failed get_state as the text to show', async () => {
    const { model, core } = setup();
    const loading = model.loadInitialState();
    core.calls[0]!.reject('Settings are busy.');
    assert.equal(await loading, 'Settings are busy.');
    await flush();
  });
});
