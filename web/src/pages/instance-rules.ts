// The instances page's rules: version groups, runtime filters, sort orders, the stored view,
// name checks and the form's availability line. No DOM here.
import { runtimeOf } from '../state/defaults';
import { RUNTIME_LABELS, runtimeAvailable, runtimeLabel, runtimeUnavailableReason } from '../state/launch';
import type { Profile, VersionAvailability } from '../state/types';

export const MAX_INSTANCES = 12;
export const NAME_LIMIT = 24;
export const SORTS = ['played', 'name', 'name-desc', 'version'] as const;
export type Sort = (typeof SORTS)[number];
export const RUNTIME_FILTERS = ['all', 'velmora', 'fabric-standalone', 'forge', 'neoforge', 'vanilla'] as const;
export const VIEW_KEY = 'velmora-instance-view';

export const VERSION_ART: Record<string, string> = {
  '26.3': 'Wilderness Bound', '26.2': 'Chaos Cubed', '26.1': 'Tiny Takeover', '1.21': 'Mounts of Mayhem',
  '1.20': 'Trails & Tales', '1.19': 'The Wild Update', '1.18': 'Caves & Cliffs: Part II', '1.17': 'Caves & Cliffs: Part I',
  '1.16': 'Nether Update', '1.15': 'Buzzy Bees', '1.14': 'Village & Pillage', '1.13': 'Update Aquatic',
  '1.12': 'World of Color', '1.11': 'Exploration Update', '1.10': 'Frostburn Update', '1.9': 'Combat Update',
  '1.8': 'Bountiful Update', '1.7': 'The Update that Changed the World',
};

export function versionGroup(version: string): string {
  return version.split('.').slice(0, 2).join('.');
}

export function includesVelmora(profile: { runtime?: string | undefined }): boolean {
  const runtime = runtimeOf(profile);
  return runtime === 'native' || runtime === 'fabric';
}

export function passesRuntimeFilter(profile: Profile, filter: string): boolean {
  if (filter === 'all') return true;
  if (filter === 'velmora') return includesVelmora(profile);
  return profile.runtime === filter;
}

const collator = new Intl.Collator(undefined, { numeric: true });

export function sortProfiles(profiles: Profile[], sort: string): Profile[] {
  const byName = (a: Profile, b: Profile) => collator.compare(a.name, b.name);
  const list = [...profiles];
  if (sort === 'played') list.sort((a, b) => (b.lastPlayed ?? 0) - (a.lastPlayed ?? 0) || byName(a, b));
  else if (sort === 'version') list.sort((a, b) => collator.compare(b.version, a.version) || byName(a, b));
  else if (sort === 'name-desc') list.sort((a, b) => byName(b, a));
  else list.sort(byName);
  return list;
}

export function readInstanceView(text: string | null): { mode: 'easy' | 'expert'; sort: Sort } {
  const view: { mode: 'easy' | 'expert'; sort: Sort } = { mode: 'easy', sort: 'played' };
  try {
    const stored = JSON.parse(text ?? 'null') as { mode?: unknown; sort?: unknown } | null;
    if (stored && typeof stored === 'object') {
      if (stored.mode === 'expert') view.mode = 'expert';
      if ((SORTS as readonly unknown[]).includes(stored.sort)) view.sort = stored.sort as Sort;
    }
  } catch {
    // An unreadable stored view leaves the defaults.
  }
  return view;
}

// Groups in the order of the list, versions in order within each group.
export function groupVersions(versions: VersionAvailability[]): [string, string[]][] {
  const groups = new Map<string, string[]>();
  for (const v of versions) {
    const group = versionGroup(v.version);
    if (!groups.has(group)) groups.set(group, []);
    groups.get(group)!.push(v.version);
  }
  return [...groups];
}

export function selectedVersionFor(current: string, versions: VersionAvailability[], activeVersion: string | undefined): string {
  if (versions.some((v) => v.version === current)) return current;
  if (activeVersion !== undefined && activeVersion !== '') return activeVersion;
  return versions[0]?.version ?? '';
}

// The runtime a "Create" button preselects for a runtime filter.
export function runtimeForFilter(filter: string): string | undefined {
  if (filter === 'all') return undefined;
  return filter === 'velmora' ? 'fabric' : filter;
}

export function expertMatches(profile: Profile, search: string): boolean {
  if (!search) return true;
  return `${profile.name} ${profile.version} ${runtimeLabel(profile.runtime)}`.toLowerCase().includes(search);
}

export function defaultRuntime(entry: VersionAvailability | undefined, given: string | undefined): string {
  if (given && Object.hasOwn(RUNTIME_LABELS, given)) return given;
  if (runtimeAvailable(entry, 'fabric')) return 'fabric';
  if (runtimeAvailable(entry, 'fabric-standalone')) return 'fabric-standalone';
  return 'vanilla';
}

export function runtimeInfo(runtime: string): string {
  if (runtime === 'native' || runtime === 'fabric') return 'Includes Velmora.';
  if (runtime === 'fabric-standalone') return 'Plain Fabric without Velmora. You can add the Velmora Mod later.';
  return 'A standalone instance without Velmora.';
}

export function availabilityLine(entry: VersionAvailability | undefined, runtime: string): string {
  if (runtimeAvailable(entry, runtime)) {
    const loader = entry?.runtimes?.find((r) => r.runtime === runtime)?.loaderVersion;
    if (!loader) return '';
    const preview = /beta|alpha|rc/i.test(loader) ? ' · Preview loader' : '';
    return `${runtimeLabel(runtime)} ${loader}${preview}`;
  }
  return runtimeUnavailableReason(entry, runtime) || 'This runtime is not available for this Minecraft version.';
}

// "" when the name can be saved, else the sentence that refuses it.
export function nameProblem(name: string, id: string, profiles: Profile[]): string {
  const trimmed = name.trim();
  const lower = trimmed.toLowerCase();
  if (!trimmed || profiles.some((p) => p.id !== id && p.name.trim().toLowerCase() === lower)) return 'Enter a unique instance name.';
  return '';
}

export function removeAllowed(profile: Profile, activeId: string, running: string[], count: number): boolean {
  return profile.id !== activeId && !running.includes(profile.id) && count > 1;
}

// The profiles after saving the form: an edit replaces by id (keeping version and runtime),
// a new one is appended and becomes the active instance.
export function applyInstance(profiles: Profile[], activeId: string, draft: Profile): { profiles: Profile[]; activeProfile: string } {
  const at = profiles.findIndex((p) => p.id === draft.id);
  if (at >= 0) {
    const old = profiles[at]!;
    const copy = [...profiles];
    copy[at] = { ...old, name: draft.name.trim(), memory: draft.memory };
    return { profiles: copy, activeProfile: activeId };
  }
  return { profiles: [...profiles, { ...draft, name: draft.name.trim() }], activeProfile: draft.id };
}
