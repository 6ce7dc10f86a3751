// The window's pages and the title each one shows.
export type PageId = 'home' | 'versions' | 'mods' | 'servers' | 'news' | 'locker' | 'shop' | 'settings' | 'logs' | 'friends';

export const PAGE_TITLES: Record<string, string> = {
  home: 'Home', versions: 'Versions', mods: 'Mods', servers: 'Servers', news: 'News', locker: 'Locker', shop: 'Shop',
  settings: 'Settings', logs: 'Game logs', friends: 'Friends', profiles: 'Instances', inbox: 'Inbox',
};
