// The instance dialogs shared by the instances page, the settings page and the instance picker:
// the create chooser, the instance form and the remove dialog.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { playDismissAnimation } from '../controls/motion';
import { showNotice } from '../controls/notices';
import { closeModal, openModal } from '../controls/surface';
import { shellContext } from './context';
import { runtimeOf } from '../state/defaults';
import { runtimeAvailable, runtimeLabel } from '../state/launch';
import type { Profile, Settings } from '../state/types';
import { applyInstance, availabilityLine, defaultRuntime, MAX_INSTANCES, NAME_LIMIT, nameProblem, runtimeInfo } from './instance-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

export function actionButton(label: string, action: string, iconName = '', classes = ''): TemplateResult {
  return html`<button class="button ${classes}" data-action=${action}>${iconName ? icon(iconName) : ''}<span>${label}</span></button>`;
}

export function openCreateInstanceChooser(runtime?: string): void {
  const { model } = shellContext;
  const choice = (action: string, title: string, text: string, iconName: string) => html`<button class="create-choice" data-action=${action}>
    ${icon(iconName)}<strong>${title}</strong><small>${text}</small></button>`;
  const dialog = openModal('Create instance', html`<div class="instance-create-choices">
      ${choice('create-custom', 'Custom instance', 'Choose a Minecraft version and runtime.', 'cube')}
      ${choice('create-modpack', 'Modpack', 'Find a pack on Modrinth.', 'download')}
      ${choice('import-instance', 'Import', 'Use a modpack file or another launcher.', 'folder')}
    </div>`, actionButton('Cancel', 'dismiss'), {
    onAction: (action) => {
      if (action === 'create-custom') openInstanceEditor(undefined, undefined, runtime);
      else if (action === 'create-modpack') {
        void model.saveSettings((s) => (s.catalogTarget = 'new'), false).then((saved) => {
          if (!saved) return;
          void closeModal(false);
          shellContext.navigateTo('mods');
        });
      } else shellContext.runAction(action);
    },
  });
  dialog?.classList.add('instance-create-dialog');
}

const RUNTIME_GROUPS: [string, string[]][] = [
  ['With Velmora', ['fabric', 'native']],
  ['Standalone · without Velmora', ['fabric-standalone', 'forge', 'neoforge', 'vanilla']],
];

export function openInstanceEditor(id?: string, version?: string, runtime?: string): void {
  const { model } = shellContext;
  const state = model.appState;
  const existing = id ? state.settings.profiles.find((p) => p.id === id) : undefined;
  if (!existing) {
    if (state.settings.profiles.length >= MAX_INSTANCES) return showNotice('Up to 12 instances are supported.');
    if (state.versions.length === 0) return showNotice('No Minecraft versions are available.');
  }
  const entryFor = (v: string) => model.appState.versions.find((e) => e.version === v);
  const firstEntry = (version && entryFor(version)) || state.versions[0]!;
  const draft: Profile = existing
    ? { ...existing }
    : { id: crypto.randomUUID(), name: '', version: firstEntry?.version ?? '', memory: 5, runtime: defaultRuntime(firstEntry, runtime) };
  let checking = false;
  let refreshError = '';
  let saving = false;
  const editing = Boolean(existing);
  const body = html`<form id="profile-form" class="profile-form" novalidate>
    <label><span>Name</span><input id="profile-name" maxlength=${NAME_LIMIT} required autocomplete="off" .value=${draft.name} /></label>
    <label><span>Runtime</span><select id="profile-runtime" ?disabled=${editing}>
      ${RUNTIME_GROUPS.map(([label, runtimes]) => html`<optgroup label=${label}>${runtimes.map((r) => html`
        <option value=${r} ?selected=${r === runtimeOf(draft)}>${runtimeLabel(r)}</option>`)}</optgroup>`)}
    </select><small class="runtime-info"></small></label>
    <label><span>Minecraft version</span>${editing
      ? html`<input id="profile-version" readonly .value=${draft.version} />`
      : html`<select id="profile-version">${state.versions.map((v) => html`<option value=${v.version} ?selected=${v.version === draft.version}>${v.version}</option>`)}</select>`}</label>
    <label><span>Memory</span><select id="profile-memory">${Array.from({ length: 15 }, (_, i) => i + 2).map((gb) => html`
      <option value=${gb} ?selected=${gb === draft.memory}>${gb} GB</option>`)}</select></label>
    <p class="profile-availability" role="status"></p>
    <p class="muted">${editing ? 'Create a new instance to use another version or runtime.' : 'Each instance has a fixed version and a separate game folder.'}</p>
    <p class="form-error" role="alert"></p>
  </form>`;
  const footer = html`${editing ? '' : actionButton('Import...', 'import-instance', 'folder')}
    ${actionButton('Cancel', 'dismiss')}<button class="button primary" type="submit" form="profile-form" data-test="profile-save">Save</button>`;
  const dialog = openModal(editing ? 'Edit instance' : 'New instance', body, footer, {
    onAction: (action) => shellContext.runAction(action),
  });
  if (!dialog) return;
  const form = dialog.querySelector<HTMLFormElement>('#profile-form')!;
  const name = form.querySelector<HTMLInputElement>('#profile-name')!;
  const runtimeSelect = form.querySelector<HTMLSelectElement>('#profile-runtime')!;
  const versionControl = form.querySelector<HTMLSelectElement | HTMLInputElement>('#profile-version')!;
  const memory = form.querySelector<HTMLSelectElement>('#profile-memory')!;
  const availability = form.querySelector<HTMLElement>('.profile-availability')!;
  const error = form.querySelector<HTMLElement>('.form-error')!;
  const save = dialog.querySelector<HTMLButtonElement>('[data-test="profile-save"]')!;
  const live = () => {
    error.textContent = '';
    const chosen = runtimeSelect.value;
    if (!editing && versionControl instanceof HTMLSelectElement) {
      for (const option of versionControl.options) option.disabled = !runtimeAvailable(entryFor(option.value), chosen);
      if (versionControl.selectedOptions[0]?.disabled) {
        const first = [...versionControl.options].find((o) => !o.disabled);
        if (first) versionControl.value = first.value;
      }
    }
    const entry = entryFor(versionControl.value);
    form.querySelector('.runtime-info')!.textContent = runtimeInfo(chosen);
    name.placeholder = `${runtimeLabel(chosen)} ${versionControl.value}`;
    availability.textContent = checking ? 'Checking loader availability…' : refreshError || availabilityLine(entry, chosen);
    save.disabled = saving || (!editing && !runtimeAvailable(entry, chosen));
  };
  runtimeSelect.addEventListener('change', live);
  versionControl.addEventListener('change', live);
  live();
  if (!editing && isDesktop()) {
    checking = true;
    live();
    void model.refreshRuntimeAvailability().then((failure) => {
      checking = false;
      refreshError = failure;
      shellContext.updateLaunchBar();
      if (form.isConnected) live();
    });
  }
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (saving) return;
    const chosen = runtimeSelect.value;
    if (!editing && !runtimeAvailable(entryFor(versionControl.value), chosen)) {
      error.textContent = 'This runtime is not available for the selected version.';
      return;
    }
    const problem = nameProblem(name.value, draft.id, model.appState.settings.profiles);
    if (problem) {
      error.textContent = problem;
      return;
    }
    const profile: Profile = { ...draft, name: name.value.trim(), version: versionControl.value, memory: Number(memory.value), runtime: chosen };
    saving = true;
    live();
    void model.saveSettings((s) => {
      const next = applyInstance(s.profiles, s.activeProfile, profile);
      s.profiles = next.profiles;
      s.activeProfile = next.activeProfile;
    }, false).then((saved) => {
      saving = false;
      if (!saved) {
        if (form.isConnected) live();
        return;
      }
      if (form.isConnected) {
        void closeModal(false);
        shellContext.renderShell();
      } else if (document.querySelector('#modal-root .modal')) {
        shellContext.updateLaunchBar();
      } else {
        shellContext.renderPageBody();
      }
      showNotice('Instance saved.');
    });
  });
  name.focus();
}

