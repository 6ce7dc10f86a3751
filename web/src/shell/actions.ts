// What the window's buttons do: page links, the actions of the title bar and launch bar, and
// the setting controls of the page frames.
import { html } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { resetLocker } from '../pages/locker';
import { resetShop } from '../pages/shop';
import { forgetPlayerSkin } from '../preview/player-preview';
import { openArcade } from '../arcade/arcade';
import { openFriendRequestsTab, resetFriends } from '../community/friends';
import { resetInbox } from '../community/inbox';
import { copyReferralCode, openReferralDialog } from '../community/referral';
import { pixelIcon } from '../controls/icons';
import { showNotice } from '../controls/notices';
import { closeModal, openModal } from '../controls/surface';
import type { LauncherModel } from '../state/app-state';
import { browserSignIn, closeAccountPopover, closeInstancePicker, openAccountPopover, openInstancePicker } from '../pages/accounts';
import { actionButton, openInstanceEditor } from '../pages/instance-form';
import { openImport } from '../pages/import-open';
import { handleSettingControl } from '../pages/settings';
import { updateVersionsPage } from '../pages/versions';
import { deepCopy, defaultSettings, PREVIEW_SETTINGS_KEY } from '../state/defaults';
import { activeProfile, instanceReady, launchBlocked, launchStep, runtimeLabel } from '../state/launch';
import type { Settings } from '../state/types';
import { closeInboxPopover, toggleInboxPopover } from './inbox-popover';
import { wakeForSound } from './click-sound';
import { MAKER_WEBSITE, navigateTo, redrawLaunchBar, renderShell, rerenderPageBody, shell } from './shell';

let model: LauncherModel;

const icon = (name: string) => unsafeHTML(pixelIcon(name));

const TIPS: [string, string, string, string, string][] = [
  ['moon', 'Make it dark', 'Appearance contains Classic and Dark themes, pixel corners and the animated violet sky.', 'tip-appearance', 'Open Appearance'],
  ['cube', 'Choose how you play', 'Versions → New instance offers Velmora, Fabric, Forge, NeoForge and Vanilla. Each instance keeps its own files.', 'show-versions', 'Open Versions'],
  ['volume', 'Pick your soundtrack', 'The Home music buttons skip or pause songs. Audio settings control music and click volume.', 'tip-audio', 'Open Audio'],
  ['chest', 'Your look', 'Locker keeps your skin library, capes and cosmetics. Drag the preview to turn your player.', 'locker', 'Open Locker'],
  ['friends', 'Friends and messages', 'Find friends on Home. The bell opens your Inbox; the account button manages Minecraft sign-in.', 'tip-home', 'Open Home'],
];

export function renderTips() {
  return html`<div class="launcher-tips">
    <p>A few shortcuts to make Velmora yours.</p>
    ${TIPS.map(([iconName, title, text, action, label]) => html`<article class="tip-card">
      ${icon(iconName)}<h3>${title}</h3><p>${text}</p>
      <button class="button small" data-action=${action}>${label}${icon('arrow')}</button>
    </article>`)}
    <p class="muted">You can hide this tips button in Settings → Launcher.</p>
  </div>`;
}

// Launches the active instance; nothing while a launch shows or the instance is blocked.
export async function startLaunch(localTest = false): Promise<void> {
  const state = model.appState;
  const profile = activeProfile(state);
  if (!profile || model.launchActive) return;
  if (launchBlocked(profile, state.account !== null, model.runningInstanceIds(), state.settings.allowMultipleInstances)) return;
  model.launchTarget = { ...profile };
  model.launchCallPending = true;
  model.launchActive = true;
  model.currentProgress = null;
  void closeModal(false, false);
  updateVersionsPage(state.settings, [...model.runningInstanceIds(), profile.id]);
  redrawLaunchBar();
  let failure: string | null = null;
  try {
    await invokeCommand('launch_instance', { instanceId: profile.id, localTest });
    const ids = model.runningInstanceIds();
    model.appState.runningInstances = ids.includes(profile.id) ? [...ids] : [...ids, profile.id];
    model.appState.running = model.appState.runningInstances[0] ?? null;
    try {
      await model.refreshState();
    } catch {
      showNotice('Minecraft started. Launcher status will refresh shortly.');
    }
  } catch (error) {
    failure = String(error);
  }
  model.launchCallPending = false;
  model.launchActive = false;
  model.launchTarget = null;
  model.currentProgress = null;
  updateVersionsPage(model.appState.settings, model.runningInstanceIds());
  redrawLaunchBar();
  if (failure !== null) showNotice(failure);
  else showNotice(`Started ${runtimeLabel(profile.runtime)} · ${profile.name}`);
}

