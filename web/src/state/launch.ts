// What the launch bar shows and whether an instance can start: pure rules over the state.
import { runtimeOf } from './defaults';
import type { LaunchProgress, LauncherState, Profile, VersionAvailability } from './types';

export const RUNTIME_LABELS: Record<string, string> = {
  native: 'Velmora Client', fabric: 'Fabric + Velmora Mod', 'fabric-standalone': 'Fabric',
  forge: 'Forge', neoforge: 'NeoForge', vanilla: 'Vanilla',
};

export function runtimeLabel(runtime: string | undefined): string {
  return RUNTIME_LABELS[runtime || 'native'] ?? String(runtime);
}

// One version entry's answer for one runtime kind: its own runtimes entry, else the two
// summary flags for the launcher's client and the Fabric mod.
export function runtimeAvailable(entry: VersionAvailability | undefined, runtime: string): boolean {
  if (!entry) return false;
  const loader = entry.runtimes?.find((r) => r.runtime === runtime);
  if (loader) return loader.ready;
  if (runtime === 'native') return entry.ready;
  if (runtime === 'fabric') return Boolean(entry.fabricReady);
  return false;
}

export function runtimeUnavailableReason(entry: VersionAvailability | undefined, runtime: string): string {
  if (!entry) return '';
  const loader = entry.runtimes?.find((r) => r.runtime === runtime);
  if (loader) return loader.reason;
  if (runtime === 'native') return entry.reason;
  if (runtime === 'fabric') return entry.fabricReason ?? '';
  return '';
}

export function instanceReady(profile: Profile | undefined, versions: VersionAvailability[]): boolean {
  if (!profile) return false;
  return runtimeAvailable(versions.find((v) => v.version === profile.version), runtimeOf(profile));
}

export function activeProfile(state: Pick<LauncherState, 'settings'>): Profile | undefined {
  return state.settings.profiles.find((p) => p.id === state.settings.activeProfile);
}

export function launchBlocked(profile: Profile, signedIn: boolean, running: string[], allowMultiple: boolean): boolean {
  return !signedIn || running.includes(profile.id) || (running.length > 0 && !allowMultiple);
}

// The share done as a whole percent, or null when the progress gives no usable total.
export function launchRatio(progress: Pick<LaunchProgress, 'completed' | 'total'> | null | undefined): number | null {
  if (!progress) return null;
  const total = progress.total ?? 0;
  const completed = progress.completed ?? 0;
  if (!(total > 0) || !Number.isFinite(total) || !Number.isFinite(completed)) return null;
  return Math.min(100, Math.max(0, Math.round((completed / total) * 100)));
}

export interface LaunchView {
  starting: boolean;
  running: boolean;
  progress: LaunchProgress | null;
  title: string;
  ratio: number | null;
  detail: string;
  signedIn: boolean;
}

export interface LaunchInputs {
  profile: Profile;
  signedIn: boolean;
  launchActive: boolean;
  launchTarget: Profile | null;
  currentProgress: LaunchProgress | null;
  running: string[];
}

export function describeLaunch(i: LaunchInputs): LaunchView {
  const starting = i.launchActive && i.launchTarget?.id === i.profile.id;
  const running = i.running.includes(i.profile.id);
  const progress = starting && i.currentProgress?.instanceId === i.profile.id ? i.currentProgress : null;
  const version = i.profile.version;
  const title = !i.signedIn ? 'Sign in to play'
    : starting ? `Launching ${version}` : running ? `Running ${version}` : `Launch ${version}`;
  const detail = !i.signedIn ? 'Sign in with your Microsoft account'
    : starting ? progress?.message || 'Preparing instance' : i.profile.name;
  return { starting, running, progress, title, ratio: launchRatio(progress), detail, signedIn: i.signedIn };
}

export function launchStatusText(page: string, running: number, ready: boolean): string {
  if (page === 'versions') return '';
  if (running > 0) return `${running} ${running === 1 ? 'client' : 'clients'} running`;
  return ready ? 'Ready' : 'Build unavailable';
}

// Which way the launch action goes.
export type LaunchStep = 'preview' | 'not-ready' | 'launch' | 'sign-in' | 'not-configured';

export function launchStep(desktop: boolean, ready: boolean, signedIn: boolean, loginConfigured: boolean): LaunchStep {
  if (!desktop) return 'preview';
  if (!ready) return 'not-ready';
  if (signedIn) return 'launch';
  return loginConfigured ? 'sign-in' : 'not-configured';
}

// The launch button stays usable while signed out: it then starts the sign-in and launches after.
export function launchButtonDisabled(profile: Profile | undefined, ready: boolean, launchActive: boolean, running: string[], allowMultiple: boolean): boolean {
  if (!profile || !ready || launchActive) return true;
  return launchBlocked(profile, true, running, allowMultiple);
}