// Its own dialog: the removal must not be cancelled by the sign-in cancellations of a modal close.
export function openRemoveInstanceDialog(settings: Settings, profile: Profile, removed: (settings: Settings) => void): void {
  const root = document.getElementById('modal-root');
  if (!root) return;
  const focusBack = document.activeElement as HTMLElement | null;
  let removing = false;
  const holder = document.createElement('div');
  render(html`<div class="modal-backdrop instance-remove-backdrop">
    <section class="modal instance-remove-dialog" role="dialog" aria-modal="true" aria-labelledby="remove-title">
      <header><h2 id="remove-title">Remove <span translate="no">${profile.name}</span>?</h2></header>
      <div class="modal-content"><p>This permanently deletes this instance and all its worlds, mods, screenshots and settings. Shared game downloads and other instances are kept.</p>
        <p class="remove-status" role="status"></p></div>
      <footer><button class="button" data-remove="cancel">Cancel</button>
        <button class="button primary" data-remove="confirm" data-test="remove-confirm">Delete instance and files</button></footer>
    </section></div>`, holder);
  const backdrop = holder.firstElementChild as HTMLElement;
  root.append(backdrop);
  const buttons = [...backdrop.querySelectorAll<HTMLButtonElement>('button')];
  const status = backdrop.querySelector<HTMLElement>('.remove-status')!;
  const close = () => {
    removeEventListener('keydown', keys, true);
    playDismissAnimation(backdrop);
    if (focusBack?.isConnected) focusBack.focus();
  };
  const keys = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && !removing) {
      event.preventDefault();
      close();
    } else if (event.key === 'Tab') {
      const enabled = buttons.filter((b) => !b.disabled);
      if (enabled.length === 0) return;
      event.preventDefault();
      const at = enabled.indexOf(document.activeElement as HTMLButtonElement);
      enabled[(at + (event.shiftKey ? -1 : 1) + enabled.length) % enabled.length]!.focus();
    }
  };
  addEventListener('keydown', keys, true);
  backdrop.addEventListener('click', (event) => {
    if (removing) return;
    const target = event.target as HTMLElement;
    if (target === backdrop || target.closest('[data-remove="cancel"]')) return close();
    if (!target.closest('[data-remove="confirm"]')) return;
    if (!isDesktop()) {
      close();
      removed({ ...settings, profiles: settings.profiles.filter((p) => p.id !== profile.id) });
      return;
    }
    removing = true;
    for (const b of buttons) b.disabled = true;
    status.textContent = '';
    invokeCommand<Settings>('remove_instance', { instanceId: profile.id }).then((answer) => {
      removing = false;
      close();
      removed(answer);
      showNotice('Instance and its game files deleted.');
    }, (failure) => {
      removing = false;
      status.textContent = String(failure);
      for (const b of buttons) b.disabled = false;
    });
  });
  buttons[0]!.focus();
}
