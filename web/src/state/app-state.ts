// The page's one state object and the rules that keep it current: start-up, the 8-second poll,
// saving settings, the launch tracker, crash announcements and the cached runtime availability.
// No DOM here: what the page does with a change goes through the hooks.
import { deepCopy, defaultSettings, PREVIEW_SETTINGS_KEY, previewSettingsFrom, previewVersions } from './defaults';
import type { CrashRecord, LaunchProgress, LauncherState, Profile, Settings, VersionAvailability } from './types';

export interface StateHooks {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  isDesktop(): boolean;
  notice(text: string, duration?: number): void;
  // A full render of the window.
  renderWindow(): void;
  redrawLaunchBar(): void;
  // The instances page and the locker learn the running ids.
  runningChanged(settings: Settings, running: string[]): void;
  // After a save: the tips button, the home scene and the music player.
  settingsSaved(settings: Settings): void;
  // The per-account data of the locker, shop, inbox, friends and skin caches.
  dropAccountData(): void;
  // A modal or an open native dialog is shown.
  dialogShown(): boolean;
  documentHidden(): boolean;
  renderGeneration(): number;
  storage(): { getItem(key: string): string | null; setItem(key: string, value: string): void } | null;
  now(): number;
}

export const POLL_INTERVAL_MS = 8000;
export const AVAILABILITY_CACHE_MS = 60000;
export const CRASH_NOTICE_MS = 20000;

export function initialState(): LauncherState {
  return {
    settings: deepCopy(defaultSettings) as Settings,
    versions: [],
    account: null,
    loginConfigured: false,
    running: null,
    dataPath: 'Browser preview',
  };
}

export function runningIdsOf(state: Pick<LauncherState, 'running' | 'runningInstances'>): string[] {
  if (state.runningInstances) return state.runningInstances;
  return state.running ? [state.running] : [];
}

const accountKey = (a: { uuid?: string; name?: string } | null | undefined) => JSON.stringify([a?.uuid, a?.name]);

export class LauncherModel {
  appState: LauncherState = initialState();
  launchActive = false;
  launchTarget: Profile | null = null;
  currentProgress: LaunchProgress | null = null;
  launchCallPending = false;
  eventCount = 0;
  savingSettings = false;
  pollRunning = false;
  readonly announcedCrashes = new Set<string>();
  private availabilityRequest: Promise<string> | null = null;
  private availabilityAt: number | null = null;

  constructor(private readonly hooks: StateHooks) {}

  runningInstanceIds(): string[] {
    return runningIdsOf(this.appState);
  }

  // `asked`: a get_state answer already on its way, taken instead of asking again.
  async refreshState(asked?: Promise<LauncherState>): Promise<void> {
    if (!this.hooks.isDesktop()) return;
    const events = this.eventCount;
    const answer = await (asked ?? this.hooks.invoke<LauncherState>('get_state'));
    if (this.eventCount !== events) {
      answer.running = this.appState.running;
      answer.runningInstances = this.appState.runningInstances;
      answer.launching = this.appState.launching;
    }
    this.appState = answer;
    this.adoptLaunching(answer.launching ?? null);
    this.announceCrashes(answer);
  }

  // One tick of the periodic poll.
  async poll(): Promise<void> {
    if (!this.hooks.isDesktop() || this.savingSettings || this.launchCallPending || this.pollRunning) return;
    if (this.hooks.documentHidden()) return;
    const generation = this.hooks.renderGeneration();
    const events = this.eventCount;
    this.pollRunning = true;
    try {
      const answer = await this.hooks.invoke<LauncherState>('get_state');
      this.announceCrashes(answer);
      if (this.hooks.renderGeneration() !== generation || this.eventCount !== events) return;
      const accountChanged = accountKey(answer.account) !== accountKey(this.appState.account);
      const runningChanged =
        JSON.stringify(runningIdsOf(answer)) !== JSON.stringify(this.runningInstanceIds()) || accountChanged;
      const state = this.appState;
      state.running = answer.running;
      state.runningInstances = answer.runningInstances;
      state.restartRequired = answer.restartRequired;
      state.account = answer.account;
      state.launching = answer.launching;
      this.adoptLaunching(answer.launching ?? null);
      if (accountChanged) this.hooks.dropAccountData();
      if (accountChanged && !this.hooks.dialogShown()) {
        this.hooks.renderWindow();
      } else {
        if (runningChanged) this.hooks.runningChanged(state.settings, this.runningInstanceIds());
        this.hooks.redrawLaunchBar();
      }
    } catch {
      // A failed poll is dropped; the next tick tries again.
    } finally {
      this.pollRunning = false;
    }
  }

