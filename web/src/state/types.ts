// The records the page exchanges with the core, as the page reads them.

export interface Profile {
  id: string;
  name: string;
  version: string;
  memory: number;
  runtime?: string;
  lastPlayed?: number;
}

export interface Settings {
  theme: string;
  background: string;
  motion: boolean;
  hoverFade: boolean;
  cosmeticAnimation: boolean;
  sounds: boolean;
  playerMotion: boolean;
  showFriends: boolean;
  backgroundDim: number;
  soundVolume: number;
  gameWidth: number;
  gameHeight: number;
  gameFullscreen: boolean;
  postLaunchAction: string;
  closeToTray: boolean;
  startWithSystem: boolean;
  hardwareAcceleration: boolean;
  allowMultipleInstances: boolean;
  anonymousStatistics: boolean;
  automaticUpdates: boolean;
  releaseChannel: string;
  concurrentDownloads: number;
  smoothScroll: boolean;
  cosmeticsOnHome: boolean;
  backgroundAuto: boolean;
  backgroundInterval: number;
  backgroundMode: string;
  skyTime: string;
  skySpeed: number;
  skyParallax: boolean;
  skyBirds: boolean;
  tipsEnabled: boolean;
  tipsSeen: boolean;
  musicTrack: string;
  menuMusic: boolean;
  musicVolume: number;
  fancyFont: boolean;
  pixelCorners: boolean;
  sidebarAutoCollapse: boolean;
  musicOffline: boolean;
  musicAutoUpdate: boolean;
  language: string;
  catalogTarget: string;
  activeProfile: string;
  profiles: Profile[];
}

export interface Account {
  name: string;
  uuid: string;
  slim?: boolean;
}

export interface LoaderAvailability {
  runtime: string;
  ready: boolean;
  reason: string;
  loaderVersion?: string;
}

export interface VersionAvailability {
  version: string;
  ready: boolean;
  reason: string;
  fabricReady?: boolean;
  fabricReason?: string;
  runtimes?: LoaderAvailability[];
}

export interface LaunchProgress {
  instanceId: string;
  stage: string;
  message: string;
  completed?: number;
  total?: number;
}

export interface CrashRecord {
  id: string;
  instanceId: string;
  exitCode?: number | null;
  message: string;
}

export interface LauncherState {
  settings: Settings;
  versions: VersionAvailability[];
  account: Account | null;
  loginConfigured: boolean;
  running: string | null;
  runningInstances?: string[];
  launching?: LaunchProgress | null;
  restartRequired?: boolean;
  dataPath: string;
  crashes?: CrashRecord[];
}