function launchFlow(): void {
  const state = model.appState;
  const step = launchStep(isDesktop(), instanceReady(activeProfile(state), state.versions), state.account !== null, state.loginConfigured);
  if (step === 'preview') showNotice('Open the desktop launcher to play.');
  else if (step === 'not-ready') showNotice('This runtime is not available for the selected version.');
  else if (step === 'launch') void startLaunch(false);
  else if (step === 'sign-in') browserSignIn(true).catch((e) => showNotice(String(e)));
  else showNotice('Sign in with Microsoft to launch Minecraft.');
}

function accountAction(button?: HTMLElement): void {
  closeInstancePicker(true);
  closeInboxPopover(false, true);
  const anchor = document.querySelector<HTMLElement>('.titlebar [data-action="account"]');
  if (!anchor) return;
  openAccountPopover(anchor, {
    active: model.appState.account,
    running: model.runningInstanceIds().length > 0,
    onAdd: () => {
      if (model.appState.loginConfigured) browserSignIn().catch((e) => showNotice(String(e)));
      else showNotice('Microsoft sign-in is not configured yet.');
    },
    onChanged: (account) => {
      shell.renderGeneration += 1;
      if (account) model.appState.account = account;
      forgetPlayerSkin();
      resetLocker();
      resetShop();
      resetFriends();
      resetInbox();
      renderShell();
      model.refreshState().then(() => renderShell(), () => renderShell());
    },
    notify: (text) => showNotice(text),
  }, button === anchor ? 'toggle' : 'hint');
}

function selectProfile(button?: HTMLElement): void {
  closeAccountPopover(false, true);
  closeInboxPopover(false, true);
  const anchor = button ?? document.querySelector<HTMLElement>('[data-action="select-profile"]');
  if (!anchor) return;
  const settings = model.appState.settings;
  openInstancePicker(anchor, settings.profiles, settings.activeProfile,
    (id) => void model.saveSettings((s) => (s.activeProfile = id)),
    () => openInstanceEditor(),
    (id) => openInstanceEditor(id));
}

function openFolder(instanceId: string | null): void {
  if (!isDesktop()) showNotice('Available in the desktop launcher.');
  else invokeCommand('open_data_folder', { instanceId }).catch((e) => showNotice(String(e)));
}

function confirmReset(): void {
  const done = (settings: Settings) => {
    model.appState.settings = settings;
    void closeModal();
    renderShell();
    showNotice('Launcher settings reset.');
  };
  if (!isDesktop()) {
    const s = model.appState.settings;
    const settings = { ...deepCopy(defaultSettings), profiles: s.profiles, activeProfile: s.activeProfile, releaseChannel: s.releaseChannel } as Settings;
    try {
      localStorage.setItem(PREVIEW_SETTINGS_KEY, JSON.stringify(settings));
    } catch {
      // The preview keeps the reset for this visit only.
    }
    return done(settings);
  }
  invokeCommand<Settings>('reset_settings').then(done, (e) => showNotice(String(e)));
}

