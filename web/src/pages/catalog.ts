// The content catalogue: Modrinth projects for an instance (browse) and what the instance holds
// (installed), as the Mods page body or as the "Mods & more" dialog of one instance. Every answer
// is checked against its request counter, so late answers never overwrite newer ones.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { motionAllowed, standardEasing } from '../controls/motion';
import { closeOpenSelect, syncCustomSelects } from '../controls/select';
import { runtimeLabel } from '../state/launch';
import { runtimeOf } from '../state/defaults';
import type { Profile, VersionAvailability } from '../state/types';
import {
  adoptInstalled, catalogTargetProfile, type Category, categoryLabel, compactDownloads, CONTENT_TYPES, type ContentMode, type ContentType,
  contentBlockReasons, DATAPACK_NEW_REFUSAL, Debounce, ENVIRONMENTS, filterInstalled, gameVersionOptions, Generation, groupCategories,
  type Installed, loaderOptions, loadStatus, mergeHits, modrinthIconSource, NEW_TARGET, operationText, SEARCH_DELAY_MS, type SearchHit,
  type SearchPage, SORTS, updatesText, type VersionChoice,
} from './catalog-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

export const CONTENT_CHANGED_EVENT = 'instance-content-changed';

export interface CreateRequest {
  projectId: string;
  versionId?: string;
  gameVersion: string;
  loader: string;
}

export interface CatalogOptions {
  host: HTMLElement;
  profiles: Profile[];
  target: Profile;
  // The Minecraft versions known so far; the runtime list adds to them.
  versions?: string[];
  notice(text: string, duration?: number): void;
  // Page presentation.
  select?(id: string): Promise<boolean>;
  create?(request: CreateRequest): Promise<void>;
  // Dialog presentation: asks the dialog to close.
  close?(): void;
}

interface Chooser {
  choices: VersionChoice[] | null;
  chosen: string;
}

