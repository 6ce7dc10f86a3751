// The pages of the window, the sidebar and the document settings, without the DOM.
import { worldPicture } from '../home/scenes';
import { PAGE_TITLES } from '../pages/titles';
import type { LauncherState, Settings } from '../state/types';

export const CACHEABLE_PAGES = new Set(['versions', 'mods', 'news', 'servers']);

export interface SidebarEntry {
  page: string;
  icon: string;
  label: string;
}

export function sidebarEntries(currentPage: string): SidebarEntry[] {
  const entries: SidebarEntry[] = [
    { page: 'home', icon: 'home', label: 'Home' },
    { page: 'versions', icon: 'news', label: 'Versions' },
    { page: 'mods', icon: 'folder', label: 'Mods' },
    { page: 'servers', icon: 'server', label: 'Servers' },
    { page: 'news', icon: 'news', label: 'News' },
    { page: 'locker', icon: 'chest', label: 'Locker' },
    { page: 'shop', icon: 'shop', label: 'Shop' },
    { page: 'settings', icon: 'settings', label: 'Settings' },
  ];
  if (currentPage === 'logs') entries.push({ page: 'logs', icon: 'news', label: 'Game logs' });
  return entries;
}

// A history entry names a page only when its id is in the title table.
export function historyPage(state: unknown): { page: string; index: number } | null {
  if (!state || typeof state !== 'object') return null;
  const { page, index } = state as { page?: unknown; index?: unknown };
  if (typeof page !== 'string' || !Object.hasOwn(PAGE_TITLES, page)) return null;
  return { page, index: typeof index === 'number' ? index : 0 };
}

// The pictures decoded while the start-up splash rests: the window's own, and the world picture
// only when the slideshow shows it (the animated sky paints over a plain colour, and a decoded
// 1920-pixel picture held for nothing costs the page about 8 MB).
export function startPictures(windowPictures: Iterable<string>, s: Pick<Settings, 'backgroundMode' | 'background'>): Set<string> {
  const pictures = new Set(windowPictures);
  if (s.backgroundMode === 'slideshow') pictures.add(worldPicture(s.background));
  return pictures;
}

// The attributes and custom properties the stylesheet reads, from the settings. A window without a
// GPU runs on software graphics whatever the acceleration setting says.
export function documentSettings(state: Pick<LauncherState, 'settings' | 'restartRequired'>, withoutGpu = false) {
  const s: Settings = state.settings;
  const software = withoutGpu || (state.restartRequired ? s.hardwareAcceleration : !s.hardwareAcceleration);
  return {
    attributes: {
      lang: s.language,
      'data-software-graphics': String(software),
      'data-font': s.fancyFont ? 'fancy' : 'minecraft',
      'data-corners': String(s.pixelCorners),
      'data-collapse': String(s.sidebarAutoCollapse),
      'data-hover-fade': String(s.hoverFade),
      'data-cosmetic-animation': String(s.cosmeticAnimation),
      'data-theme': s.theme,
      'data-motion': String(s.motion),
      'data-background-mode': s.backgroundMode,
      'data-smooth': String(s.smoothScroll),
    } as Record<string, string>,
    properties: {
      '--world': `url('${worldPicture(s.background)}')`,
      '--background-dim': String(s.backgroundDim / 100),
    } as Record<string, string>,
  };
}
