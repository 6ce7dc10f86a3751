// The Mods page body and the "Mods & more" dialog of one instance, both the content catalogue.
import { html, type TemplateResult } from 'lit-html';
import { registerSurface, type Release } from '../controls/surface';
import { playDismissAnimation } from '../controls/motion';
import { showNotice } from '../controls/notices';
import { shellContext } from './context';
import type { Profile } from '../state/types';
import { contentCatalog } from './catalog';
import { createInstanceFromCatalogue } from './catalog-create';
import { catalogTargetProfile } from './catalog-rules';

let teardown: (() => void) | null = null;

export function renderCatalogHost(): TemplateResult {
  return html`<div class="catalog-host" id="catalog-host"></div>`;
}

function emptyState(host: HTMLElement): void {
  const holder = document.createElement('div');
  holder.className = 'catalog-empty';
  const title = document.createElement('strong');
  title.textContent = 'Create an instance first';
  const text = document.createElement('p');
  text.className = 'muted';
  text.textContent = 'Choose a Minecraft version in Instances to install content.';
  holder.append(title, text);
  host.replaceChildren(holder);
}

export function mountCatalogPage(host: HTMLElement, renderGeneration: () => number): void {
  unmountCatalogPage();
  const { model } = shellContext;
  const settings = model.appState.settings;
  if (!settings.profiles.length) return emptyState(host);
  teardown = contentCatalog({
    host,
    profiles: settings.profiles,
    target: catalogTargetProfile(settings.profiles, settings.catalogTarget),
    versions: model.appState.versions.map((v) => v.version),
    notice: showNotice,
    select: (id) => model.saveSettings((s) => (s.catalogTarget = id), false),
    create: (request) => createInstanceFromCatalogue(request, renderGeneration),
  });
}

export function unmountCatalogPage(): void {
  teardown?.();
  teardown = null;
}

// The content manager of one instance as a modal surface of its own.
export function openContentDialog(profile: Profile): void {
  const focused = document.activeElement as HTMLElement | null;
  const backdrop = document.createElement('div');
  backdrop.className = 'modal-backdrop catalog-backdrop';
  const host = document.createElement('section');
  host.className = 'modal catalog-modal';
  host.setAttribute('role', 'dialog');
  host.setAttribute('aria-modal', 'true');
  host.setAttribute('aria-label', profile.name);
  backdrop.append(host);
  (document.getElementById('modal-root') ?? document.body).append(backdrop);
  let release: Release | null = null;
  let stop: () => void = () => {};
  const close = (): boolean => {
    if (host.querySelector('#close-content[disabled]')) return false;
    stop();
    release?.();
    playDismissAnimation(backdrop);
    if (focused?.isConnected) focused.focus();
    return true;
  };
  release = registerSurface(backdrop, close);
  if (!release.opened) return;
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop) close();
  });
  stop = contentCatalog({ host, profiles: shellContext.model.appState.settings.profiles, target: profile, notice: showNotice, close });
}
