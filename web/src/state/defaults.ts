// The page's copy of the core's default settings.
import type { Settings } from './types';

export const defaultSettings: Readonly<Settings> = Object.freeze({
  theme: 'classic',
  background: 'classic',
  motion: true,
  hoverFade: true,
  cosmeticAnimation: true,
  sounds: true,
  playerMotion: true,
  showFriends: true,
  backgroundDim: 25,
  soundVolume: 25,
  gameWidth: 1280,
  gameHeight: 800,
  gameFullscreen: false,
  postLaunchAction: 'hide',
  closeToTray: false,
  startWithSystem: false,
  hardwareAcceleration: true,
  allowMultipleInstances: false,
  anonymousStatistics: true,
  automaticUpdates: true,
  releaseChannel: 'stable',
  concurrentDownloads: 5,
  smoothScroll: true,
  cosmeticsOnHome: true,
  backgroundAuto: true,
  backgroundInterval: 20,
  backgroundMode: 'animated',
  skyTime: 'auto',
  skySpeed: 20,
  skyParallax: true,
  skyBirds: true,
  tipsEnabled: true,
  tipsSeen: false,
  musicTrack: 'astral_voyage',
  menuMusic: true,
  musicVolume: 5,
  fancyFont: true,
  pixelCorners: true,
  sidebarAutoCollapse: true,
  musicOffline: true,
  musicAutoUpdate: true,
  language: 'en',
  catalogTarget: 'new',
  activeProfile: 'default',
  profiles: [{ id: 'default', name: 'Velmora 1.21.11', version: '1.21.11', memory: 5 }],
});

export function deepCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

// An instance without a runtime counts as "native" everywhere in the page.
export function runtimeOf(profile: { runtime?: string | undefined }): string {
  return profile.runtime || 'native';
}

// The versions the browser preview offers in place of the core's list.
export function previewVersions() {
  return ['26.3', '26.2', '26.1.2', '26.1.1', '26.1', '1.21.11'].map((version) => ({
    version,
    ready: version === '1.21.11',
    reason: version === '1.21.11' ? '' : 'Native build pending',
  }));
}

export const PREVIEW_SETTINGS_KEY = 'velmora-launcher-preview-v2';

// The stored preview settings over the defaults, key by key; null when the text is not usable
// (no profiles, or the active profile missing from them). Throws on unreadable JSON.
export function previewSettingsFrom(text: string | null): Settings | null {
  if (text === null) return null;
  const stored = JSON.parse(text) as Partial<Settings> | null;
  if (!stored || typeof stored !== 'object') return null;
  const profiles = stored.profiles;
  if (!Array.isArray(profiles) || profiles.length === 0) return null;
  if (!profiles.some((p) => p && p.id === stored.activeProfile)) return null;
  return { ...deepCopy(defaultSettings), ...stored } as Settings;
}
