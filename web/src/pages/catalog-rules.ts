// The content catalogue's rules: the target, the filters' options, stale-answer counters, the
// search delay, merging result pages, local filtering of installed content, the block reasons of
// installed entries, icon sources, status texts and new-instance names. No DOM here.
import { runtimeOf } from '../state/defaults';
import type { Profile } from '../state/types';

export const SEARCH_DELAY_MS = 220;
export const MODRINTH_CDN_HOST = 'cdn.modrinth.com';
export const NEW_TARGET = 'new';
export const MAX_INSTANCES = 12;

export type ContentType = 'modpack' | 'mod' | 'resourcepack' | 'shader' | 'datapack' | 'recommended';
export type ContentMode = 'installed' | 'browse';

export const CONTENT_TYPES: [ContentType, string][] = [
  ['modpack', 'Modpacks'], ['mod', 'Mods'], ['resourcepack', 'Resource packs'], ['shader', 'Shaders'], ['datapack', 'Datapacks'],
  ['recommended', 'Recommended'],
];

export const SORTS: [string, string][] = [
  ['relevance', 'Relevance'], ['downloads', 'Downloads'], ['follows', 'Followers'], ['newest', 'Newest'], ['updated', 'Recently updated'],
];

export const ENVIRONMENTS: [string, string][] = [['', 'All environments'], ['client', 'Client'], ['server', 'Server']];

export interface SearchHit {
  projectId: string;
  title: string;
  description: string;
  author: string;
  iconUrl?: string | null;
  downloads: number;
  projectType: string;
  compatible: boolean;
  reason: string;
}

export interface SearchPage {
  hits: SearchHit[];
  offset: number;
  totalHits: number;
}

export interface Installed {
  projectId: string;
  title: string;
  versionId: string;
  versionNumber: string;
  filename: string;
  enabled: boolean;
  projectType?: string;
  iconUrl?: string;
  protected?: boolean;
  dependsOn?: string[];
  dependency?: boolean;
  sourceId?: string;
  updateAvailable?: boolean;
}

export interface VersionChoice {
  id: string;
  versionNumber: string;
  compatible: boolean;
  reason?: string;
}

export interface Category {
  name: string;
  header: string;
  project_type?: string;
}

export const NEW_INSTANCE: Readonly<Profile> = Object.freeze({ id: NEW_TARGET, name: 'New instance', version: '', memory: 5, runtime: 'fabric-standalone' });

// The instance the page shows: the profile named by the target, else the pseudo instance.
export function catalogTargetProfile(profiles: Profile[], target: string | undefined): Profile {
  return profiles.find((p) => p.id === (target ?? NEW_TARGET)) ?? { ...NEW_INSTANCE };
}

// A request counter: an answer is used only while the counter still has the value it had when
// the request left and the component is alive.
export class Generation {
  value = 0;
  alive = true;

  next(): number {
    this.value += 1;
    return this.value;
  }

  current(token: number): boolean {
    return this.alive && token === this.value;
  }
}

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

// Runs the last scheduled action once the delay has passed without another schedule.
export class Debounce {
  private handle: unknown = null;

  constructor(private readonly timers: Timers, private readonly ms: number) {}

  schedule(run: () => void): void {
    this.cancel();
    this.handle = this.timers.set(() => {
      this.handle = null;
      run();
    }, this.ms);
  }

  cancel(): void {
    if (this.handle !== null) this.timers.clear(this.handle);
    this.handle = null;
  }

  pending(): boolean {
    return this.handle !== null;
  }
}

// The result list after a page: unique by project id, a project's first position kept with its
// last record.
export function mergeHits(previous: SearchHit[], page: SearchHit[], append: boolean): SearchHit[] {
  const order: string[] = [];
  const records = new Map<string, SearchHit>();
  for (const hit of append ? [...previous, ...page] : page) {
    if (!records.has(hit.projectId)) order.push(hit.projectId);
    records.set(hit.projectId, hit);
  }
  return order.map((id) => records.get(id)!);
}

// Installed entries shown for a content type and query (compared lower-case, title and filename).
export function filterInstalled(items: Installed[], type: string, query: string): Installed[] {
  const needle = query.trim().toLowerCase();
  return items.filter((item) => (!item.projectType || item.projectType === type)
    && `${item.title} ${item.filename}`.toLowerCase().includes(needle));
}

// A new installed list keeps icons it lacks from the previous list, then from loaded hits.
export function adoptInstalled(next: Installed[], previous: Installed[], hits: SearchHit[]): Installed[] {
  return next.map((item) => {
    if (item.iconUrl) return item;
    const icon = previous.find((p) => p.projectId === item.projectId)?.iconUrl
      || hits.find((h) => h.projectId === item.projectId)?.iconUrl || '';
    return { ...item, iconUrl: icon };
  });
}

