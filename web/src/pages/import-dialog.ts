// The import dialog: a new instance from a modpack archive, an instance folder or another
// launcher's instance. The core reads and copies; the dialog gathers the source, the instance's
// fields and the options, and shows the core's answers.
import { html, render } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { errorText, invokeCommand } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { playDismissAnimation } from '../controls/motion';
import { closeOpenSelect } from '../controls/select';
import { createModalFrame, registerSurface } from '../controls/surface';
import { runtimeLabel } from '../state/launch';
import type { Settings, VersionAvailability } from '../state/types';
import { curseReplacementPanel, type ReplacementPanel } from './curse-panel';
import {
  allOptions, candidateInfo, clientLabel, type Discovered, discoveredLine, IMPORT_CLIENTS, IMPORT_DEFAULT_MEMORY, IMPORT_DEFAULT_NAME,
  IMPORT_MEMORY, IMPORT_NAME_LIMIT, IMPORT_RUNTIMES, type ImportCandidate, importNotice, importRequest, importValidation,
  noInstancesFound, pickedPath, Requests, type SettingsCopyResult, sourceName, TRANSFER_OPTIONS, versionChoices,
} from './import-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

export const IMPORT_SOURCE_EVENT = 'import-source';

export interface ImportDialogOptions {
  versions: VersionAvailability[];
  done: (settings: Settings) => void;
  notice: (text: string) => void;
  path?: string;
}

let openDialog: HTMLElement | null = null;

