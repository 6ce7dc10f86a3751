// The instances page: versions with their artwork (Easy) or a flat sortable list (Expert), the
// instance tiles and their options menu. Everything it changes goes through the settings save
// or the instance removal.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { motionAllowed, standardEasing } from '../controls/motion';
import { showNotice } from '../controls/notices';
import { syncCustomSelects } from '../controls/select';
import { openAnchoredPopover, type PopoverHandle } from '../controls/surface';
import { shellContext } from './context';
import { runtimeLabel } from '../state/launch';
import type { Profile, Settings } from '../state/types';
import {
  expertMatches, groupVersions, includesVelmora, passesRuntimeFilter, readInstanceView, removeAllowed, runtimeForFilter,
  selectedVersionFor, sortProfiles, VERSION_ART, VIEW_KEY, versionGroup,
} from './instance-rules';
import { openContentDialog } from './catalog-page';
import { openExport } from './import-open';
import { openCreateInstanceChooser, openInstanceEditor, openRemoveInstanceDialog } from './instance-form';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

const RUNTIME_TABS: [string, string][] = [
  ['all', 'All'], ['velmora', 'Velmora'], ['fabric-standalone', 'Fabric'], ['forge', 'Forge'], ['neoforge', 'NeoForge'], ['vanilla', 'Vanilla'],
];
const SORT_OPTIONS: [string, string][] = [
  ['played', 'Last played'], ['name', 'Name · A–Z'], ['name-desc', 'Name · Z–A'], ['version', 'Newest Minecraft version'],
];

function storedView() {
  try {
    return readInstanceView(localStorage.getItem(VIEW_KEY));
  } catch {
    return readInstanceView(null);
  }
}

// View state for the life of the page script.
const view = { ...storedView(), selected: '', search: '', filter: 'all' };

function storeView(): void {
  try {
    localStorage.setItem(VIEW_KEY, JSON.stringify({ mode: view.mode, sort: view.sort }));
  } catch {
    // A view that cannot be stored is simply not remembered.
  }
}

let host: HTMLElement | null = null;
let drawn: { settings: Settings | null; running: string } = { settings: null, running: '' };
let menu: { handle: PopoverHandle; element: HTMLElement; button: HTMLElement; id: string } | null = null;
let cleanups: (() => void)[] = [];

function runningIds(): string[] {
  const { model } = shellContext;
  const ids = [...model.runningInstanceIds()];
  if (model.launchActive && model.launchTarget && !ids.includes(model.launchTarget.id)) ids.push(model.launchTarget.id);
  return ids;
}

export function renderVersionsHost(): TemplateResult {
  return html`<section class="versions-layout" id="versions-host" data-test="versions-page"></section>`;
}

function instanceTile(profile: Profile, activeId: string, running: string[]): TemplateResult {
  return html`<article class="instance-tile ${profile.id === activeId ? 'selected' : ''}" data-instance-tile=${profile.id}>
    <button class="instance-pick" data-instance-select=${profile.id} title=${`Select ${profile.name}`}>
      ${icon(includesVelmora(profile) ? 'velmora' : 'cube')}
      <span><strong translate="no">${profile.name}</strong><small>${profile.version} · ${runtimeLabel(profile.runtime)}</small></span>
    </button>
    ${running.includes(profile.id)
      ? html`<span class="instance-running">Running</span>`
      : html`<button class="button square" data-instance-launch=${profile.id} aria-label=${`Launch ${profile.name}`} title=${`Launch ${profile.name}`}>${icon('play')}</button>`}
    <button class="button square" data-instance-menu=${profile.id} aria-label=${`Options for ${profile.name}`} title="Instance options">${icon('menu')}</button>
  </article>`;
}

const importTile = () => html`<button class="instance-import-drop" data-import-instance aria-label="Import instance or drop a modpack">
  <strong>Import a modpack</strong><small>Drop .mrpack or .zip here</small></button>`;

