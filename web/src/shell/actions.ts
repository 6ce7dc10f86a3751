// What the window's buttons do: page links, the actions of the title bar and launch bar, and
// the setting controls of the page frames.
import { html } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { copyReferralCode, openReferralDialog } from '../community/referral';
import { pixelIcon } from '../controls/icons';
import { showNotice } from '../controls/notices';
import { closeModal, openModal } from '../controls/surface';
import type { LauncherModel } from '../state/app-state';
import type { Settings } from '../state/types';
import { MAKER_WEBSITE, navigateTo, redrawLaunchBar, renderShell, shell } from './shell';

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

// Commands of title-bar features whose pages come later: their answer or failure is all that shows.
const FEATURE_COMMANDS: Record<string, string> = {
  arcade: 'arcade_session', 'check-updates': 'check_updates', 'show-inbox': 'launcher_inbox', account: 'list_accounts',
};

async function launch(): Promise<void> {
  if (!isDesktop()) {
    showNotice('Open the desktop launcher to play.');
    return;
  }
  const settings = model.appState.settings;
  const profile = settings.profiles.find((p) => p.id === settings.activeProfile);
  if (!profile || model.launchActive) return;
  model.launchCallPending = true;
  model.launchActive = true;
  model.launchTarget = { ...profile };
  model.currentProgress = null;
  redrawLaunchBar();
  try {
    await invokeCommand('launch_instance', { instanceId: profile.id, localTest: false });
  } catch (error) {
    showNotice(String(error));
  } finally {
    model.launchCallPending = false;
    model.adoptLaunching(null);
    redrawLaunchBar();
    model.refreshState().then(() => renderShell(), () => {});
  }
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
      else open(MAKER_WEBSITE, '_blank', 'noopener');
      return;
    case 'launch':
      void launch();
      return;
    case 'locker':
      navigateTo('locker');
      return;
    case 'show-versions':
      navigateTo('versions');
      return;
    case 'tip-home':
      navigateTo('home');
      return;
    case 'tip-appearance':
    case 'tip-audio':
      navigateTo('settings');
      return;
    case 'game-logs':
      if (shell.currentPage !== 'logs') navigateTo('logs', false);
      return;
    case 'tips':
      openModal('Launcher tips', renderTips(), html`<button class="button primary" data-action="dismiss">Close</button>`, {
        onAction: (next) => {
          void closeModal(false);
          runAction(next);
        },
      });
      if (!model.appState.settings.tipsSeen) void model.saveSettings((s) => (s.tipsSeen = true), false);
      return;
    case 'referral': {
      const account = model.appState.account;
      if (account) openReferralDialog(account, () => model.appState.account, () => {});
      return;
    }
    case 'referral-copy':
      void copyReferralCode(model.appState.account, (text) => showNotice(text));
      return;
    case 'open-data-folder':
      if (!desktop) showNotice('Available in the desktop launcher.');
      else invokeCommand('open_data_folder', { instanceId: null }).catch((e) => showNotice(String(e)));
      return;
  }
  const command = FEATURE_COMMANDS[action];
  if (command) {
    if (!desktop) {
      showNotice('Available in the desktop launcher.');
      return;
    }
    invokeCommand(command).catch((e) => showNotice(String(e)));
  }
  void button;
}

export function installActions(m: LauncherModel): void {
  model = m;
  document.addEventListener('click', (event) => {
    const target = event.target as HTMLElement;
    if (target.closest('.modal-backdrop')) return;
    const page = target.closest<HTMLElement>('[data-page]');
    if (page && page.classList.contains('nav-button')) {
      navigateTo(page.dataset.page!);
      return;
    }
    const button = target.closest<HTMLElement>('[data-action]');
    if (button && !(button as HTMLButtonElement).disabled) runAction(button.dataset.action!, button);
  });
  document.addEventListener('change', (event) => {
    const control = event.target as HTMLSelectElement;
    const key = control.dataset?.setting as keyof Settings | undefined;
    if (!key) return;
    const value = control.value;
    void model.saveSettings((s) => ((s as unknown as Record<string, unknown>)[key] = value)).then((saved) => {
      if (!saved) control.value = String(model.appState.settings[key]);
    });
  });
  document.addEventListener('pointerdown', (event) => {
    const target = event.target as HTMLElement;
    if (event.button !== 0 || !isDesktop()) return;
    if (target.closest('#drag-region') || target.closest('.launcher-brand')) {
      invokeCommand('window_action', { action: 'drag' }).catch(() => {});
    }
  });
}
