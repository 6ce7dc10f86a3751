// What the news page lists: the release notes and the two Minecraft feeds, merged by date.
import { releaseNotes, type NoteSection } from './release-notes';

export type NewsView = 'news' | 'changes';
export type NewsFilter = 'all' | 'velmora' | 'minecraft' | 'launcher';

export interface NewsItem {
  id: string;
  date: string;
  title: string;
  summary: string;
  image: string;
  source: string;
  sections?: NoteSection[];
  url?: string;
  contentPath?: string;
}

export interface FeedEntry {
  id?: unknown;
  title?: unknown;
  date?: unknown;
  summary?: unknown;
  image?: unknown;
  url?: unknown;
  contentPath?: unknown;
}

export interface Feed {
  stale?: boolean;
  fetchedAt?: unknown;
  data?: { entries?: FeedEntry[] };
}

export const NEWS_PICTURE = '/assets/news.png';
const SOURCE_LABELS: Record<string, string> = { velmora: 'Velmora', minecraft: 'Minecraft', launcher: 'Launcher' };

export const sourceLabel = (source: string): string => SOURCE_LABELS[source] ?? source;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function feedItems(feed: Feed | null, prefix: string): NewsItem[] {
  const entries = Array.isArray(feed?.data?.entries) ? feed.data.entries : [];
  return entries.filter((e) => e && typeof e === 'object').map((e) => {
    const item: NewsItem = { id: prefix + text(e.id), date: text(e.date), title: text(e.title), summary: text(e.summary),
      image: text(e.image), source: 'minecraft' };
    if (text(e.url)) item.url = text(e.url);
    if (text(e.contentPath)) item.contentPath = text(e.contentPath);
    return item;
  });
}

// Newest first; equal or unknown dates keep their order (a stable sort).
function byDate(items: NewsItem[]): NewsItem[] {
  const time = (d: string) => {
    const t = Date.parse(d);
    return Number.isNaN(t) ? -Infinity : t;
  };
  return items.map((item, at) => ({ item, at, t: time(item.date) }))
    .sort((a, b) => (b.t === a.t ? a.at - b.at : b.t > a.t ? 1 : -1)).map((x) => x.item);
}

export function viewItems(view: NewsView, news: Feed | null, patches: Feed | null): NewsItem[] {
  if (view === 'news') {
    const notes = releaseNotes.map((n): NewsItem => ({ id: n.id, date: n.date, title: n.title, summary: n.summary,
      image: NEWS_PICTURE, source: 'velmora', sections: n.sections }));
    return byDate([...notes, ...feedItems(news, 'mc-news:')]);
  }
  const sections = releaseNotes.flatMap((n) => n.sections.map((s): NewsItem => ({
    id: `${n.id}:${s.title}`, date: n.date, title: `${s.title} · ${n.title}`, summary: s.changes[0] ?? n.summary,
    image: NEWS_PICTURE, source: s.title.toLowerCase().includes('launcher') ? 'launcher' : 'velmora', sections: [s],
  })));
  return byDate([...sections, ...feedItems(patches, 'mc-patch:')]);
}

export const passesFilter = (item: NewsItem, filter: NewsFilter): boolean => filter === 'all' || item.source === filter;

// The item to show as an article: the selected one of the view, or else a release note.
export function selectedItem(items: NewsItem[], selected: string | null): NewsItem | null {
  if (selected === null) return null;
  const found = items.find((i) => i.id === selected);
  if (found) return found;
  const n = releaseNotes.find((r) => r.id === selected);
  return n ? { id: n.id, date: n.date, title: n.title, summary: n.summary, image: NEWS_PICTURE, source: 'velmora', sections: n.sections } : null;
}

export function feedStatus(failed: boolean, news: Feed | null, patches: Feed | null): string {
  if (failed) return 'Minecraft feeds are unavailable. Saved articles and Velmora updates are still here.';
  if (news?.stale || patches?.stale) return 'Showing saved Minecraft articles. Updates will refresh when the service is available.';
  return 'Minecraft articles from Mojang · Velmora updates included with this launcher.';
}

export function displayDate(date: string, locale?: string): string {
  const t = Date.parse(date);
  if (Number.isNaN(t)) return date;
  return new Date(t).toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' });
}
