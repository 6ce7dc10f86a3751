// What the import and export dialogs decide, without the DOM: the validation and its status
// line, the texts built from the core's answers, the payload of an import and the replacement
// panel's counting and choosing.
import { runtimeAvailable, runtimeLabel } from '../state/launch';
import type { Settings, VersionAvailability } from '../state/types';

export const IMPORT_CLIENTS: [string, string][] = [
  ['laby', 'LabyMod'], ['norisk', 'NoRisk'], ['lunar', 'Lunar'], ['dawn', 'Dawn'], ['oneclient', 'OneClient'],
  ['modrinth', 'Modrinth'], ['curseforge', 'CurseForge'], ['minecraft', 'Minecraft'],
];

export type OptionKey = 'mods' | 'configs' | 'settings' | 'keybinds' | 'packs';
export type TransferOptions = Record<OptionKey, boolean>;

// Key, the import dialog's label, the export dialog's label.
export const TRANSFER_OPTIONS: [OptionKey, string, string][] = [
  ['mods', 'Compatible mods', 'Mods'],
  ['configs', 'Configurations', 'Configurations'],
  ['settings', 'Game settings', 'Game settings'],
  ['keybinds', 'Minecraft keybinds', 'Minecraft keybinds'],
  ['packs', 'Resource packs & shaders', 'Resource packs & shaders'],
];

export const allOptions = (): TransferOptions => ({ mods: true, configs: true, settings: true, keybinds: true, packs: true });

export const IMPORT_RUNTIMES = ['fabric-standalone', 'forge', 'neoforge', 'vanilla'];
export const IMPORT_MEMORY = [3, 4, 5, 6, 8, 10, 12, 16];
export const IMPORT_DEFAULT_MEMORY = 5;
export const IMPORT_NAME_LIMIT = 24;
export const IMPORT_DEFAULT_NAME = 'Imported instance';
export const SEARCH_LIMIT = 160;
export const SEARCHERS = 2;
export const SEARCH_PAUSE_MS = 900;

export interface ImportCandidate {
  name?: string;
  version?: string | null;
  runtime?: string | null;
  files?: number;
  source?: string;
  notes?: string[];
  canImport?: boolean;
  needsCurseFiles?: boolean;
}

export interface Discovered {
  path: string;
  name: string;
  version?: string | null;
  runtime?: string | null;
  client?: string;
}

export interface CurseMod {
  name: string;
  slug: string;
}

export interface CurseConversion {
  minecraft: string;
  runtime: string;
  mods: CurseMod[];
}

export interface ModMatch {
  projectId?: string;
  title: string;
  versionId: string;
  version: string;
}

export interface SettingsCopyResult {
  settings: Settings;
  copied: number;
  skipped: unknown[];
}

export interface ExportResult {
  path: string;
  downloads: number;
  overrides: number;
}

export function clientLabel(client: string): string {
  return IMPORT_CLIENTS.find(([id]) => id === client)?.[1] ?? client;
}

