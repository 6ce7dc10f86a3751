// The replacement rows of a CurseForge pack, without the DOM: reads the pack's mod list, searches
// Modrinth for each mod with two searchers, and hands on the chosen releases only once every row
// has one (or is excluded), nothing runs and the user ticked the review box.
import {
  type CurseConversion, matchNote, type ModMatch, panelConversion, panelStatus, preselectedMatch, SEARCH_LIMIT, SEARCH_PAUSE_MS,
  searchRows,
} from './import-rules';

export type Invoke = <T>(name: string, args: Record<string, unknown>) => Promise<T>;

export interface CurseRow {
  name: string;
  slug: string;
  query: string;
  matches: ModMatch[] | null;
  value: string;
  note: string;
  searching: boolean;
}

export class CurseRows {
  rows: CurseRow[] = [];
  pack: CurseConversion | null = null;
  reading = false;
  reviewed = false;
  status = '';
  private inFlight = 0;
  private alive = true;
  private handed = 'none';

  constructor(
    private readonly source: string,
    private readonly invoke: Invoke,
    private readonly changed: (conversion: string[] | null) => void,
    private readonly redraw: () => void,
    private readonly pause: () => Promise<void> = () => new Promise((resolve) => setTimeout(resolve, SEARCH_PAUSE_MS)),
    private readonly errorText: (error: unknown) => string = String,
  ) {}

  running(): boolean {
    return this.reading || this.inFlight > 0;
  }

  // Stops every further update; the dialog forgets the list itself.
  teardown(): void {
    this.alive = false;
  }

  async read(): Promise<void> {
    if (!this.alive || this.reading || this.pack) return;
    this.reading = true;
    this.status = 'Reading CurseForge mod list…';
    this.update();
    let answer: CurseConversion;
    try {
      answer = await this.invoke<CurseConversion>('curse_conversion', { path: this.source });
    } catch (error) {
      if (!this.alive) return;
      this.reading = false;
      this.status = this.errorText(error);
      this.update();
      return;
    }
    if (!this.alive) return;
    this.pack = answer;
    this.rows = (answer.mods ?? []).map((m) => ({
      name: m.name, slug: m.slug, query: [...m.name].slice(0, SEARCH_LIMIT).join(''), matches: null, value: '', note: '', searching: false,
    }));
    this.update();
    await searchRows(this.rows.length, (index) => this.search(index), this.pause, () => this.alive);
    if (!this.alive) return;
    this.reading = false;
    this.update();
  }

  async search(index: number): Promise<void> {
    const row = this.rows[index];
    const pack = this.pack;
    if (!this.alive || !pack || !row) return;
    this.inFlight += 1;
    row.searching = true;
    row.note = 'Searching…';
    this.reviewed = false;
    this.update();
    try {
      const matches = await this.invoke<ModMatch[]>('curse_modrinth_matches', {
        name: row.query.trim(), slug: row.slug, minecraft: pack.minecraft, runtime: pack.runtime,
      });
      if (!this.alive) return;
      row.matches = Array.isArray(matches) ? matches : [];
      row.value = preselectedMatch(row.name, row.matches);
      row.note = matchNote(row.matches.length);
    } catch (error) {
      if (!this.alive) return;
      row.note = this.errorText(error);
    } finally {
      this.inFlight -= 1;
      row.searching = false;
      this.update();
    }
  }

  choose(index: number, value: string): void {
    const row = this.rows[index];
    if (!row) return;
    row.value = value;
    this.reviewed = false;
    this.update();
  }

  review(checked: boolean): void {
    this.reviewed = checked && !this.running();
    this.update();
  }

  private update(): void {
    if (!this.alive) return;
    const values = this.rows.map((r) => r.value);
    if (this.pack) this.status = panelStatus(values, this.running());
    const list = panelConversion(values, this.reviewed, this.running());
    const key = list === null ? 'none' : JSON.stringify(list);
    if (key !== this.handed) {
      this.handed = key;
      this.changed(list);
    }
    this.redraw();
  }
}