export function contentBlockReasons(item: Installed, items: Installed[]): { remove: string; toggle: string } {
  if (item.protected) return { remove: '', toggle: '' };
  const dependants = items.filter((other) => other.projectId !== item.projectId && (other.dependsOn ?? []).includes(item.projectId));
  const titles = (list: Installed[]) => `Required by ${list.map((d) => d.title).join(', ')}`;
  const remove = dependants.length ? titles(dependants) : '';
  let toggle = '';
  if (item.projectType === 'modpack') {
    toggle = 'Manage the mods in this pack individually';
  } else if (item.enabled) {
    const enabled = dependants.filter((d) => d.enabled && d.projectType !== 'modpack');
    if (enabled.length) toggle = titles(enabled);
  } else if (item.projectType !== 'resourcepack' && item.projectType !== 'shader') {
    const missing = (item.dependsOn ?? []).some((id) => !items.some((other) => other.projectId === id && other.enabled));
    if (missing) toggle = 'Enable its required dependencies first';
  }
  return { remove, toggle };
}

// An icon address shown as a picture: https on Modrinth's download host only.
export function modrinthIconSource(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== 'https:' || parsed.hostname !== MODRINTH_CDN_HOST || parsed.port !== '' || parsed.username || parsed.password) return null;
    return parsed.href;
  } catch {
    return null;
  }
}

const LOADER_RUNTIMES = ['fabric', 'fabric-standalone', 'forge', 'neoforge'];

// The status line after a load.
export function loadStatus(target: Profile, type: ContentType): string {
  if (target.id === NEW_TARGET && type === 'datapack') return 'Datapacks need a world. Select an existing instance and choose its world.';
  if (!LOADER_RUNTIMES.includes(runtimeOf(target)) && type !== 'resourcepack' && type !== 'datapack') {
    return 'Mods and shaders need a Fabric, Forge or NeoForge instance. Create one in Instances.';
  }
  return '';
}

// A datapack belongs to a world, which a new instance does not have yet.
export const DATAPACK_NEW_REFUSAL = 'Datapacks are installed into a world. Choose an existing instance with a world first.';

export function updatesText(items: Installed[]): string {
  const n = items.filter((i) => i.updateAvailable).length;
  if (n === 0) return 'Everything is up to date.';
  return n === 1 ? `${n} update available.` : `${n} updates available.`;
}

export function operationText(type: string): string {
  if (type === 'resourcepack') return 'Changes are available after reloading resource packs.';
  if (type === 'shader') return 'Select the pack in Shader settings. A compatible shader loader must be installed to use shaders.';
  return 'Instance content updated.';
}

// "modpack-tools" -> "Modpack Tools".
export function categoryLabel(name: string): string {
  return name.replace(/[-_]/g, ' ').replace(/(^|\s)(\S)/g, (_, space: string, letter: string) => space + letter.toUpperCase());
}

// Categories grouped by header, in the order headers first occur.
export function groupCategories(list: Category[]): [string, Category[]][] {
  const groups = new Map<string, Category[]>();
  for (const category of list) {
    if (!groups.has(category.header)) groups.set(category.header, []);
    groups.get(category.header)!.push(category);
  }
  return [...groups];
}

// The game-version field: for an instance its version first, then all, then the others.
export function gameVersionOptions(target: Profile, versions: string[]): [string, string][] {
  if (target.id === NEW_TARGET) return [['', 'All versions'], ...versions.map((v): [string, string] => [v, v])];
  return [[target.version, `${target.version} (instance)`], ['', 'All versions'],
    ...versions.filter((v) => v !== target.version).map((v): [string, string] => [v, v])];
}

export function loaderOptions(target: Profile): [string, string][] {
  const all: [string, string][] = [['', 'All loaders'], ['fabric', 'Fabric'], ['forge', 'Forge'], ['neoforge', 'NeoForge'], ['quilt', 'Quilt']];
  return target.id === NEW_TARGET ? all : [['instance', 'Instance loader'], ...all];
}

// A name no other instance uses (letter case ignored): the base, else its first 20 characters
// with the next number from 2.
export function uniqueInstanceName(planned: string, profiles: Pick<Profile, 'name'>[]): string {
  const base = planned || 'Minecraft';
  const taken = (name: string) => profiles.some((p) => p.name.toLowerCase() === name.toLowerCase());
  let candidate = base;
  for (let n = 2; taken(candidate); n++) candidate = `${[...base].slice(0, 20).join('')} ${n}`;
  return candidate;
}

export function compactDownloads(count: number, locale?: string): string {
  return `${new Intl.NumberFormat(locale, { notation: 'compact' }).format(count)} downloads`;
}
