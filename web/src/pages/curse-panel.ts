// The replacement panel of a CurseForge pack in the import dialog: reads the pack's mod list,
// searches Modrinth for each mod, and hands the dialog the chosen releases once every row has one
// (or is excluded) and the user ticked the review box.
import { html, type TemplateResult } from 'lit-html';
import { errorText } from '../bridge';
import {
  type CurseConversion, matchLabel, matchNote, type ModMatch, panelConversion, panelStatus, preselectedMatch, SEARCH_LIMIT,
  SEARCH_PAUSE_MS, searchRows,
} from './import-rules';

type Invoke = <T>(name: string, args: Record<string, unknown>) => Promise<T>;

interface Row {
  name: string;
  slug: string;
  query: string;
  matches: ModMatch[] | null;
  value: string;
  note: string;
  searching: boolean;
  searched: boolean;
}

export interface ReplacementPanel {
  template(disabled: boolean): TemplateResult;
  teardown(): void;
}

export function curseReplacementPanel(
  source: string, invoke: Invoke, changed: (conversion: string[] | null) => void, redraw: () => void,
  pause: () => Promise<void> = () => new Promise((resolve) => setTimeout(resolve, SEARCH_PAUSE_MS)),
): ReplacementPanel {
  let alive = true;
  let pack: CurseConversion | null = null;
  let rows: Row[] = [];
  let reading = false;
  let inFlight = 0;
  let reviewed = false;
  let status = '';
  let handed: string | null = 'none';

  const running = () => reading || inFlight > 0;
  const update = () => {
    if (!alive) return;
    if (pack) status = panelStatus(rows.map((r) => r.value), running());
    const list = panelConversion(rows.map((r) => r.value), reviewed, running());
    const key = list === null ? 'none' : JSON.stringify(list);
    if (key !== handed) {
      handed = key;
      changed(list);
    }
    redraw();
  };

  const search = async (row: Row) => {
    if (!alive || !pack) return;
    inFlight += 1;
    row.searching = true;
    row.note = 'Searching…';
    reviewed = false;
    update();
    try {
      const matches = await invoke<ModMatch[]>('curse_modrinth_matches', {
        name: row.query.trim(), slug: row.slug, minecraft: pack.minecraft, runtime: pack.runtime,
      });
      if (!alive) return;
      row.matches = Array.isArray(matches) ? matches : [];
      row.value = preselectedMatch(row.name, row.matches);
      row.note = matchNote(row.matches.length);
    } catch (error) {
      if (!alive) return;
      row.note = errorText(error);
    } finally {
      inFlight -= 1;
      row.searching = false;
      row.searched = true;
      update();
    }
  };

  const read = async () => {
    if (!alive || reading || pack) return;
    reading = true;
    status = 'Reading CurseForge mod list…';
    update();
    let answer: CurseConversion;
    try {
      answer = await invoke<CurseConversion>('curse_conversion', { path: source });
    } catch (error) {
      if (!alive) return;
      reading = false;
      status = errorText(error);
      update();
      return;
    }
    if (!alive) return;
    pack = answer;
    rows = (answer.mods ?? []).map((m) => ({
      name: m.name, slug: m.slug, query: [...m.name].slice(0, SEARCH_LIMIT).join(''), matches: null, value: '', note: '',
      searching: false, searched: false,
    }));
    update();
    await searchRows(rows.length, (index) => search(rows[index]!), pause, () => alive);
    if (!alive) return;
    reading = false;
    update();
  };

  const onChange = (row: Row, value: string) => {
    row.value = value;
    reviewed = false;
    update();
  };

  const rowTemplate = (row: Row, index: number, disabled: boolean) => {
    const off = disabled || row.searching;
    return html`<li class="curse-row" data-curse-row=${index}>
      <strong class="curse-mod-name" translate="no">${row.name}</strong>
      <div class="curse-search">
        <input type="search" maxlength=${SEARCH_LIMIT} .value=${row.query} aria-label=${`Search for ${row.name}`} ?disabled=${disabled}
          @input=${(e: Event) => (row.query = (e.target as HTMLInputElement).value)} />
        <button class="button small" data-curse-search ?disabled=${off} @click=${() => void search(row)}>Search</button>
      </div>
      <select class="curse-choice" aria-label=${`Replacement for ${row.name}`} ?disabled=${off}
        @change=${(e: Event) => onChange(row, (e.target as HTMLSelectElement).value)}>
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
      <button class="button" data-curse-find ?hidden=${pack !== null} ?disabled=${disabled || reading}
        @click=${() => void read()}>Find mods on Modrinth</button>
      <p class="import-conversion-status" role="status">${status}</p>
      <ol class="curse-rows">${rows.map((row, index) => rowTemplate(row, index, disabled))}</ol>
      <label class="curse-review" ?hidden=${rows.length === 0}>
        <input type="checkbox" id="import-reviewed" .checked=${reviewed} ?disabled=${disabled || running()}
          @change=${(e: Event) => {
            reviewed = (e.target as HTMLInputElement).checked;
            update();
          }} />
        <span>I reviewed the replacements and exclusions.</span></label>
    </section>`,
    teardown: () => {
      alive = false;
    },
  };
}
