// The server directory page's rules: favourites, search, sort and the lines it shows.
import { stripFormattingCodes } from '../media/remote-pictures';

export interface Server {
  id: string;
  name: string;
  address: string;
  online: number;
  maximum: number;
  description: string;
  icon: string;
  banner: string;
}

export interface Directory {
  updated: number;
  fetchedAt?: unknown;
  stale: boolean;
  servers: Server[];
}

export type ServerSort = 'online' | 'name';

export const FAVORITES_KEY = 'velmora-server-favorites';
const FAVORITE_ID = /^[A-Za-z0-9_-]{1,80}$/;
const MAX_FAVORITES = 500;

export function readFavorites(text: string | null): Set<string> {
  let value: unknown;
  try {
    value = JSON.parse(text ?? '');
  } catch {
    return new Set();
  }
  if (!Array.isArray(value)) return new Set();
  return new Set(value.filter((v): v is string => typeof v === 'string' && FAVORITE_ID.test(v)).slice(0, MAX_FAVORITES));
}

export function matchingServers(servers: Server[], search: string, sort: ServerSort, compare = (a: string, b: string) => a.localeCompare(b)): Server[] {
  const needle = search.toLowerCase();
  const found = servers.filter((s) =>
    [s.name, s.address, stripFormattingCodes(s.description)].join(' ').toLowerCase().includes(needle));
  return found.sort((a, b) => (sort === 'online' && b.online !== a.online ? b.online - a.online : compare(a.name, b.name)));
}

export function totalLine(servers: Server[], count = (n: number) => n.toLocaleString()): string {
  const players = servers.reduce((sum, s) => sum + s.online, 0);
  return `${servers.length} servers · ${count(players)} players in the latest snapshot`;
}

export function monogram(name: string): string {
  return [...name].slice(0, 2).join('').toUpperCase();
}

export function snapshotStatus(directory: Directory, when: (seconds: number) => string): string {
  return `${directory.stale ? 'Saved snapshot · ' : 'Snapshot · '}${when(directory.updated)}`;
}

export const failedStatus = (kept: boolean): string =>
  kept ? 'The directory is unavailable. Showing the saved snapshot.' : 'The directory is unavailable. Try Refresh.';

export const emptyListText = (total: number): string =>
  total > 0 ? 'No servers match this search.' : 'The daily server list is being prepared.';
