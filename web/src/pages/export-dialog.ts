// The export dialog: writes one instance as a Modrinth pack into the launcher's exports folder.
import { html, render } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { errorText, invokeCommand } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { playDismissAnimation } from '../controls/motion';
import { createModalFrame, registerSurface } from '../controls/surface';
import { allOptions, type ExportResult, exportSaved, TRANSFER_OPTIONS } from './import-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

export function exportDialog(instanceId: string, notice: (text: string) => void): void {
  const focused = document.activeElement as HTMLElement | null;
  const s = { busy: false, status: '', path: '', options: allOptions() };
  let alive = true;

  const { backdrop, dialog } = createModalFrame('export-backdrop', 'export-dialog', 'export-title');

  const close = (): boolean => {
    if (s.busy) return false;
    alive = false;
    release();
    playDismissAnimation(backdrop);
    if (focused?.isConnected) focused.focus();
    return true;
  };

  const copyPath = () => {
    const field = dialog.querySelector<HTMLInputElement>('#export-path');
    const refused = () => {
      field?.focus();
      field?.select();
    };
    try {
      navigator.clipboard.writeText(s.path).then(() => notice('Pack path copied.'), refused);
    } catch {
      refused();
    }
  };

  const start = async () => {
    if (s.busy) return;
    if (s.path) return copyPath();
    s.busy = true;
    backdrop.dataset.busy = 'true';
    s.status = 'Checking files and writing pack…';
    draw();
    try {
      const result = await invokeCommand<ExportResult>('export_instance', { instanceId, options: { ...s.options } });
      s.status = exportSaved(result);
      s.path = result.path;
    } catch (error) {
      s.status = errorText(error);
    }
    s.busy = false;
    delete backdrop.dataset.busy;
    draw();
  };

  function draw() {
    if (!alive) return;
    const off = s.busy;
    const saved = s.path !== '';
    render(html`
      <header><h2 id="export-title">Export Modrinth pack</h2>
        <button class="button square" data-export-close aria-label="Close" title="Close" ?disabled=${off} @click=${close}>${icon('close')}</button></header>
      <div class="modal-content export-content">
        <p>Modrinth files keep their download links and checksums. Other local files are included in the pack.</p>
        <fieldset class="import-options"><legend>Include</legend>${TRANSFER_OPTIONS.map(([key, , label]) => html`
          <label><input type="checkbox" data-option=${key} .checked=${s.options[key]} ?disabled=${off}
            @change=${(e: Event) => (s.options[key] = (e.target as HTMLInputElement).checked)} /><span>${label}</span></label>`)}</fieldset>
        <p class="muted">Accounts, worlds and client-specific files are excluded. The pack is saved in the launcher’s exports folder.</p>
        <p id="export-status" role="status">${s.status}</p>
        <input id="export-path" readonly aria-label="Exported pack path" translate="no" ?hidden=${!saved} .value=${s.path} />
      </div>
      <footer>
        <button class="button" data-export-cancel ?disabled=${off} @click=${close}>${saved ? 'Done' : 'Cancel'}</button>
        <button class="button primary" id="export-start" ?disabled=${off} @click=${() => void start()}>${saved ? 'Copy path' : 'Export .mrpack'}</button>
      </footer>`, dialog);
  }

  const release = registerSurface(backdrop, close);
  if (!release.opened) return;
  draw();
  dialog.querySelector<HTMLElement>('#export-start')?.focus();
}