// The picker answers "" (or nothing) when the user cancelled it.
export function pickedPath(answer: unknown): string | null {
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

// The last segment of a path written with either kind of separator.
export function sourceName(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

// Ready only when the given list has an entry for the version that says so for the runtime.
export function runtimeReadyFor(versions: VersionAvailability[], version: string, runtime: string): boolean {
  const entry = versions.find((v) => v.version === version);
  return entry !== undefined && runtimeAvailable(entry, runtime);
}

export interface ImportChoice {
  busy: boolean;
  source: string;
  inspected: string;
  canImport: boolean;
  conversion: string[] | null;
  version: string;
  runtime: string;
  versions: VersionAvailability[];
}

// Whether "Import as new instance" may be pressed, and the status line's text (null: the status
// line is left as it is, because nothing was inspected yet).
export function importValidation(c: ImportChoice): { enabled: boolean; status: string | null } {
  const inspected = c.source !== '' && c.inspected === c.source;
  const allowed = c.canImport || c.conversion !== null;
  const chosen = c.version !== '' && c.runtime !== '';
  const ready = chosen && runtimeReadyFor(c.versions, c.version, c.runtime);
  const enabled = !c.busy && inspected && allowed && ready;
  if (!inspected) return { enabled, status: null };
  let status: string;
  if (!allowed) status = 'Locate the installed files or review the Modrinth replacements below.';
  else if (!chosen) status = 'Select the original Minecraft version and runtime.';
  else if (ready) status = 'Ready to import.';
  else status = 'This Minecraft version is not available for the selected runtime.';
  return { enabled, status };
}

// The version select's choices: the list the dialog was given, plus the source's own version
// marked unavailable when the list lacks it.
export function versionChoices(versions: string[], version: string): { value: string; label: string }[] {
  const list = versions.map((v) => ({ value: v, label: v }));
  if (version !== '' && !versions.includes(version)) list.push({ value: version, label: `${version} (unavailable)` });
  return list;
}

export function candidateInfo(candidate: ImportCandidate): string {
  const notes = (candidate.notes ?? []).join(' ');
  return `${candidate.source ?? ''} · ${candidate.files ?? 0} local files. ${notes}`.trimEnd();
}

export function discoveredLine(found: Discovered): string {
  const runtime = found.runtime ? runtimeLabel(found.runtime) : 'Choose runtime after opening';
  return [found.version ?? '', runtime].filter((p) => p !== '').join(' · ');
}

export function noInstancesFound(client: string): string {
  return `No ${clientLabel(client)} instance found. Use the open icon to locate its installation or game directory.`;
}

export function importNotice(result: Pick<SettingsCopyResult, 'copied' | 'skipped'>): string {
  const skipped = Array.isArray(result.skipped) ? result.skipped.length : 0;
  return `Imported ${result.copied} files. ${skipped} excluded; details are in velmora-import-report.json.`;
}

export function exportSaved(result: Pick<ExportResult, 'downloads' | 'overrides'>): string {
  return `Saved ${result.downloads} download references and ${result.overrides} local files.`;
}

export interface ImportFields {
  source: string;
  support: string;
  conversion: string[] | null;
  name: string;
  version: string;
  runtime: string;
  memory: string;
  options: TransferOptions;
}

export function importRequest(f: ImportFields, id: string): Record<string, unknown> {
  return {
    path: f.source,
    supportPath: f.support === '' ? null : f.support,
    conversion: f.conversion,
    profile: { id, name: f.name.trim(), version: f.version, runtime: f.runtime, memory: Number(f.memory) },
    options: { ...f.options },
  };
}

// Counters that make late answers harmless: each request takes a ticket, and an answer is used
// only while its ticket is still the newest.
export class Requests {
  private count = 0;

  next(): number {
    return ++this.count;
  }

  current(ticket: number): boolean {
    return ticket === this.count;
  }
}

// Replacement panel.
export const normalizeTitle = (text: string): string => text.toLowerCase().replace(/[^a-z0-9]/g, '');

// The one match whose title equals the mod's name once both are normalized; "" when none or several.
export function preselectedMatch(modName: string, matches: ModMatch[]): string {
  const wanted = normalizeTitle(modName);
  const same = matches.filter((m) => normalizeTitle(m.title) === wanted);
  return same.length === 1 ? same[0]!.versionId : '';
}

export const matchLabel = (match: ModMatch): string => `${match.title} · ${match.version}`;

export function matchNote(count: number): string {
  return count > 0
    ? 'Compatible releases. Check that this is the intended project.'
    : 'No compatible release found. Try another name or locate the installed pack.';
}

export function panelStatus(values: string[], running: boolean): string {
  const chosen = values.filter((v) => v !== '' && v !== 'exclude').length;
  const excluded = values.filter((v) => v === 'exclude').length;
  const open = values.filter((v) => v === '').length;
  return `${running ? 'Searching… · ' : ''}${chosen} replacements · ${excluded} excluded · ${open} to choose`;
}

// The list the panel hands to the dialog, or null while it is not complete and reviewed.
export function panelConversion(values: string[], reviewed: boolean, running: boolean): string[] | null {
  if (!reviewed || running || values.length === 0 || values.some((v) => v === '')) return null;
  return [...values];
}

// Works through the rows in order with a fixed number of searchers, each pausing between its
// searches, for as long as `alive` says so.
export async function searchRows(
  count: number, search: (row: number) => Promise<void>, pause: () => Promise<void>, alive: () => boolean, searchers = SEARCHERS,
): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (alive() && next < count) {
      const row = next++;
      await search(row);
      if (next < count && alive()) await pause();
    }
  };
  await Promise.all(Array.from({ length: Math.min(searchers, count) }, worker));
}