function pageTemplate(settings: Settings, running: string[]): TemplateResult {
  const { versions } = shellContext.model.appState;
  const active = settings.profiles.find((p) => p.id === settings.activeProfile);
  view.selected = selectedVersionFor(view.selected, versions, active?.version);
  const groups = groupVersions(versions);
  const selectedGroup = versionGroup(view.selected);
  const easy = view.mode === 'easy';
  const visibleGroups = groups.filter(([group, list]) => !view.search || `Minecraft ${group} ${VERSION_ART[group] ?? 'Minecraft Java'} ${list.join(' ')}`.toLowerCase().includes(view.search));
  const mine = sortProfiles(settings.profiles.filter((p) => p.version === view.selected && passesRuntimeFilter(p, view.filter)), view.sort);
  const shown = mine.find((p) => p.id === settings.activeProfile) ?? mine[0];
  const expert = sortProfiles(settings.profiles.filter((p) => passesRuntimeFilter(p, view.filter) && expertMatches(p, view.search)), view.sort);
  const art = VERSION_ART[selectedGroup];
  const pressed = (on: boolean) => (on ? 'true' : 'false');
  return html`
    <div class="versions-toolbar">
      <div class="view-tabs" role="group" aria-label="Instance view">
        <button class="button small ${easy ? 'primary' : ''}" data-instance-mode="easy" aria-pressed=${pressed(easy)}>Easy</button>
        <button class="button small ${easy ? '' : 'primary'}" data-instance-mode="expert" aria-pressed=${pressed(!easy)}>Expert</button>
      </div>
      <input class="version-search" id="version-filter" type="search" .value=${view.search}
        placeholder=${easy ? 'Search Minecraft versions…' : 'Search instances…'} aria-label=${easy ? 'Search versions' : 'Search instances'} />
      <label class="instance-sort" ?hidden=${easy}><select id="instance-sort" aria-label="Sort instances">
        ${SORT_OPTIONS.map(([value, text]) => html`<option value=${value} ?selected=${value === view.sort}>${text}</option>`)}</select></label>
      <button class="button" data-import-instance>${icon('folder')}<span>Import</span></button>
      <button class="button primary" id="new-version-instance" data-test="create-instance">${icon('plus')}<span>Create instance</span></button>
    </div>
    <div class="versions-browser" ?hidden=${!easy}>
      ${visibleGroups.map(([group, list]) => html`<article class="version-tile ${group === selectedGroup ? 'selected' : ''}" data-version-group=${group}>
        <button class="version-cover" data-version-select=${list[0]!} aria-label=${`Minecraft ${group}${VERSION_ART[group] ? `: ${VERSION_ART[group]}` : ''}`}>
          ${VERSION_ART[group] ? html`<img src=${`/assets/versions/${group}.png`} alt="" loading="lazy" />` : ''}
          <strong>${group}</strong><small>${VERSION_ART[group] ?? 'Minecraft Java'}</small></button>
        <div class="patch-strip">
          <button class="button square patch-arrow" data-patch-step="-1" aria-label="Previous Minecraft versions">${icon('previous')}</button>
          <div class="patch-list">${list.map((v) => html`<button class="button small ${v === view.selected ? 'primary' : ''}" data-version-select=${v}
            aria-pressed=${pressed(v === view.selected)} aria-label=${`Minecraft ${v}`}>${v}</button>`)}</div>
          <button class="button square patch-arrow" data-patch-step="1" aria-label="Next Minecraft versions">${icon('arrow')}</button>
        </div>
      </article>`)}
      <p class="muted" ?hidden=${visibleGroups.length > 0}>No versions match your search.</p>
      <div class="runtime-tabs" role="group" aria-label="Filter instances by runtime">
        ${RUNTIME_TABS.map(([value, text]) => html`<button class="button small ${view.filter === value ? 'primary' : ''}" data-runtime-filter=${value}
          aria-pressed=${pressed(view.filter === value)}>${value === 'velmora' ? icon('velmora') : ''}<span>${text}</span></button>`)}
      </div>
    </div>
    <aside class="version-detail" ?hidden=${!easy}>
      <header class="version-heading">${art ? html`<img src=${`/assets/versions/${selectedGroup}.png`} alt="" />` : ''}
        <small>MINECRAFT JAVA</small><strong>${view.selected}</strong>
        ${shown && includesVelmora(shown) ? html`<span class="badge">${icon('velmora')}Velmora</span>` : ''}</header>
      <div class="version-instances-title"><h2>Your instances</h2><button class="button small" id="create-for-version">New</button></div>
      <div id="version-instances">${mine.length
        ? mine.map((p) => instanceTile(p, settings.activeProfile, running))
        : html`<p class="muted">No instances for this version and runtime yet.</p>`}${importTile()}</div>
    </aside>
    <div class="expert-instances" id="expert-instance-list" ?hidden=${easy}>${expert.length
      ? expert.map((p) => instanceTile(p, settings.activeProfile, running))
      : html`<p class="muted">No instances match your search.</p>`}${importTile()}</div>`;
}

