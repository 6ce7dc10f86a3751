// The launch bar: the launch button with its progress, the instance button and the status text.
// The button is updated in place while a launch shows, so its progress bar never jumps.
import { html, nothing, render, type TemplateResult } from 'lit-html';
import { styleMap } from 'lit-html/directives/style-map.js';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { pixelIcon } from '../controls/icons';
import type { LauncherModel } from '../state/app-state';
import { activeProfile, describeLaunch, instanceReady, launchButtonDisabled, launchStatusText, type LaunchView } from '../state/launch';
import type { Profile } from '../state/types';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

// The instance the bar shows: the launch target while a launch shows, else the active one.
export function shownInstance(model: LauncherModel): Profile | undefined {
  return (model.launchActive && model.launchTarget) || activeProfile(model.appState);
}

export function launchViewOf(model: LauncherModel, profile: Profile): LaunchView {
  return describeLaunch({
    profile, signedIn: model.appState.account !== null, launchActive: model.launchActive,
    launchTarget: model.launchTarget, currentProgress: model.currentProgress, running: model.runningInstanceIds(),
  });
}

export function launchGroup(model: LauncherModel, profile: Profile | undefined): TemplateResult {
  if (!profile) return html``;
  const view = launchViewOf(model, profile);
  const state = model.appState;
  const disabled = launchButtonDisabled(profile, instanceReady(profile, state.versions), model.launchActive,
    model.runningInstanceIds(), state.settings.allowMultipleInstances);
  const width = `${view.ratio ?? 30}%`;
  return html`<div class="launch-group ${view.starting ? 'is-launching' : ''} ${view.running ? 'is-running' : ''}" data-instance=${profile.id}>
    <button class="button launch" data-action="launch" ?disabled=${disabled} aria-busy=${view.starting ? 'true' : 'false'} data-test="launch">
      <span class="launch-symbol">${view.starting ? html`<span class="launch-status-mark"></span>` : icon(view.running ? 'check' : 'play')}</span>
      <span class="launch-copy"><strong>${view.title}</strong>
        <span class="launch-status-detail"><small title=${view.detail} translate=${view.signedIn && !view.starting ? 'no' : 'yes'}>${view.detail}</small>${
          view.starting ? html`<span class="launch-percentage">${view.ratio === null ? '' : `${view.ratio}%`}</span>` : ''}</span></span>
      ${view.starting
        ? html`<span class="launch-progress ${view.ratio === null ? 'indeterminate' : ''}" role="progressbar" aria-label=${view.detail}
            aria-valuemin="0" aria-valuemax="100" aria-valuenow=${view.ratio ?? nothing}><i style=${styleMap({ width })}></i></span>`
        : ''}
    </button>
    ${view.starting ? '' : html`<button class="button square profile-select" data-action="select-profile" aria-label="Select instance"
      title="Select instance" ?disabled=${model.launchActive}>${icon('swap')}</button>`}
  </div>`;
}

export function statusText(model: LauncherModel, page: string): string {
  const state = model.appState;
  return launchStatusText(page, model.runningInstanceIds().length, instanceReady(activeProfile(state), state.versions));
}

export function launchBar(model: LauncherModel, page: string): TemplateResult {
  return html`<footer class="launchbar">${launchGroup(model, shownInstance(model))}
    <span class="launch-instance" data-test="launch-status">${statusText(model, page)}</span></footer>`;
}

export function updateLaunchBar(model: LauncherModel, page: string): void {
  // Called after every state poll: only what changed is written, as every write draws the window again.
  const logs = document.querySelector<HTMLElement>('[data-action="game-logs"]');
  const noGame = model.runningInstanceIds().length === 0;
  if (logs && logs.hidden !== noGame) logs.hidden = noGame;
  const group = document.querySelector<HTMLElement>('footer.launchbar .launch-group');
  const status = document.querySelector<HTMLElement>('footer.launchbar .launch-instance');
  const text = statusText(model, page);
  if (status && status.textContent !== text) status.textContent = text;
  const profile = shownInstance(model);
  if (!group || !profile) return;
  if (model.launchActive && group.classList.contains('is-launching') && group.dataset.instance === profile.id) {
    const view = launchViewOf(model, profile);
    group.querySelector('.launch-copy strong')!.textContent = view.title;
    const small = group.querySelector<HTMLElement>('.launch-status-detail small')!;
    small.textContent = view.detail;
    small.title = view.detail;
    const bar = group.querySelector<HTMLElement>('.launch-progress');
    if (bar) {
      bar.classList.toggle('indeterminate', view.ratio === null);
      bar.setAttribute('aria-label', view.detail);
      if (view.ratio === null) bar.removeAttribute('aria-valuenow');
      else bar.setAttribute('aria-valuenow', String(view.ratio));
      bar.querySelector<HTMLElement>('i')!.style.width = `${view.ratio ?? 30}%`;
    }
    const percent = group.querySelector('.launch-percentage');
    if (percent) percent.textContent = view.ratio === null ? '' : `${view.ratio}%`;
    return;
  }
  const holder = document.createElement('div');
  render(launchGroup(model, profile), holder);
  const fresh = holder.querySelector('.launch-group');
  if (fresh && fresh.outerHTML !== group.outerHTML) group.replaceWith(fresh);
}