  // Applies `change` to a copy of the settings and stores it; false when the change was dropped
  // (another save is outstanding) or failed. The core's answer is not read.
  async saveSettings(change: (settings: Settings) => void, render = true): Promise<boolean> {
    if (this.savingSettings) return false;
    this.savingSettings = true;
    try {
      const copy = deepCopy(this.appState.settings);
      change(copy);
      if (this.hooks.isDesktop()) {
        await this.hooks.invoke('save_settings', { settings: copy });
      } else {
        this.hooks.storage()?.setItem(PREVIEW_SETTINGS_KEY, JSON.stringify(copy));
      }
      this.appState.settings = copy;
      this.hooks.settingsSaved(copy);
      if (render) this.hooks.renderWindow();
      return true;
    } catch (error) {
      this.hooks.notice(`Could not save: ${String(error)}`);
      return false;
    } finally {
      this.savingSettings = false;
    }
  }

  adoptLaunching(progress: LaunchProgress | null): void {
    if (this.launchCallPending) return;
    const target =
      progress && progress.stage !== 'running' && progress.stage !== 'error'
        ? this.appState.settings.profiles.find((p) => p.id === progress.instanceId)
        : undefined;
    if (progress && target) {
      this.launchActive = true;
      this.launchTarget = deepCopy(target);
      this.currentProgress = progress;
    } else {
      this.launchActive = false;
      this.launchTarget = null;
      this.currentProgress = null;
    }
  }

  announceCrashes(state: Pick<LauncherState, 'crashes' | 'settings'>): void {
    for (const crash of state.crashes ?? []) {
      if (this.announcedCrashes.has(crash.id)) continue;
      this.announcedCrashes.add(crash.id);
      this.hooks.notice(crashText(crash, state.settings?.profiles ?? []), CRASH_NOTICE_MS);
    }
  }

  onLaunchProgress(progress: LaunchProgress): void {
    if (!this.launchTarget || progress.instanceId !== this.launchTarget.id) return;
    this.eventCount += 1;
    this.appState.launching = progress;
    this.currentProgress = progress;
    this.hooks.redrawLaunchBar();
    if (this.launchCallPending || (progress.stage !== 'running' && progress.stage !== 'error')) return;
    if (progress.stage === 'error') {
      this.hooks.notice(progress.message);
    } else {
      const ids = [...this.runningInstanceIds()];
      if (!ids.includes(progress.instanceId)) ids.push(progress.instanceId);
      this.appState.runningInstances = ids;
      this.appState.running = ids[0] ?? null;
    }
    this.appState.launching = null;
    this.adoptLaunching(null);
    this.hooks.runningChanged(this.appState.settings, this.runningInstanceIds());
    this.hooks.redrawLaunchBar();
  }

  onRunningInstances(ids: string[]): void {
    this.eventCount += 1;
    this.appState.runningInstances = ids;
    this.appState.running = ids[0] ?? null;
    this.hooks.runningChanged(this.appState.settings, ids);
    this.hooks.redrawLaunchBar();
  }

  // "" on success (or nothing to do), else the sentence to show; never rejects.
  refreshRuntimeAvailability(): Promise<string> {
    if (!this.hooks.isDesktop()) return Promise.resolve('');
    if (this.availabilityAt !== null && this.hooks.now() - this.availabilityAt < AVAILABILITY_CACHE_MS) {
      return Promise.resolve('');
    }
    if (this.availabilityRequest) return this.availabilityRequest;
    this.availabilityRequest = this.hooks
      .invoke<VersionAvailability[]>('runtime_availability')
      .then(
        (versions) => {
          this.appState.versions = versions;
          this.availabilityAt = this.hooks.now();
          this.hooks.redrawLaunchBar();
          return '';
        },
        (error) => `Could not refresh runtime availability: ${String(error)}`,
      )
      .finally(() => {
        this.availabilityRequest = null;
      });
    return this.availabilityRequest;
  }

  // Step 1 of start-up: the state from the core, or the preview's versions and stored settings.
  // Answers the failure text, or null.
  async loadInitialState(asked?: Promise<LauncherState>): Promise<string | null> {
    try {
      if (this.hooks.isDesktop()) {
        await this.refreshState(asked);
      } else {
        this.appState.versions = previewVersions();
        const stored = previewSettingsFrom(this.hooks.storage()?.getItem(PREVIEW_SETTINGS_KEY) ?? null);
        if (stored) this.appState.settings = stored;
      }
      return null;
    } catch (error) {
      return String(error instanceof Error ? error.message : error);
    }
  }
}

export function crashText(crash: CrashRecord, profiles: Profile[]): string {
  const name = profiles.find((p) => p.id === crash.instanceId)?.name ?? crash.instanceId;
  const exit = crash.exitCode === undefined || crash.exitCode === null ? 'unknown' : String(crash.exitCode);
  return `${name} crashed (exit ${exit}). ${crash.message}`;
}