function slideIn(element: Element | null): void {
  if (!element || !motionAllowed()) return;
  element.getAnimations().forEach((a) => a.cancel());
  element.animate([{ opacity: 0.35, transform: 'translateX(12px)' }, { opacity: 1, transform: 'none' }], { duration: 220, easing: standardEasing });
}

function updateArrows(): void {
  host?.querySelectorAll<HTMLElement>('.patch-strip').forEach((strip) => {
    const list = strip.querySelector<HTMLElement>('.patch-list')!;
    const overflow = list.scrollWidth - list.clientWidth > 2;
    strip.classList.toggle('has-overflow', overflow);
    const [prev, next] = strip.querySelectorAll<HTMLButtonElement>('.patch-arrow');
    prev!.disabled = !overflow || list.scrollLeft < 2;
    next!.disabled = !overflow || list.scrollLeft + list.clientWidth > list.scrollWidth - 2;
  });
}

function draw(): void {
  if (!host) return;
  closeMenu(true);
  const settings = shellContext.model.appState.settings;
  const running = runningIds();
  drawn = { settings, running: JSON.stringify(running) };
  host.dataset.instanceMode = view.mode;
  render(pageTemplate(settings, running), host);
  syncCustomSelects();
  requestAnimationFrame(updateArrows);
}

export function updateVersionsPage(settings: Settings, running: string[]): void {
  if (!host) return;
  if (drawn.settings === settings && drawn.running === JSON.stringify(running)) return;
  draw();
}

function select(id: string): void {
  void shellContext.model.saveSettings((s) => (s.activeProfile = id), false).then((saved) => {
    if (!saved) return;
    draw();
    shellContext.updateLaunchBar();
  });
}

function launch(id: string): void {
  const { model } = shellContext;
  if (model.launchActive) return;
  if (model.appState.settings.activeProfile === id) return shellContext.runAction('launch');
  void model.saveSettings((s) => (s.activeProfile = id), false).then((saved) => {
    if (!saved) return;
    draw();
    shellContext.runAction('launch');
  });
}

function removed(settings: Settings): void {
  if (!isDesktop()) {
    void shellContext.model.saveSettings((s) => (s.profiles = settings.profiles));
    return;
  }
  shellContext.model.appState.settings = settings;
  shellContext.renderShell();
}

function closeMenu(immediate = false, focusButton = false): void {
  const open = menu;
  if (!open) return;
  menu = null;
  open.button.setAttribute('aria-expanded', 'false');
  open.handle.close(() => {
    open.handle();
    open.element.remove();
  }, !immediate);
  if (focusButton && open.button.isConnected) open.button.focus();
}