export function importDialog(options: ImportDialogOptions): void {
  if (openDialog?.isConnected) {
    if (options.path) openDialog.dispatchEvent(new CustomEvent(IMPORT_SOURCE_EVENT, { detail: options.path }));
    return;
  }
  const versions = options.versions;
  const versionList = versions.map((v) => v.version);
  const focused = document.activeElement as HTMLElement | null;
  const s = {
    busy: false, source: '', support: '', inspected: '', canImport: false, client: '', conversion: null as string[] | null,
    name: IMPORT_DEFAULT_NAME, runtime: '', version: '', memory: String(IMPORT_DEFAULT_MEMORY), options: allOptions(),
    status: '', info: '', shownName: '', details: false, needsCurse: false, enabled: false,
    discovery: null as null | { text: string; found: Discovered[]; chosen: string },
  };
  let panel: ReplacementPanel | null = null;
  let alive = true;
  const inspections = new Requests();
  const discoveries = new Requests();

  const { backdrop, dialog } = createModalFrame('import-backdrop', 'import-dialog', 'import-title');

  const validate = () => {
    const verdict = importValidation({ ...s, versions });
    s.enabled = verdict.enabled;
    if (verdict.status !== null) s.status = verdict.status;
  };

  const setBusy = (busy: boolean) => {
    s.busy = busy;
    if (busy) backdrop.dataset.busy = 'true';
    else delete backdrop.dataset.busy;
  };

  const close = (): boolean => {
    if (s.busy) return false;
    alive = false;
    inspections.next();
    discoveries.next();
    panel?.teardown();
    panel = null;
    closeOpenSelect(true);
    dialog.removeEventListener(IMPORT_SOURCE_EVENT, onSource);
    release();
    if (openDialog === dialog) openDialog = null;
    playDismissAnimation(backdrop);
    if (focused?.isConnected) focused.focus();
    return true;
  };

  const inspect = async (raw: string) => {
    const path = raw.trim();
    if (!alive || s.busy || path === '') return;
    const ticket = inspections.next();
    if (path !== s.source) s.support = '';
    s.source = path;
    s.inspected = '';
    s.canImport = false;
    s.enabled = false;
    s.status = 'Reading instance…';
    panel?.teardown();
    panel = null;
    s.conversion = null;
    s.info = '';
    s.details = false;
    s.shownName = sourceName(path);
    draw();
    let candidate: ImportCandidate;
    try {
      candidate = await invokeCommand<ImportCandidate>('inspect_import', { path: s.source, supportPath: s.support || null });
    } catch (error) {
      if (alive && inspections.current(ticket)) {
        s.status = errorText(error);
        draw();
      }
      return;
    }
    if (!alive || !inspections.current(ticket)) return;
    s.needsCurse = candidate.needsCurseFiles === true;
    s.inspected = s.source;
    s.canImport = candidate.canImport !== false;
    s.name = [...(candidate.name ?? '')].slice(0, IMPORT_NAME_LIMIT).join('');
    s.runtime = candidate.runtime && IMPORT_RUNTIMES.includes(candidate.runtime) ? candidate.runtime : '';
    s.version = candidate.version ?? '';
    s.info = candidateInfo(candidate);
    s.details = true;
    if (candidate.source === 'CurseForge') {
      const source = s.source;
      panel = curseReplacementPanel(source, invokeCommand, (list) => {
        if (!alive || s.source !== source) return;
        s.conversion = list;
        validate();
      }, () => draw());
    }
    validate();
    draw();
  };

  const pick = async (folder: boolean): Promise<string | null> => {
    try {
      return pickedPath(await invokeCommand('choose_import', { folder }));
    } catch (error) {
      if (alive) {
        s.status = errorText(error);
        draw();
      }
      return null;
    }
  };

  const discover = async (client: string, folder: string | null) => {
    if (!alive || s.busy) return;
    s.client = client;
    const ticket = discoveries.next();
    s.discovery = { text: 'Looking for installed instances…', found: [], chosen: '' };
    draw();
    let text = '';
    let found: Discovered[] = [];
    try {
      found = await invokeCommand<Discovered[]>('discover_imports', { client, path: folder });
      if (!Array.isArray(found) || found.length === 0) {
        found = [];
        text = noInstancesFound(client);
      }
    } catch (error) {
      text = errorText(error);
    }
    if (!alive || !discoveries.current(ticket)) return;
    s.discovery = { text, found, chosen: '' };
    draw();
  };

  const start = async () => {
    if (!s.enabled || s.busy) return;
    setBusy(true);
    s.status = 'Importing and checking files…';
    draw();
    try {
      const result = await invokeCommand<SettingsCopyResult>('import_instance', importRequest(s, crypto.randomUUID()));
      setBusy(false);
      close();
      options.done(result.settings);
      options.notice(importNotice(result));
    } catch (error) {
      setBusy(false);
      validate();
      s.status = errorText(error);
      draw();
    }
  };

  function onSource(event: Event) {
    void inspect(String((event as CustomEvent).detail ?? ''));
  }

  function draw() {
    if (!alive) return;
    const off = s.busy;
    const choices = versionChoices(versionList, s.version);
    const d = s.discovery;
    render(html`
      <header><h2 id="import-title">Import instance</h2>
        <button class="button square" data-import-close aria-label="Close" title="Close" ?disabled=${off} @click=${close}>${icon('close')}</button></header>
      <div class="modal-content import-content">
        <div class="import-archive">
          <button class="button square" data-file aria-label="Open a modpack" title="Open a modpack" ?disabled=${off}
            @click=${async () => {
              const path = await pick(false);
              if (path !== null) void inspect(path);
            }}>${icon('folder')}</button>
          <div><strong>Open or drop a modpack</strong><small>Modrinth .mrpack · CurseForge .zip · instance .zip</small></div>
        </div>
        <h3>Import from a client</h3>
        <div class="import-clients" role="group" aria-label="Import from a client">${IMPORT_CLIENTS.map(([id, label]) => html`
          <button class="button small ${s.client === id ? 'primary' : ''}" data-client=${id} aria-pressed=${s.client === id ? 'true' : 'false'}
            ?disabled=${off} @click=${() => void discover(id, null)}>${label}</button>`)}</div>
        <section class="import-discovery" ?hidden=${d === null}>
          <div class="import-discovery-head"><strong id="import-client-label">${clientLabel(s.client)} instances</strong>
            <button class="button square" data-locate aria-label="Locate this client installation" title="Locate this client installation"
              ?disabled=${off} @click=${async () => {
                const folder = await pick(true);
                if (folder !== null && s.client) void discover(s.client, folder);
              }}>${icon('folder')}</button></div>
          <div id="import-candidates" role="list" aria-label="Installed instances">${d?.text ? html`<p class="muted">${d.text}</p>` : ''}
            ${(d?.found ?? []).map((found) => html`<button class="import-candidate ${d!.chosen === found.path ? 'selected' : ''}" role="listitem"
              title=${found.path} ?disabled=${off} @click=${() => {
                d!.chosen = found.path;
                void inspect(found.path);
              }}>${icon('copy')}<span><strong translate="no">${found.name}</strong><small>${discoveredLine(found)}</small></span></button>`)}
          </div>
        </section>
        <div class="import-source" ?hidden=${s.shownName === ''}>${icon('check')}<strong id="import-source-name" translate="no">${s.shownName}</strong></div>
        <p id="import-source-info" class="muted" translate="no">${s.info}</p>
        <section class="import-support" ?hidden=${!s.needsCurse}>
          <p>This archive needs its referenced downloads. Install it in the CurseForge app, then locate that installed instance here to finish the import.</p>
          <div class="import-support-actions">
            <button class="button small" data-support ?disabled=${off} @click=${async () => {
              const folder = await pick(true);
              if (folder === null) return;
              s.support = folder;
              void inspect(s.source);
            }}>Locate installed pack</button>
            <button class="button small" data-recheck ?disabled=${off} @click=${() => void inspect(s.source)}>Check again</button>
          </div>
          <small id="import-support-name" translate="no">${s.support}</small>
        </section>
        <section class="import-details" ?hidden=${!s.details}>
          <div class="import-fields">
            <label><span>Name</span><input id="import-name" maxlength=${IMPORT_NAME_LIMIT} autocomplete="off" .value=${s.name} ?disabled=${off}
              @input=${(e: Event) => (s.name = (e.target as HTMLInputElement).value)} /></label>
            <label><span>Runtime</span><select id="import-runtime" ?disabled=${off} @change=${(e: Event) => changed('runtime', e)}>
              <option value="" ?selected=${s.runtime === ''}>Select runtime…</option>
              ${IMPORT_RUNTIMES.map((r) => html`<option value=${r} ?selected=${s.runtime === r}>${runtimeLabel(r)}</option>`)}</select></label>
            <label><span>Minecraft version</span><select id="import-version" ?disabled=${off} @change=${(e: Event) => changed('version', e)}>
              <option value="" ?selected=${s.version === ''}>Select source version…</option>
              ${choices.map((c) => html`<option value=${c.value} ?selected=${s.version === c.value}>${c.label}</option>`)}</select></label>
            <label><span>Memory</span><select id="import-memory" ?disabled=${off} @change=${(e: Event) => changed('memory', e)}>
              ${IMPORT_MEMORY.map((gb) => html`<option value=${gb} ?selected=${s.memory === String(gb)}>${gb} GB</option>`)}</select></label>
          </div>
          <fieldset class="import-options"><legend>Include</legend>${TRANSFER_OPTIONS.map(([key, label]) => html`
            <label><input type="checkbox" data-option=${key} .checked=${s.options[key]} ?disabled=${off}
              @change=${(e: Event) => (s.options[key] = (e.target as HTMLInputElement).checked)} /><span>${label}</span></label>`)}</fieldset>
          <p class="muted import-fine-print">Your original instance stays untouched. Account data and client-specific mods are excluded. Minecraft keybinds are copied; proprietary client controls cannot be converted.</p>
        </section>
        ${panel ? panel.template(off) : ''}
        <p id="import-status" role="status">${s.status}</p>
      </div>
      <footer>
        <button class="button" data-import-cancel ?disabled=${off} @click=${close}>Cancel</button>
        <button class="button primary" id="import-start" ?disabled=${!s.enabled || off} @click=${() => void start()}>Import as new instance</button>
      </footer>`, dialog);
  }

  function changed(field: 'runtime' | 'version' | 'memory', event: Event) {
    s[field] = (event.target as HTMLSelectElement).value;
    validate();
    draw();
  }

  const release = registerSurface(backdrop, close);
  if (!release.opened) return;
  openDialog = dialog;
  dialog.addEventListener(IMPORT_SOURCE_EVENT, onSource);
  draw();
  if (options.path) void inspect(options.path);
  else dialog.querySelector<HTMLElement>('[data-file]')?.focus();
}