export function runAction(action: string, button?: HTMLElement): void {
  const desktop = isDesktop();
  switch (action) {
    case 'minimize':
    case 'maximize':
    case 'close':
      if (desktop) invokeCommand('window_action', { action }).catch((e) => showNotice(String(e)));
      return;
    case 'quindarell-website':
      if (desktop) invokeCommand('open_quindarell_website').catch((e) => showNotice(String(e)));
      else open(MAKER_WEBSITE, '_blank', 'noopener,noreferrer');
      return;
    case 'launch':
      launchFlow();
      return;
    case 'account':
      accountAction(button);
      return;
    case 'select-profile':
      selectProfile(button);
      return;
    case 'show-inbox': {
      const bell = document.querySelector<HTMLElement>('.titlebar [data-action="show-inbox"]');
      if (!bell) return;
      closeAccountPopover(false, true);
      closeInstancePicker(true);
      toggleInboxPopover(bell, model.appState.account?.uuid ?? null, () => {
        closeInboxPopover(false);
        openFriendRequestsTab();
        if (shell.currentPage === 'friends') rerenderPageBody();
        else navigateTo('friends');
      });
      return;
    }
    case 'manage-profiles':
      void closeModal();
      navigateTo('versions');
      return;
    case 'import-instance':
      void closeModal(false);
      openImport();
      return;
    case 'data-folder':
      openFolder(null);
      return;
    case 'instance-folder':
      openFolder(model.appState.settings.activeProfile);
      return;
    case 'reset-settings':
      openModal('Reset launcher settings?',
        html`<p>Restore the default appearance, audio and launcher preferences. Your accounts, instances, skins and downloaded content are kept.</p>`,
        html`${actionButton('Cancel', 'dismiss')}${actionButton('Reset settings', 'confirm-reset', 'refresh', 'primary')}`,
        { onAction: (next, el) => runAction(next, el) });
      return;
    case 'confirm-reset':
      confirmReset();
      return;
    case 'locker':
      void closeModal();
      navigateTo('locker');
      return;
    case 'show-versions':
      void closeModal(false);
      navigateTo('versions');
      return;
    case 'tip-home':
      void closeModal(false);
      navigateTo('home');
      return;
    case 'tip-appearance':
    case 'tip-audio':
      void closeModal(false);
      navigateTo('settings');
      document.querySelector<HTMLElement>(`[data-setting-group="${action === 'tip-audio' ? 'audio' : 'appearance'}"]`)?.click();
      return;
    case 'game-logs':
      if (model.runningInstanceIds().length > 0 && shell.currentPage !== 'logs') navigateTo('logs', false);
      return;
    case 'tips':
      if (!model.appState.settings.tipsEnabled) return;
      if (document.querySelector('.tips-dialog')) {
        void closeModal();
        return;
      }
      if (!model.appState.settings.tipsSeen) void model.saveSettings((s) => (s.tipsSeen = true), false);
      openModal('Launcher tips', renderTips(), actionButton('Done', 'dismiss'), {
        onAction: (next, el) => runAction(next, el),
      })?.classList.add('tips-dialog');
      return;
    case 'referral': {
      const account = model.appState.account;
      if (account) openReferralDialog(account, () => model.appState.account, () => {});
      return;
    }
    case 'referral-copy':
      void copyReferralCode(model.appState.account, (text) => showNotice(text));
      return;
    case 'dismiss':
      void closeModal();
      return;
    case 'arcade':
      openArcade(model.appState.account !== null);
      return;
  }
}

// One audio context for every click, made on first use.
let clickContext: AudioContext | null = null;

export function playClickSound(): void {
  const { sounds, soundVolume } = model.appState.settings;
  if (!sounds || soundVolume <= 0) return;
  try {
    clickContext ??= new AudioContext();
    const now = clickContext.currentTime;
    const oscillator = clickContext.createOscillator();
    const gain = clickContext.createGain();
    oscillator.type = 'triangle';
    oscillator.frequency.setValueAtTime(650, now);
    oscillator.frequency.exponentialRampToValueAtTime(260, now + 0.045);
    gain.gain.setValueAtTime(0.0625 * (soundVolume / 100) + 0.00001, now);
    gain.gain.exponentialRampToValueAtTime(0.0001, now + 0.05);
    oscillator.connect(gain).connect(clickContext.destination);
    wakeForSound(clickContext, oscillator);
    oscillator.start(now);
    oscillator.stop(now + 0.05);
  } catch {
    // No sound is fine.
  }
}

export function installActions(m: LauncherModel): void {
  model = m;
  document.addEventListener('click', (event) => {
    const target = event.target as HTMLElement;
    if (target.closest('.modal-backdrop')) return;
    const page = target.closest<HTMLElement>('[data-page]');
    if (page && page.classList.contains('nav-button')) {
      playClickSound();
      navigateTo(page.dataset.page!);
      return;
    }
    if (handleSettingControl(event)) return;
    const button = target.closest<HTMLElement>('[data-action]');
    if (!button || (button as HTMLButtonElement).disabled || button.closest('.anchored-popover')) return;
    // The update button is driven by its own module (update-button.ts).
    if (button.dataset.action === 'check-updates') return;
    playClickSound();
    runAction(button.dataset.action!, button);
  });
  document.addEventListener('input', (event) => void handleSettingControl(event));
  document.addEventListener('change', (event) => void handleSettingControl(event));
  document.addEventListener('pointerdown', (event) => {
    const target = event.target as HTMLElement;
    if (event.button !== 0 || !isDesktop()) return;
    if (target.closest('#drag-region') || target.closest('.launcher-brand')) {
      invokeCommand('window_action', { action: 'drag' }).catch(() => {});
    }
  });
}