function openMenu(button: HTMLElement, id: string): void {
  const toggle = menu?.id === id;
  closeMenu(true);
  if (toggle) return;
  const settings = shellContext.model.appState.settings;
  const profile = settings.profiles.find((p) => p.id === id);
  if (!profile) return;
  const canRemove = removeAllowed(profile, settings.activeProfile, runningIds(), settings.profiles.length);
  const element = document.createElement('section');
  element.className = 'anchored-popover instance-action-menu';
  element.setAttribute('role', 'menu');
  element.setAttribute('aria-label', `Options for ${profile.name}`);
  const item = (action: string, text: string, iconName: string, disabled = false) => html`<button class="menu-item" role="menuitem"
    data-instance-action=${action} ?disabled=${disabled}>${icon(iconName)}<span>${text}</span></button>`;
  render(html`${item('content', 'Mods & more', 'download')}${item('edit', 'Edit instance', 'edit')}${item('folder', 'Open folder', 'folder')}
    ${item('export', 'Export modpack', 'upload')}${item('remove', 'Remove instance', 'trash', !canRemove)}`, element);
  document.body.append(element);
  button.setAttribute('aria-expanded', 'true');
  const handle = openAnchoredPopover(element, button, { width: 224, align: 'end' });
  menu = { handle, element, button, id };
  const items = () => [...element.querySelectorAll<HTMLButtonElement>('[data-instance-action]:not([disabled])')];
  items()[0]?.focus();
  element.addEventListener('keydown', (event) => {
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    const go = (index: number) => list[(index + list.length) % list.length]?.focus();
    if (event.key === 'ArrowDown') go(at + 1);
    else if (event.key === 'ArrowUp') go(at - 1);
    else if (event.key === 'Home') go(0);
    else if (event.key === 'End') go(list.length - 1);
    else if (event.key === 'Escape') closeMenu(false, true);
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  element.addEventListener('click', (event) => {
    const chosen = (event.target as HTMLElement).closest<HTMLButtonElement>('[data-instance-action]');
    if (!chosen || chosen.disabled) return;
    closeMenu(true, true);
    const action = chosen.dataset.instanceAction;
    if (action === 'edit') openInstanceEditor(id);
    else if (action === 'remove') openRemoveInstanceDialog(shellContext.model.appState.settings, profile, removed);
    else if (action === 'content') {
      if (!isDesktop()) showNotice('Content management is available in the desktop launcher.');
      else openContentDialog(profile);
    }
    else if (action === 'export') openExport(id);
    else if (action === 'folder') {
      if (!isDesktop()) showNotice('Open folders in the desktop launcher.');
      else invokeCommand('open_data_folder', { instanceId: id }).catch((e) => showNotice(String(e)));
    }
  });
}

function onClick(event: MouseEvent): void {
  const target = (event.target as HTMLElement).closest<HTMLButtonElement>('button');
  if (!target || target.disabled || !host) return;
  const data = target.dataset;
  if (data.instanceMode) {
    if (data.instanceMode === view.mode) return;
    view.mode = data.instanceMode === 'expert' ? 'expert' : 'easy';
    view.filter = 'all';
    const active = shellContext.model.appState.settings.profiles.find((p) => p.id === shellContext.model.appState.settings.activeProfile);
    if (view.mode === 'easy' && active) view.selected = active.version;
    storeView();
    draw();
    slideIn(host.querySelector(view.mode === 'easy' ? '.versions-browser' : '.expert-instances'));
  } else if (data.versionSelect !== undefined) {
    if (data.versionSelect === view.selected) return;
    view.selected = data.versionSelect;
    draw();
    slideIn(host.querySelector('.version-detail'));
  } else if (data.runtimeFilter) {
    view.filter = data.runtimeFilter;
    draw();
  } else if (data.importInstance !== undefined) {
    shellContext.runAction('import-instance');
  } else if (target.id === 'new-version-instance') {
    openCreateInstanceChooser(runtimeForFilter(view.filter));
  } else if (target.id === 'create-for-version') {
    openInstanceEditor(undefined, view.selected, runtimeForFilter(view.filter));
  } else if (data.instanceSelect) {
    select(data.instanceSelect);
  } else if (data.instanceLaunch) {
    launch(data.instanceLaunch);
  } else if (data.instanceMenu) {
    openMenu(target, data.instanceMenu);
  } else if (data.patchStep) {
    const list = target.parentElement!.querySelector<HTMLElement>('.patch-list')!;
    list.scrollBy({ left: Number(data.patchStep) * Math.max(80, list.clientWidth * 0.8), behavior: motionAllowed() ? 'smooth' : 'auto' });
  }
}

export function mountVersionsPage(element: HTMLElement): void {
  unmountVersionsPage();
  host = element;
  const on = <E extends Event>(target: EventTarget, type: string, listener: (event: E) => void, options?: AddEventListenerOptions) => {
    target.addEventListener(type, listener as EventListener, options);
    cleanups.push(() => target.removeEventListener(type, listener as EventListener, options));
  };
  on<MouseEvent>(element, 'click', onClick);
  on(element, 'input', (event) => {
    const field = event.target as HTMLInputElement;
    if (field.id !== 'version-filter') return;
    view.search = field.value.trim().toLowerCase();
    draw();
  });
  on(element, 'change', (event) => {
    const control = event.target as HTMLSelectElement;
    if (control.id !== 'instance-sort') return;
    view.sort = control.value as typeof view.sort;
    storeView();
    draw();
  });
  on<MouseEvent>(element, 'contextmenu', (event) => {
    event.preventDefault();
    const tile = (event.target as HTMLElement).closest<HTMLElement>('[data-instance-tile]');
    const button = tile?.querySelector<HTMLElement>('[data-instance-menu]');
    if (button) openMenu(button, button.dataset.instanceMenu!);
  });
  on(element, 'scroll', () => updateArrows(), { capture: true, passive: true });
  on<PointerEvent>(document, 'pointerdown', (event) => {
    const target = event.target as HTMLElement;
    if (menu && !menu.element.contains(target) && !target.closest('[data-instance-menu]')) closeMenu();
  });
  on(element.closest('#content') ?? element, 'page-resume', () => {
    host = element;
    updateVersionsPage(shellContext.model.appState.settings, runningIds());
  });
  on(window, 'resize', () => updateArrows());
  draw();
}

export function unmountVersionsPage(): void {
  closeMenu(true);
  for (const cleanup of cleanups.splice(0)) cleanup();
  host = null;
}
