// The replacement panel of a CurseForge pack in the import dialog: the screen of its rows.
import { html, type TemplateResult } from 'lit-html';
import { errorText } from '../bridge';
import { CurseRows, type Invoke } from './curse-rows';
import { matchLabel, SEARCH_LIMIT } from './import-rules';

export interface ReplacementPanel {
  template(disabled: boolean): TemplateResult;
  teardown(): void;
}

export function curseReplacementPanel(
  source: string, invoke: Invoke, changed: (conversion: string[] | null) => void, redraw: () => void,
): ReplacementPanel {
  const panel = new CurseRows(source, invoke, changed, redraw, undefined, errorText);
  const rowTemplate = (index: number, disabled: boolean) => {
    const row = panel.rows[index]!;
    const off = disabled || row.searching;
    return html`<li class="curse-row" data-curse-row=${index}>
      <strong class="curse-mod-name" translate="no">${row.name}</strong>
      <div class="curse-search">
        <input type="search" maxlength=${SEARCH_LIMIT} .value=${row.query} aria-label=${`Search for ${row.name}`} ?disabled=${disabled}
          @input=${(e: Event) => (row.query = (e.target as HTMLInputElement).value)} />
        <button class="button small" data-curse-search ?disabled=${off} @click=${() => void panel.search(index)}>Search</button>
      </div>
      <select class="curse-choice" aria-label=${`Replacement for ${row.name}`} ?disabled=${off}
        @change=${(e: Event) => panel.choose(index, (e.target as HTMLSelectElement).value)}>
        ${row.matches === null
          ? html`<option value="" ?selected=${row.value === ''}>Waiting for search…</option>`
          : html`<option value="" ?selected=${row.value === ''}>Choose a replacement…</option>${row.matches.map((m) => html`
            <option value=${m.versionId} translate="no" ?selected=${row.value === m.versionId}>${matchLabel(m)}</option>`)}`}
        <option value="exclude" ?selected=${row.value === 'exclude'}>Exclude this mod</option>
      </select>
      <small class="curse-note">${row.note}</small>
    </li>`;
  };
  return {
    template: (disabled: boolean) => html`<section class="import-conversion" id="import-conversion">
      <p>Search Modrinth for compatible replacements. Releases may differ from the original pack. Review each mod before importing.</p>
      <button class="button" data-curse-find ?hidden=${panel.pack !== null} ?disabled=${disabled || panel.reading}
        @click=${() => void panel.read()}>Find mods on Modrinth</button>
      <p class="import-conversion-status" role="status">${panel.status}</p>
      <ol class="curse-rows">${panel.rows.map((_, index) => rowTemplate(index, disabled))}</ol>
      <label class="curse-review" ?hidden=${panel.rows.length === 0}>
        <input type="checkbox" id="import-reviewed" .checked=${panel.reviewed} ?disabled=${disabled || panel.running()}
          @change=${(e: Event) => panel.review((e.target as HTMLInputElement).checked)} />
        <span>I reviewed the replacements and exclusions.</span></label>
    </section>`,
    teardown: () => panel.teardown(),
  };
}
