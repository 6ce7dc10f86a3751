// Installing from the catalogue into a new instance: the core plans a suitable instance for the
// release, the user names it and chooses its memory, the instance is saved and made active, and
// then the release is installed into it.
import { html } from 'lit-html';
import { invokeCommand, isDesktop } from '../bridge';
import { showNotice } from '../controls/notices';
import { closeModal, openModal } from '../controls/surface';
import { syncCustomSelects } from '../controls/select';
import { shellContext } from './context';
import { runtimeLabel } from '../state/launch';
import type { Profile } from '../state/types';
import type { CreateRequest } from './catalog';
import { MAX_INSTANCES, uniqueInstanceName } from './catalog-rules';
import { actionButton } from './instance-form';
import { nameProblem, NAME_LIMIT } from './instance-rules';

export const INSTALL_FAILED_NOTICE_MS = 20_000;

interface Plan {
  profile: { name: string; version: string; runtime: string; memory: number };
  versionNumber: string;
  id: string;
}

export async function createInstanceFromCatalogue(request: CreateRequest, renderGeneration: () => number): Promise<void> {
  const { model } = shellContext;
  if (model.appState.settings.profiles.length >= MAX_INSTANCES) return showNotice('Up to 12 instances are supported.');
  if (!isDesktop()) return showNotice('Content management is available in the desktop launcher.');
  const generation = renderGeneration();
  await model.refreshRuntimeAvailability();
  const plan = await invokeCommand<Plan>('modrinth_new_instance_plan', { ...request });
  if (renderGeneration() !== generation || shellContext.currentPage() !== 'mods') return;
  const name = uniqueInstanceName(plan.profile.name, model.appState.settings.profiles);
  const body = html`<form id="catalog-create-form" class="profile-form" novalidate>
    <label><span>Name</span><input id="catalog-create-name" maxlength=${NAME_LIMIT} required autocomplete="off" .value=${name} /></label>
    <p translate="no">${runtimeLabel(plan.profile.runtime)} · Minecraft ${plan.profile.version}</p>
    <p class="muted" translate="no">${plan.versionNumber}</p>
    <label><span>Memory</span><select id="catalog-create-memory">${Array.from({ length: 15 }, (_, i) => i + 2).map((gb) => html`
      <option value=${gb} ?selected=${gb === plan.profile.memory}>${gb} GB</option>`)}</select></label>
    <p class="form-error" id="catalog-create-error" role="status"></p>
  </form>`;
  const footer = html`${actionButton('Cancel', 'dismiss')}
    <button class="button primary" type="submit" form="catalog-create-form" data-test="catalog-create-submit">Create and install</button>`;
  const dialog = openModal('Install in a new instance', body, footer);
  if (!dialog) return;
  const form = dialog.querySelector<HTMLFormElement>('#catalog-create-form')!;
  const nameField = form.querySelector<HTMLInputElement>('#catalog-create-name')!;
  const memory = form.querySelector<HTMLSelectElement>('#catalog-create-memory')!;
  const status = form.querySelector<HTMLElement>('#catalog-create-error')!;
  const submit = dialog.querySelector<HTMLButtonElement>('[data-test="catalog-create-submit"]')!;
  syncCustomSelects();
  nameField.focus();
  let busy = false;
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (busy) return;
    const chosen = nameField.value.trim();
    if (nameProblem(chosen, '', model.appState.settings.profiles)) {
      status.textContent = 'Enter a unique instance name.';
      return;
    }
    busy = true;
    submit.disabled = true;
    status.textContent = 'Creating instance…';
    const profile: Profile = { id: crypto.randomUUID(), name: chosen, version: plan.profile.version, memory: Number(memory.value), runtime: plan.profile.runtime };
    void (async () => {
      const saved = await model.saveSettings((s) => {
        s.profiles.push(profile);
        s.activeProfile = profile.id;
      }, false);
      if (!saved) {
        status.textContent = 'The instance could not be saved.';
        busy = false;
        submit.disabled = false;
        return;
      }
      shellContext.updateLaunchBar();
      status.textContent = 'Installing content…';
      try {
        await invokeCommand('modrinth_install', { instanceId: profile.id, projectId: request.projectId, versionId: plan.id });
        showNotice(`Installed in ${profile.name}.`);
      } catch (error) {
        showNotice(`Instance ${profile.name} was created, but installation failed: ${String(error)}`, INSTALL_FAILED_NOTICE_MS);
      }
      if (dialog.isConnected && !dialog.closest<HTMLElement>('.modal-backdrop')?.inert) await closeModal(false);
      shellContext.renderPageBody();
    })();
  });
}
