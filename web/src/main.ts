// Start-up: wires the state, the window shell and the bridge's events, then shows the window.
// The first import asks the core for its state before the rest of the program is set up.
import { initialState } from './state/initial-state';
import { invokeCommand, isDesktop, listenEvent, releaseEvents } from './bridge';
import { motionAllowed, playStartupEntrance, watchMotion } from './controls/motion';
import { showNotice, watchNoticeMotion } from './controls/notices';
import { installCustomSelects } from './controls/select';
import { setModalCancel } from './controls/surface';
import { startTranslator } from './i18n/translator';
import { notifyLockerRunning, resetLocker } from './pages/locker';
import { resetShop } from './pages/shop';
import { openImport } from './pages/import-open';
import { resetFriends } from './community/friends';
import { resetInbox } from './community/inbox';
import { updateVersionsPage } from './pages/versions';
import { forgetPlayerSkin, setPreviewMotion } from './preview/player-preview';
import { installActions, playClickSound, runAction, startLaunch } from './shell/actions';
import { setShellContext } from './pages/context';
import { setUpFileDrop } from './shell/file-drop';
import { installInput } from './controls/input';
import { applyDocumentSettings, attachModel, cancelPageAnimations, installHistory, navigateTo, prepareShell, redrawLaunchBar, renderShell, rerenderPageBody, shell } from './shell/shell';
import { LauncherModel, POLL_INTERVAL_MS } from './state/app-state';
import { finishSplash } from './state/splash';
import type { LaunchProgress, Settings } from './state/types';
import { applyHomeScene, wireHomeScene } from './home/scene';
import { openNewsItem, wireNewsDeck } from './news/page';

const model = new LauncherModel({
  invoke: invokeCommand,
  isDesktop,
  notice: (text, duration) => showNotice(text, duration),
  renderWindow: () => {
    // A theme change fades the whole document over to the new look.
    const themeChanges = document.documentElement.dataset.theme !== model.appState.settings.theme;
    const start = (document as Document & { startViewTransition?: (run: () => void) => unknown }).startViewTransition;
    if (themeChanges && motionAllowed() && start) start.call(document, () => renderShell());
    else renderShell();
  },
  redrawLaunchBar,
  runningChanged: (settings, running) => {
    const logs = document.querySelector<HTMLElement>('[data-action="game-logs"]');
    if (logs) logs.hidden = model.runningInstanceIds().length === 0;
    updateVersionsPage(settings, running);
    notifyLockerRunning(running.length > 0);
  },
  settingsSaved: (settings) => {
    applyHomeScene(settings, writeSettings, (text) => showNotice(text));
    setPreviewMotion(settings.motion && settings.playerMotion);
    const tips = document.querySelector<HTMLElement>('.tips-button');
    if (tips) {
      tips.hidden = !settings.tipsEnabled;
      tips.classList.toggle('tips-unseen', settings.tipsEnabled && !settings.tipsSeen);
    }
  },
  dropAccountData: () => {
    resetLocker();
    resetShop();
    resetFriends();
    resetInbox();
    forgetPlayerSkin();
  },
  dialogShown: () => document.querySelector('.modal, dialog[open]') !== null,
  documentHidden: () => document.hidden,
  renderGeneration: () => shell.renderGeneration,
  storage: () => {
    try {
      return localStorage;
    } catch {
      return null;
    }
  },
  now: () => performance.now(),
});

// The music and the scene controls save without drawing the window again; the player and the
// scene follow the saved settings through the hook above.
const writeSettings = (change: (settings: Settings) => void) => model.saveSettings(change, false);

attachModel(model, () => {
  applyHomeScene(model.appState.settings, writeSettings, (text) => showNotice(text));
  wireHomeScene(model.appState.settings.showFriends);
  wireNewsDeck((id) => {
    openNewsItem(id);
    navigateTo('news');
  });
});
setShellContext({
  model, runAction, renderShell: () => renderShell(), renderPageBody: rerenderPageBody, navigateTo: (page, push) => navigateTo(page, push),
  updateLaunchBar: redrawLaunchBar, currentPage: () => shell.currentPage, applyDocumentSettings, playClickSound,
  startLaunch: () => void startLaunch(false),
});
installHistory();
installInput();
installActions(model);
watchNoticeMotion();
watchMotion((allowed) => {
  if (!allowed) cancelPageAnimations();
});
setInterval(() => void model.poll(), POLL_INTERVAL_MS);
setModalCancel(() =>
  isDesktop()
    ? Promise.allSettled([invokeCommand('cancel_login'), invokeCommand('cancel_browser_login')])
    : Promise.resolve(),
);
if (isDesktop()) {
  void listenEvent('launch-progress', (p) => model.onLaunchProgress(p as LaunchProgress));
  void listenEvent('running-instances', (ids) => model.onRunningInstances(ids as string[]));
}

async function startUp(): Promise<void> {
  const scriptStarted = performance.now();
  const failure = await model.loadInitialState(initialState);
  console.info(`velmora-trace: page script ran at ${Math.round(scriptStarted)} ms, state loaded at ${Math.round(performance.now())} ms of the page`);
  document.documentElement.dataset.theme = model.appState.settings.theme;
  await finishSplash(model.appState.settings.motion, prepareShell);
  // For the start-up benchmark: when the shell's first frame is painted. Asked for before the
  // render, so that it comes before the work the render leaves for after that frame.
  requestAnimationFrame(() => setTimeout(() => {
    console.info(`velmora-trace: shell painted at ${Math.round(performance.timeOrigin + performance.now())} ms`);
  }, 0));
  renderShell();
  const rendered = performance.now();
  document.documentElement.dataset.shellRenderedMs = String(Math.round(rendered));
  // For the start-up benchmark; the shell prints console lines only when asked to.
  console.info(`velmora-trace: shell rendered at ${Math.round(performance.timeOrigin + rendered)} ms`);
  playStartupEntrance();
  if (failure !== null) showNotice(`Could not load settings: ${failure}`);
  void model.refreshRuntimeAvailability();
}

installCustomSelects();
startTranslator();
void startUp();
setUpFileDrop((path) => openImport(path), (text) => showNotice(text));
// Every subscription is in place: events that came while the script loaded are delivered now.
releaseEvents();