export function contentCatalog(options: CatalogOptions): () => void {
  const { host, target, notice } = options;
  const dialog = Boolean(options.close);
  const pseudo = target.id === NEW_TARGET;
  const s = {
    type: (dialog ? 'mod' : 'modpack') as ContentType,
    mode: (dialog ? 'installed' : 'browse') as ContentMode,
    query: '',
    sort: 'relevance',
    gameVersion: pseudo ? '' : target.version,
    category: '',
    loader: pseudo ? '' : 'instance',
    environment: '',
    world: '',
    hits: [] as SearchHit[],
    loaded: 0,
    total: 0,
    installed: [] as Installed[],
    installedKnown: false,
    categories: null as Category[] | null,
    categoryError: false,
    categoriesLoading: false,
    worlds: [] as { id: string; name: string }[],
    versions: options.versions ?? [],
    busy: false,
    loading: false,
    status: '',
    askRemove: '',
    choosers: new Map<string, Chooser>(),
  };
  const categoryCache = new Map<string, Category[]>();
  const loads = new Generation();
  const categoryRequests = new Generation();
  const delay = new Debounce({ set: (run, ms) => setTimeout(run, ms), clear: (h) => clearTimeout(h as number) }, SEARCH_DELAY_MS);
  const cleanups: (() => void)[] = [];
  let fade: Animation | null = null;
  let alive = true;
  // When the last keystroke in the search box happened, until its results are painted.
  let typedAt: number | null = null;

  const on = (node: EventTarget, type: string, listener: (event: Event) => void) => {
    node.addEventListener(type, listener);
    cleanups.push(() => node.removeEventListener(type, listener));
  };

  // Templates.
  const eyebrow = () => (pseudo ? 'MODRINTH · NEW INSTANCE' : `MODRINTH · ${target.version} · ${runtimeLabel(runtimeOf(target)).toUpperCase()}`);
  const option = ([value, label]: [string, string], selected: string) =>
    html`<option value=${value} ?selected=${value === selected}>${label}</option>`;

  const header = () => html`<header class="catalog-header">
    <div><small class="catalog-eyebrow" translate="no">${eyebrow()}</small>
      <h1 translate=${dialog ? 'no' : 'yes'}>${dialog ? target.name : 'Mods & packs'}</h1></div>
    ${dialog
      ? html`<button class="button square" id="close-content" aria-label="Close content manager" title="Close content manager"
          ?disabled=${s.busy}>${icon('close')}</button>`
      : html`<label class="catalog-target"><span>Install into</span><select id="catalog-instance" ?disabled=${s.busy}>
          ${option([NEW_TARGET, 'New instance'], target.id)}
          ${options.profiles.map((p) => html`<option value=${p.id} ?selected=${p.id === target.id} translate="no">${p.name} · ${p.version}</option>`)}
        </select></label>`}
  </header>`;

  const typeBar = () => html`<div class="catalog-types" role="group" aria-label="Content type">
    ${CONTENT_TYPES.map(([value, label]) => html`<button class="button small ${s.type === value ? 'primary' : ''}" data-content-type=${value}
      aria-pressed=${s.type === value ? 'true' : 'false'} ?disabled=${s.busy}>${label}</button>`)}</div>`;

  const toolbar = () => {
    const installedHidden = pseudo || s.type === 'datapack';
    return html`<div class="catalog-toolbar" ?hidden=${s.type === 'recommended'}>
      <div class="catalog-modes" role="group" aria-label="Content mode">
        <button class="button small ${s.mode === 'installed' ? 'primary' : ''}" data-content-mode="installed" ?hidden=${installedHidden}
          aria-pressed=${s.mode === 'installed' ? 'true' : 'false'} ?disabled=${s.busy}>Installed</button>
        <button class="button small ${s.mode === 'browse' ? 'primary' : ''}" data-content-mode="browse"
          aria-pressed=${s.mode === 'browse' ? 'true' : 'false'} ?disabled=${s.busy}>Browse</button>
      </div>
      <form id="content-search-form" role="search">
        <input id="content-search" type="search" placeholder="Search Modrinth…" aria-label="Search Modrinth" autocomplete="off" ?disabled=${s.busy} />
        <button class="button square" type="button" id="content-clear" aria-label="Clear search" title="Clear search" ?disabled=${s.busy}>${icon('close')}</button>
        <button class="button" type="submit" ?disabled=${s.busy}>${icon('search')}<span>Search</span></button>
      </form>
      <button class="button" id="content-updates" ?hidden=${s.mode !== 'installed'} ?disabled=${s.busy}>${icon('refresh')}<span>Check updates</span></button>
    </div>`;
  };

  const categoryField = () => {
    if (s.categoryError) return html`<option value="">Categories unavailable</option>`;
    return html`<option value="">All categories</option>${groupCategories(s.categories ?? []).map(([headerName, list]) => html`
      <optgroup label=${categoryLabel(headerName)}>${list.map((c) => option([c.name, categoryLabel(c.name)], s.category))}</optgroup>`)}`;
  };

  const filters = () => {
    const takesLoader = s.type === 'mod' || s.type === 'modpack';
    const showWorld = s.type === 'datapack' && !pseudo;
    return html`<aside class="catalog-filters" ?hidden=${s.mode !== 'browse' || s.type === 'recommended'}>
      <label><span>Sort by</span><select id="content-sort" ?disabled=${s.busy}>${SORTS.map((o) => option(o, s.sort))}</select></label>
      <label><span>Game version</span><select id="content-game" ?disabled=${s.busy}>
        ${gameVersionOptions(target, s.versions).map((o) => option(o, s.gameVersion))}</select></label>
      <label><span>Category</span><select id="content-category" ?disabled=${s.busy || s.categoriesLoading}>${categoryField()}</select></label>
      <label ?hidden=${!takesLoader}><span>Mod loader</span><select id="content-loader" ?disabled=${s.busy}>
        ${loaderOptions(target).map((o) => option(o, s.loader))}</select></label>
      <label><span>Environment</span><select id="content-environment" ?disabled=${s.busy}>${ENVIRONMENTS.map((o) => option(o, s.environment))}</select></label>
      <label ?hidden=${!showWorld}><span>Install into world</span><select id="content-world">
        ${option(['', 'Choose a world…'], s.world)}${s.worlds.map((w) => html`<option value=${w.id} ?selected=${w.id === s.world} translate="no">${w.name}</option>`)}
      </select></label>
      <p class="muted">${pseudo ? 'A separate instance is created with a compatible Minecraft version and loader.'
        : 'Installations use this instance’s Minecraft version and loader.'}</p>
    </aside>`;
  };

  const cardIcon = (url: string | null | undefined) => {
    const source = modrinthIconSource(url);
    return source
      ? html`<img class="catalog-icon" src=${source} alt="" loading="lazy" referrerpolicy="no-referrer" />`
      : html`<span class="catalog-icon">${icon('cube')}</span>`;
  };

  const installedCard = (item: Installed, reasons: { remove: string; toggle: string }) => {
    const asking = s.askRemove === item.projectId;
    const stateLine = item.protected ? 'Velmora needs this mod to start' : reasons.remove;
    const actions = asking
      ? html`<p class="catalog-question">${item.protected ? 'Remove this mod? Velmora will need it restored before launch.' : 'Remove from this instance?'}</p>
          <button class="button small" data-mod-remove-cancel ?disabled=${s.busy}>Cancel</button>
          <button class="button small primary" data-mod-remove-confirm=${item.projectId} ?disabled=${s.busy}>Remove</button>`
      : html`${item.updateAvailable && !item.protected
          ? html`<button class="button small" data-mod-update=${item.projectId} ?disabled=${s.busy}>${icon('download')}<span>Update</span></button>` : ''}
          <button class="button small" data-mod-toggle=${item.projectId} data-enabled=${String(!item.enabled)} ?disabled=${s.busy || Boolean(reasons.toggle)}
            title=${reasons.toggle || `${item.enabled ? 'Disable' : 'Enable'} ${item.title}`}>${item.enabled ? 'Disable' : 'Enable'}</button>
          <button class="button square" data-mod-remove=${item.projectId} ?disabled=${s.busy || Boolean(reasons.remove)}
            aria-label=${reasons.remove || `Remove ${item.title}`} title=${reasons.remove || `Remove ${item.title}`}>${icon('trash')}</button>`;
    return html`<article class="catalog-card" data-project=${item.projectId}>
      ${cardIcon(item.iconUrl)}
      <div class="catalog-text" translate="no">
        <strong>${item.title}</strong>
        <small>${item.versionNumber}${item.enabled ? '' : html` · <span translate="yes">Disabled</span>`}</small>
        <small class="muted">${item.filename}</small>
        ${stateLine ? html`<small class="catalog-state" translate="yes">${stateLine}</small>` : ''}
      </div>
      <div class="catalog-actions">${actions}</div>
    </article>`;
  };

  const hitCard = (hit: SearchHit) => {
    const entry = s.installed.find((i) => i.projectId === hit.projectId);
    const installed = Boolean(entry) && s.type !== 'datapack';
    const protectedEntry = Boolean(entry?.protected);
    const chooser = s.choosers.get(hit.projectId);
    const canInstall = hit.compatible && !installed && (s.type !== 'datapack' || Boolean(s.world));
    const stateText = installed && entry
      ? `${entry.versionNumber} · ${entry.protected ? 'Required by Velmora Mod' : entry.enabled ? 'Installed' : 'Installed, disabled'}`
      : '';
    let actions: TemplateResult;
    if (chooser?.choices) {
      const picked = chooser.choices.find((c) => c.id === chooser.chosen);
      const none = !chooser.choices.some((c) => c.compatible);
      actions = html`<label class="catalog-release"><span class="muted">Mod version</span><select data-mod-release=${hit.projectId} ?disabled=${s.busy || none}>
          ${chooser.choices.map((c) => html`<option value=${c.id} ?disabled=${!c.compatible} ?selected=${c.id === chooser.chosen}
            translate="no">${c.versionNumber}${c.compatible ? '' : ' (incompatible)'}</option>`)}</select></label>
        <button class="button small primary" data-mod-release-install=${hit.projectId} ?disabled=${s.busy || none || !picked?.compatible}>Install</button>`;
    } else {
      actions = html`<button class="button square" data-mod-site=${hit.projectId} aria-label="Open on Modrinth" title="Open on Modrinth"
          ?disabled=${s.busy}>${icon('arrow')}</button>
        <button class="button square" data-mod-versions=${hit.projectId} ?disabled=${s.busy || !hit.compatible || protectedEntry || Boolean(chooser)}
          aria-label=${protectedEntry ? 'Required version for Velmora Mod' : 'Choose a version'}
          title=${protectedEntry ? 'Required version for Velmora Mod' : 'Choose a version'}>${icon('chevron')}</button>
        <button class="button small ${installed ? '' : 'primary'}" data-mod-install=${hit.projectId} ?disabled=${s.busy || !canInstall}>
          ${installed ? html`${icon('check')}<span>Installed</span>` : html`<span>${s.type === 'datapack' ? 'Install in world' : 'Install'}</span>`}</button>`;
    }
    return html`<article class="catalog-card" data-project=${hit.projectId}>
      ${cardIcon(hit.iconUrl)}
      <div class="catalog-text" translate="no">
        <strong>${hit.title}</strong>
        <p>${hit.description}</p>
        <small class="muted">${hit.author} · <span translate="yes">${compactDownloads(hit.downloads)}</span></small>
        ${stateText ? html`<small class="catalog-state" translate="yes">${stateText}</small>` : ''}
        ${hit.compatible ? '' : html`<small class="catalog-reason">${hit.reason}</small>`}
      </div>
      <div class="catalog-actions">${actions}</div>
    </article>`;
  };

  const empty = (title: string, text: string) => html`<div class="catalog-empty"><strong>${title}</strong><p class="muted">${text}</p></div>`;

  const grid = () => {
    if (s.type === 'recommended') return empty('Recommended', 'No recommendations yet.');
    if (s.mode === 'installed') {
      const shown = filterInstalled(s.installed, s.type, s.query);
      if (!shown.length) return s.installedKnown || !s.loading ? empty('No content installed', 'Browse Modrinth to find something for this instance.') : '';
      return shown.map((item) => installedCard(item, contentBlockReasons(item, s.installed)));
    }
    if (!s.hits.length) return s.loading ? '' : empty('No results', 'Try another search.');
    return s.hits.map(hitCard);
  };

  const template = () => html`<section class="catalog ${dialog ? 'catalog-dialog' : 'catalog-page'}" data-test="catalog">
    ${header()}${typeBar()}${toolbar()}
    <div class="catalog-body">
      ${filters()}
      <div class="catalog-results">
        <p class="catalog-status" id="content-message" role="status">${s.status}</p>
        <div class="catalog-grid" id="content-grid">${grid()}</div>
      </div>
    </div>
    <footer class="catalog-footer">
      <button class="button" id="content-folder" ?hidden=${pseudo}>${icon('folder')}<span>Open instance folder</span></button>
      <span class="muted" id="content-count" ?hidden=${s.mode !== 'browse' || s.type === 'recommended'}>${new Intl.NumberFormat().format(s.total)} projects</span>
      <button class="button" id="content-more" ?hidden=${s.mode !== 'browse' || s.loaded >= s.total || s.type === 'recommended'}
        ?disabled=${s.busy || s.loading}>Load more</button>
    </footer>
  </section>`;

  const VALUES: [string, () => string][] = [
    ['#content-sort', () => s.sort], ['#content-game', () => s.gameVersion], ['#content-category', () => s.category],
    ['#content-loader', () => s.loader], ['#content-environment', () => s.environment], ['#content-world', () => s.world],
    ['#catalog-instance', () => target.id],
  ];

  function draw(): void {
    if (!alive) return;
    render(template(), host);
    for (const [selector, value] of VALUES) {
      const select = host.querySelector<HTMLSelectElement>(selector);
      if (select && select.value !== value()) select.value = value();
    }
    syncCustomSelects();
  }

  function setStatus(text: string): void {
    s.status = text;
    draw();
  }

  function fadeGrid(): void {
    if (!motionAllowed()) return;
    fade?.cancel();
    const element = host.querySelector('#content-grid');
    fade = element ? element.animate([{ opacity: 0.72 }, { opacity: 1 }], { duration: 160, easing: standardEasing }) : null;
  }

  function tracePaint(since: number): void {
    requestAnimationFrame(() => {
      const took = performance.now() - since;
      document.documentElement.dataset.searchPaintMs = String(Math.round(took));
      console.info(`velmora-trace: search painted ${took.toFixed(1)} ms after the last keystroke`);
    });
  }

  function adopt(items: Installed[]): void {
    s.installed = adoptInstalled(items, s.installed, s.hits);
    s.installedKnown = true;
  }

  async function load(append = false): Promise<void> {
    if (s.type === 'recommended') return draw();
    if (!isDesktop()) return setStatus('Content management is available in the desktop launcher.');
    const token = loads.next();
    // The requests leave before the loading state is drawn: the core works while the page draws.
    const browsing = s.mode === 'browse';
    const search = browsing ? invokeCommand<SearchPage>('modrinth_search', {
      query: s.query, projectType: s.type, instanceId: target.id, offset: append ? s.loaded : 0, sort: s.sort,
      categories: s.category ? [s.category] : [], gameVersion: s.gameVersion, loader: s.loader, environment: s.environment,
    }) : null;
    const installed = browsing && pseudo ? null
      : browsing && s.installedKnown ? s.installed : invokeCommand<Installed[]>('modrinth_installed', { instanceId: target.id });
    s.loading = true;
    s.status = 'Loading...';
    draw();
    try {
      const [page, items] = await Promise.all([search, installed]);
      if (!loads.current(token)) return;
      if (items) adopt(items);
      if (page) {
        s.hits = mergeHits(s.hits, page.hits, append);
        s.loaded = page.offset + page.hits.length;
        s.total = page.totalHits;
      }
      if (!append) host.querySelector('.catalog-results')?.scrollTo({ top: 0 });
      s.loading = false;
      s.status = loadStatus(target, s.type);
      draw();
      fadeGrid();
      if (typedAt !== null) tracePaint(typedAt);
      typedAt = null;
    } catch (error) {
      if (!loads.current(token)) return;
      s.loading = false;
      setStatus(String(error));
    }
  }

  async function fetchCategories(): Promise<void> {
    const token = categoryRequests.next();
    const type = s.type;
    s.categoriesLoading = true;
    s.categoryError = false;
    draw();
    try {
      const list = categoryCache.get(type) ?? (isDesktop() ? await invokeCommand<Category[]>('modrinth_categories', { projectType: type }) : []);
      if (!categoryRequests.current(token) || s.type !== type) return;
      categoryCache.set(type, list);
      s.categories = list;
      if (s.category && !list.some((c) => c.name === s.category)) s.category = '';
    } catch (error) {
      if (!categoryRequests.current(token) || s.type !== type) return;
      s.categories = [];
      s.categoryError = true;
      s.status = String(error);
    }
    s.categoriesLoading = false;
    draw();
  }

  async function fetchWorlds(): Promise<void> {
    if (pseudo || !isDesktop()) return;
    try {
      const worlds = await invokeCommand<{ id: string; name: string }[]>('modrinth_datapack_worlds', { instanceId: target.id });
      if (!alive || s.type !== 'datapack') return;
      s.worlds = worlds;
      if (s.world && !worlds.some((w) => w.id === s.world)) s.world = '';
      if (!worlds.length) s.status = 'Create a single-player world in this instance first. Datapacks belong to a world.';
      draw();
    } catch (error) {
      if (alive) setStatus(String(error));
    }
  }

  function applySearch(text: string): void {
    if (s.busy) return;
    s.query = text.trim();
    s.loaded = 0;
    if (s.mode === 'installed') draw();
    else void load();
  }

  function changeType(type: ContentType): void {
    loads.next();
    delay.cancel();
    s.type = type;
    if (type === 'datapack') s.mode = 'browse';
    s.category = '';
    s.hits = [];
    s.loaded = 0;
    s.total = 0;
    s.choosers.clear();
    draw();
    if (s.mode === 'browse' && type !== 'recommended') void fetchCategories();
    if (type === 'datapack') void fetchWorlds();
    void load();
  }

  function changed(): void {
    window.dispatchEvent(new CustomEvent(CONTENT_CHANGED_EVENT, { detail: { instanceId: target.id, items: s.installed } }));
  }

  // Install, update, remove, toggle and the update check: one at a time.
  async function operate(command: string, args: Record<string, unknown>): Promise<void> {
    if (s.busy) return;
    s.busy = true;
    loads.next();
    s.loading = false;
    s.askRemove = '';
    s.status = command === 'modrinth_check_updates' ? 'Checking updates...' : 'Saving content...';
    draw();
    try {
      const items = await invokeCommand<Installed[]>(command, { instanceId: target.id, ...args });
      if (!alive) return;
      adopt(items);
      changed();
      if (command === 'modrinth_check_updates') {
        s.mode = 'installed';
        s.status = updatesText(s.installed);
      } else {
        s.status = operationText(s.type);
        notice(s.status);
      }
    } catch (error) {
      s.status = String(error);
    } finally {
      s.busy = false;
      for (const key of [...s.choosers.keys()]) if (s.installed.some((i) => i.projectId === key)) s.choosers.delete(key);
      draw();
    }
  }

  async function install(projectId: string, versionId?: string): Promise<void> {
    if (s.busy) return;
    if (pseudo) {
      if (s.type === 'datapack') return setStatus(DATAPACK_NEW_REFUSAL);
      s.busy = true;
      draw();
      try {
        await options.create?.({ projectId, ...(versionId ? { versionId } : {}), gameVersion: s.gameVersion,
          loader: s.type === 'mod' || s.type === 'modpack' ? s.loader : '' });
      } catch (error) {
        s.status = String(error);
      } finally {
        s.busy = false;
        draw();
      }
      return;
    }
    if (s.type === 'datapack') {
      if (!s.world) return setStatus('Choose a local world first.');
      s.busy = true;
      draw();
      try {
        const answer = await invokeCommand<{ files: number }>('modrinth_install_datapack', {
          instanceId: target.id, world: s.world, projectId, ...(versionId ? { versionId } : {}),
        });
        s.status = `Installed ${answer.files} datapack file(s). Reopen the world to load them.`;
        notice('Datapack installed. Reopen the world to load it.');
      } catch (error) {
        s.status = String(error);
      } finally {
        s.busy = false;
        draw();
      }
      return;
    }
    await operate('modrinth_install', { projectId, ...(versionId ? { versionId } : {}) });
  }

  async function openChooser(projectId: string): Promise<void> {
    if (s.busy) return;
    s.choosers.set(projectId, { choices: null, chosen: '' });
    draw();
    try {
      const choices = await invokeCommand<VersionChoice[]>('modrinth_versions', { projectId, instanceId: target.id, projectType: s.type });
      if (!alive || !s.choosers.has(projectId)) return;
      s.choosers.set(projectId, { choices, chosen: choices.find((c) => c.compatible)?.id ?? '' });
      draw();
    } catch (error) {
      if (!alive) return;
      s.choosers.delete(projectId);
      setStatus(String(error));
    }
  }

  on(host, 'click', (event) => {
    const button = (event.target as HTMLElement).closest<HTMLButtonElement>('button');
    if (!button || button.disabled || !host.contains(button)) return;
    const data = button.dataset;
    if (button.id === 'close-content') return options.close?.();
    if (button.id === 'content-folder') {
      if (!isDesktop()) return setStatus('Available in the desktop launcher.');
      invokeCommand('open_data_folder', { instanceId: target.id }).catch((e) => setStatus(String(e)));
      return;
    }
    if (s.busy) return;
    if (data.contentType) {
      if (data.contentType !== s.type) changeType(data.contentType as ContentType);
    } else if (data.contentMode) {
      if (data.contentMode === s.mode) return;
      s.mode = data.contentMode as ContentMode;
      draw();
      if (s.mode === 'browse') void fetchCategories();
      void load();
    } else if (button.id === 'content-clear') {
      const box = host.querySelector<HTMLInputElement>('#content-search')!;
      box.value = '';
      box.focus();
      delay.cancel();
      applySearch('');
    } else if (button.id === 'content-updates') {
      void operate('modrinth_check_updates', {});
    } else if (button.id === 'content-more') {
      void load(true);
    } else if (data.modSite) {
      invokeCommand('modrinth_open_project', { projectId: data.modSite }).catch((e) => setStatus(String(e)));
    } else if (data.modVersions) {
      void openChooser(data.modVersions);
    } else if (data.modInstall) {
      void install(data.modInstall);
    } else if (data.modReleaseInstall) {
      const chooser = s.choosers.get(data.modReleaseInstall);
      const picked = chooser?.choices?.find((c) => c.id === chooser.chosen);
      if (picked?.compatible && button.isConnected) void install(data.modReleaseInstall, picked.id);
    } else if (data.modUpdate) {
      void operate('modrinth_update', { projectId: data.modUpdate });
    } else if (data.modToggle) {
      void operate('modrinth_toggle', { projectId: data.modToggle, enabled: data.enabled === 'true' });
    } else if (data.modRemove) {
      s.askRemove = data.modRemove;
      draw();
    } else if (data.modRemoveCancel !== undefined) {
      s.askRemove = '';
      draw();
    } else if (data.modRemoveConfirm) {
      void operate('modrinth_remove', { projectId: data.modRemoveConfirm });
    }
  });

  on(host, 'input', (event) => {
    const box = event.target as HTMLInputElement;
    if (box.id !== 'content-search') return;
    loads.next();
    typedAt = performance.now();
    const text = box.value;
    delay.schedule(() => applySearch(text));
  });

  on(host, 'submit', (event) => {
    event.preventDefault();
    delay.cancel();
    applySearch(host.querySelector<HTMLInputElement>('#content-search')?.value ?? '');
  });

  on(host, 'change', (event) => {
    const control = event.target as HTMLSelectElement;
    if (control.dataset.modRelease) {
      const chooser = s.choosers.get(control.dataset.modRelease);
      if (chooser) chooser.chosen = control.value;
      return draw();
    }
    if (control.id === 'content-world') {
      s.world = control.value;
      return draw();
    }
    if (control.id === 'catalog-instance') {
      const id = control.value;
      if (s.busy || !options.select) return draw();
      void options.select(id).then((saved) => {
        if (!alive) return;
        if (!saved) return draw();
        rebuild(id);
      });
      return;
    }
    const field: Record<string, 'sort' | 'gameVersion' | 'category' | 'loader' | 'environment'> = {
      'content-sort': 'sort', 'content-game': 'gameVersion', 'content-category': 'category', 'content-loader': 'loader', 'content-environment': 'environment',
    };
    const key = field[control.id];
    if (!key) return;
    if (s.busy) return draw();
    s[key] = control.value;
    s.loaded = 0;
    void load();
  });

  if (!dialog) {
    on(window, CONTENT_CHANGED_EVENT, (event) => {
      const detail = (event as CustomEvent<{ instanceId: string; items: Installed[] }>).detail;
      if (!alive || s.busy || detail?.instanceId !== target.id) return;
      if (detail.items === s.installed) return;
      adopt(detail.items);
      draw();
    });
  }

  const teardown = () => {
    if (!alive) return;
    alive = false;
    loads.alive = false;
    categoryRequests.alive = false;
    loads.next();
    categoryRequests.next();
    delay.cancel();
    fade?.cancel();
    for (const cleanup of cleanups.splice(0)) cleanup();
    closeOpenSelect(true);
  };

  // A new target builds the component again in the same host.
  const rebuild = (id: string) => {
    teardown();
    render(html``, host);
    const next = contentCatalog({ ...options, target: catalogTargetProfile(options.profiles, id) });
    replaceTeardown(next);
  };
  let current = teardown;
  const replaceTeardown = (next: () => void) => {
    current = next;
  };

  // Start.
  draw();
  if (s.mode === 'browse') void fetchCategories();
  void load();
  if (dialog) host.querySelector<HTMLElement>('#close-content')?.focus();
  if (isDesktop()) {
    invokeCommand<VersionAvailability[]>('runtime_availability').then((list) => {
      if (!alive) return;
      s.versions = list.map((v) => v.version);
      draw();
    }, () => undefined);
  }
  return () => current();
}
