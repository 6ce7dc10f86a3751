// The Locker's Skins and Minecraft capes tabs: the skin library (pick, rename, save, remove,
// apply, add a PNG file, import a player's skin) and the Minecraft profile's capes. A new pane is
// made with every Locker mount; the old one stops acting once its mount is no longer current.
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import type { Account } from '../state/types';
import { cardPicture } from '../preview/card-pictures';
import { decodePicture } from '../media/decode-picture';
import { forgetPlayerSkin, showPreviewCape, showPreviewSkin } from '../preview/player-preview';
import {
  capeAfterLoad, capeToEquip, type MinecraftCape, newestFirst, pngPayload, savedEntry, selectionPanel, type SkinEntry,
  skinFileProblem, skinNameFromFile, validPlayerName,
} from '../preview/skin-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

export type LockerTab = 'cosmetics' | 'skins' | 'minecraft-capes';

export interface SkinsPane {
  isBusy(): boolean;
  refreshAvailability(): void;
  enter(tab: LockerTab): void;
  apply(): void;
}

export function skinsMarkup(): TemplateResult {
  return html`<section class="locker-section skins-pane" id="skins-pane" hidden>
      <div class="skin-toolbar">
        <div class="segmented" role="group">
          <button class="button small" data-skin-section="library">My skins</button>
          <button class="button small" data-skin-section="discover">Import</button>
        </div>
        <label class="button small file-button" id="skin-file-button">${icon('upload')}<span>Add skin</span>
          <input type="file" id="skin-file" class="file-input" accept="image/png,.png" aria-label="Add PNG skin" /></label>
      </div>
      <div id="skin-library-content" class="skin-library">
        <div id="skin-library-items" class="locker-grid"></div>
        <div id="skin-edit" class="skin-edit" hidden>
          <label><span>Name</span><input id="skin-name" maxlength="32" autocomplete="off" spellcheck="false" translate="no" /></label>
          <div class="skin-models"><span>Arm model</span>
            <button class="button small" data-skin-model="classic">Classic</button>
            <button class="button small" data-skin-model="slim">Slim</button></div>
          <button class="button small" id="save-skin">${icon('check')}<span>Save</span></button>
          <button class="button square" id="remove-skin" aria-label="Remove from skin library" title="Remove from library">${icon('trash')}</button>
        </div>
      </div>
      <div id="skin-discover-content" class="skin-discover" hidden>
        <h2>Import a player’s skin</h2>
        <form id="skin-import-form" novalidate>
          <label><span>Minecraft player name</span><input id="skin-player-name" maxlength="16" placeholder="Player name"
            autocomplete="off" spellcheck="false" /></label>
          <button class="button primary" id="skin-import" type="submit">Import</button>
        </form>
      </div>
      <p id="skin-status" class="locker-status" role="status"></p>
    </section>
    <section class="locker-section minecraft-capes-pane" id="minecraft-capes-pane" hidden>
      <header class="panel-heading"><h2>Minecraft capes</h2>
        <button class="button square" id="minecraft-capes-refresh" aria-label="Refresh Minecraft capes" title="Refresh Minecraft capes">${icon('refresh')}</button></header>
      <div id="minecraft-cape-items" class="locker-grid"></div>
      <p id="minecraft-cape-status" class="locker-status" role="status"></p>
    </section>`;
}

interface Selected extends SkinEntry {
  narrow: boolean;  // a 64 × 32 picture
}

// The first bytes of a file: enough for the signature and the picture's size.
async function fileHead(file: File): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(0, 24).arrayBuffer());
}

// A file as a data URL: the window's policy lets pictures come only from the page and data URLs.
function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error('The file could not be read.'));
    reader.readAsDataURL(file);
  });
}

// A decoded file drawn again and written as a PNG data URL.
async function reencode(file: File): Promise<string> {
  const picture = await decodePicture(await readAsDataUrl(file));
  const canvas = document.createElement('canvas');
  canvas.width = picture.naturalWidth;
  canvas.height = picture.naturalHeight;
  canvas.getContext('2d')!.drawImage(picture, 0, 0);
  return canvas.toDataURL('image/png');
}

export function createSkinsPane(
  current: () => boolean,
  active: () => LockerTab,
  uuid: string | null,
  running: () => boolean,
  onSkinChanged: (account: Account) => void,
): SkinsPane {
  const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T | null;
  const desktop = isDesktop();
  const signedIn = uuid !== null;
  const s = {
    library: [] as SkinEntry[], capes: [] as MinecraftCape[], selected: null as Selected | null, cape: null as string | null,
    busy: false, libraryLoaded: false, capesLoaded: false, libraryLoading: false, capesLoading: false,
    section: 'library' as 'library' | 'discover', picks: 0, libraryGeneration: 0, capeGeneration: 0,
  };

  const status = (tab: 'skins' | 'minecraft-capes', text: string) => {
    const line = $(tab === 'skins' ? 'skin-status' : 'minecraft-cape-status');
    if (line && current()) line.textContent = text;
  };
  const tabStatus = (text: string) => status(active() === 'minecraft-capes' ? 'minecraft-capes' : 'skins', text);

  function refreshAvailability(): void {
    if (!current()) return;
    const tab = active();
    if (tab === 'skins' || tab === 'minecraft-capes') {
      const panel = selectionPanel({
        tab, signedIn, desktop, busy: s.busy, running: running(),
        skinName: s.selected?.name ?? null, cape: s.capes.find((c) => c.id === s.cape) ?? null,
      });
      const title = document.querySelector('.cosmetic-selection h3');
      const text = document.querySelector('.cosmetic-selection p');
      const button = $<HTMLButtonElement>('equip-cosmetic');
      if (title) title.textContent = panel.title;
      if (title) title.setAttribute('translate', s.selected || s.cape ? 'no' : 'yes');
      if (text) text.textContent = panel.text;
      if (button) {
        button.textContent = panel.button;
        button.disabled = panel.disabled;
      }
    }
    drawControls();
  }

  function drawControls(): void {
    const sel = s.selected;
    const edit = $('skin-edit');
    if (edit) edit.hidden = sel === null;
    const set = (id: string, disabled: boolean) => {
      const element = $<HTMLButtonElement | HTMLInputElement>(id);
      if (element) element.disabled = disabled;
    };
    set('save-skin', s.busy || !sel || sel.name.trim() === '' || !desktop);
    set('remove-skin', s.busy || !sel || sel.id === '' || !desktop);
    set('skin-name', s.busy);
    set('skin-file', s.busy);
    $('skin-file-button')?.classList.toggle('disabled', s.busy);
    set('skin-import', s.busy || !desktop);
    set('minecraft-capes-refresh', s.busy || s.capesLoading || !signedIn || !desktop);
    for (const button of document.querySelectorAll<HTMLButtonElement>('[data-skin-model]')) {
      const model = button.dataset.skinModel;
      button.setAttribute('aria-pressed', String(sel?.variant === model));
      button.classList.toggle('primary', sel?.variant === model);
      button.disabled = s.busy || !sel || (model === 'slim' && sel.narrow);
    }
    for (const button of document.querySelectorAll<HTMLButtonElement>('[data-skin-section]')) {
      const on = button.dataset.skinSection === s.section;
      button.setAttribute('aria-pressed', String(on));
      button.classList.toggle('primary', on);
    }
    const library = $('skin-library-content'), discover = $('skin-discover-content');
    if (library) library.hidden = s.section !== 'library';
    if (discover) discover.hidden = s.section !== 'discover';
    for (const card of document.querySelectorAll<HTMLButtonElement>('.skin-card, .cape-card')) card.disabled = s.busy;
  }

  function paint(canvas: HTMLCanvasElement, key: string, kind: 'skin' | 'cape', image: string, slim: boolean): void {
    cardPicture(key, kind, image, slim).then((picture) => {
      if (!picture || !canvas.isConnected) return;
      canvas.width = picture.width;
      canvas.height = picture.height;
      canvas.getContext('2d')?.drawImage(picture, 0, 0);
    }).catch(() => {
      canvas.hidden = true;
      canvas.parentElement?.classList.add('preview-unavailable');
    });
  }

  function drawLibrary(): void {
    const grid = $('skin-library-items');
    if (!grid || !current()) return;
    const cards = newestFirst(s.library);
    render(cards.length === 0 ? html`<p class="muted">Add a PNG skin or import a player.</p>` : cards.map((e) => html`
      <button class="skin-card ${s.selected?.id === e.id && e.id !== '' ? 'selected' : ''}" data-skin=${e.id}
        aria-pressed=${String(s.selected?.id === e.id)}>
        <canvas class="card-picture" data-card=${`skin:${e.id}:${e.variant}`}></canvas>
        <strong translate="no">${e.name}</strong><small>${e.variant === 'slim' ? 'Slim' : 'Classic'}</small></button>`), grid);
    for (const e of cards) {
      const canvas = grid.querySelector<HTMLCanvasElement>(`[data-skin="${CSS.escape(e.id)}"] canvas`);
      if (canvas) paint(canvas, `skin:${e.id}:${e.variant}`, 'skin', e.image, e.variant === 'slim');
    }
    drawControls();
  }

  function drawCapes(): void {
    const grid = $('minecraft-cape-items');
    if (!grid || !current()) return;
    render(s.capes.map((c) => html`
      <button class="cape-card ${s.cape === c.id ? 'selected' : ''}" data-cape=${c.id} aria-pressed=${String(s.cape === c.id)}>
        <canvas class="card-picture"></canvas>
        <strong translate="no">${c.name}</strong><small>${c.active ? 'Equipped' : 'Owned'}</small></button>`), grid);
    for (const c of s.capes) {
      const canvas = grid.querySelector<HTMLCanvasElement>(`[data-cape="${CSS.escape(c.id)}"] canvas`);
      if (canvas) paint(canvas, `cape:${c.id}`, 'cape', c.image, false);
    }
    drawControls();
  }

  function preview(): void {
    const sel = s.selected;
    if (!sel || active() !== 'skins') return;
    showPreviewSkin(sel.image, sel.variant === 'slim').catch(() => status('skins', 'Skin preview unavailable.'));
  }

  function select(entry: SkinEntry, narrow = false): void {
    const pick = ++s.picks;
    s.selected = { ...entry, narrow };
    const name = $<HTMLInputElement>('skin-name');
    if (name) name.value = entry.name;
    drawLibrary();
    status('skins', '');
    preview();
    refreshAvailability();
    decodePicture(entry.image).then((picture) => {
      if (!current() || pick !== s.picks || !s.selected) return;
      s.selected.narrow = picture.naturalHeight === 32;
      if (s.selected.narrow && s.selected.variant === 'slim') {
        s.selected.variant = 'classic';
        preview();
      }
      drawControls();
    }, () => {});
  }

  function showCape(): void {
    if (active() !== 'minecraft-capes') return;
    const cape = s.capes.find((c) => c.id === s.cape);
    showPreviewCape(cape ? cape.image : null).catch(() => status('minecraft-capes', 'Cape preview unavailable.'));
  }

  // One save, remove, import, apply or cape change at a time: `text` (if any) shows while it runs,
  // then what `run` answers or its error.
  async function busyWith(tab: 'skins' | 'minecraft-capes', text: string | null, run: () => Promise<string>): Promise<void> {
    s.busy = true;
    if (text !== null) status(tab, text);
    refreshAvailability();
    try {
      const done = await run();
      status(tab, done);
    } catch (error) {
      status(tab, String(error));
    } finally {
      s.busy = false;
      refreshAvailability();
    }
  }

  async function saveSelected(): Promise<SkinEntry> {
    const sel = s.selected;
    if (!sel) throw 'Choose a skin.';
    s.libraryGeneration += 1;
    const library = await invokeCommand<SkinEntry[]>('skin_save', { name: sel.name.trim(), png: pngPayload(sel.image), variant: sel.variant });
    s.library = library;
    s.libraryLoaded = true;
    const saved = savedEntry(library, sel.image);
    if (!saved) throw 'Choose a skin.';
    if (current()) select(saved, sel.narrow);
    return saved;
  }

  function loadLibrary(): void {
    if (s.libraryLoaded || s.busy || s.libraryLoading) return;
    if (!desktop) {
      drawLibrary();
      status('skins', 'The skin library is available in the desktop launcher.');
      return;
    }
    s.libraryLoading = true;
    const generation = s.libraryGeneration;
    status('skins', 'Loading skins…');
    invokeCommand<SkinEntry[]>('skin_library').then((library) => {
      if (!current() || generation !== s.libraryGeneration) return;
      s.library = library;
      s.libraryLoaded = true;
      drawLibrary();
      status('skins', '');
    }, (error) => {
      if (current() && generation === s.libraryGeneration) status('skins', String(error));
    }).finally(() => {
      s.libraryLoading = false;
    });
  }

  // `after` is the text the line keeps once the list has arrived (a failed change's error).
  function loadCapes(force: boolean, after = ''): void {
    if ((!force && s.capesLoaded) || s.busy || s.capesLoading) return;
    if (!signedIn) return status('minecraft-capes', 'Sign in to view your Minecraft capes.');
    if (!desktop) return status('minecraft-capes', 'Minecraft capes are available in the desktop launcher.');
    const generation = s.capeGeneration;
    s.capesLoading = true;
    status('minecraft-capes', 'Loading capes…');
    drawControls();
    invokeCommand<MinecraftCape[]>('minecraft_capes').then((capes) => {
      if (!current() || generation !== s.capeGeneration) return;
      s.capes = capes;
      s.capesLoaded = true;
      s.cape = capeAfterLoad(capes, s.cape);
      status('minecraft-capes', after || (capes.length === 0 ? 'No Minecraft capes on this account.' : ''));
      drawCapes();
      showCape();
    }, (error) => {
      if (current() && generation === s.capeGeneration) status('minecraft-capes', String(error));
    }).finally(() => {
      s.capesLoading = false;
      if (current()) refreshAvailability();
    });
  }

  async function addFile(file: File): Promise<void> {
    const pick = ++s.picks;
    const problem = skinFileProblem(file.size, await fileHead(file));
    if (problem) return status('skins', problem);
    let image: string;
    try {
      image = await reencode(file);
    } catch (error) {
      return status('skins', error instanceof Error ? error.message : String(error));
    }
    if (!current() || pick !== s.picks) return;
    s.section = 'library';
    select({ id: '', name: skinNameFromFile(file.name), variant: 'classic', image });
    status('skins', signedIn ? 'Save to your library or apply this skin.' : 'Save to your library. Sign in to apply.');
  }

  function apply(): void {
    if (!signedIn || !desktop || !current() || s.busy) return;
    const tab = active();
    if (running()) return tabStatus('Close the client before changing your appearance.');
    if (tab === 'skins' && s.selected) {
      void busyWith('skins', 'Applying skin…', async () => {
        const saved = await saveSelected();
        const account = await invokeCommand<Account>('skin_apply', { id: saved.id });
        forgetPlayerSkin();
        onSkinChanged(account);
        return 'Skin applied.';
      });
    } else if (tab === 'minecraft-capes' && s.cape !== null) {
      const id = capeToEquip(s.capes, s.cape);
      s.capeGeneration += 1;
      let failure: string | null = null;
      void busyWith('minecraft-capes', 'Saving cape…', async () => {
        try {
          const capes = await invokeCommand<MinecraftCape[]>('minecraft_equip_cape', { id });
          if (current()) {
            s.capes = capes;
            s.capesLoaded = true;
            const worn = capes.find((c) => c.active);
            showPreviewCape(worn ? worn.image : null).catch(() => status('minecraft-capes', 'Cape preview unavailable.'));
            drawCapes();
          }
          return 'Cape saved.';
        } catch (error) {
          failure = String(error);
          throw error;
        }
      }).then(() => {
        // The change may have gone through before the failure: the list is read again, so it
        // never shows the old cape as worn, and the error stays in the line.
        if (failure !== null && current()) loadCapes(true, failure);
      });
    }
  }

  function wire(): void {
    const on = (id: string, type: string, handler: (event: Event) => void) => $(id)?.addEventListener(type, handler);
    on('skin-file', 'change', (event) => {
      const input = event.target as HTMLInputElement;
      const file = input.files?.[0];
      input.value = '';
      if (!file || s.busy) return;
      void addFile(file);
    });
    on('skin-name', 'input', (event) => {
      if (s.busy || !s.selected) return;
      s.selected.name = (event.target as HTMLInputElement).value;
      refreshAvailability();
    });
    for (const button of document.querySelectorAll<HTMLButtonElement>('[data-skin-model]')) {
      button.addEventListener('click', () => {
        if (s.busy || !s.selected || button.disabled) return;
        s.selected.variant = button.dataset.skinModel === 'slim' ? 'slim' : 'classic';
        drawControls();
        preview();
      });
    }
    for (const button of document.querySelectorAll<HTMLButtonElement>('[data-skin-section]')) {
      button.addEventListener('click', () => {
        s.section = button.dataset.skinSection === 'discover' ? 'discover' : 'library';
        drawControls();
      });
    }
    on('skin-library-items', 'click', (event) => {
      const card = (event.target as Element).closest<HTMLElement>('[data-skin]');
      const entry = card && s.library.find((e) => e.id === card.dataset.skin);
      if (entry && !s.busy) select(entry);
    });
    on('minecraft-cape-items', 'click', (event) => {
      const card = (event.target as Element).closest<HTMLElement>('[data-cape]');
      if (!card || s.busy) return;
      s.cape = card.dataset.cape ?? null;
      drawCapes();
      showCape();
      refreshAvailability();
    });
    on('save-skin', 'click', () => {
      if (!s.selected || !desktop || s.busy) return;
      void busyWith('skins', 'Saving skin…', async () => {
        await saveSelected();
        return 'Saved to My skins.';
      });
    });
    on('remove-skin', 'click', () => {
      const sel = s.selected;
      if (!sel || sel.id === '' || !desktop || s.busy) return;
      void busyWith('skins', null, async () => {
        s.libraryGeneration += 1;
        const library = await invokeCommand<SkinEntry[]>('skin_remove', { id: sel.id });
        if (current()) {
          s.library = library;
          s.selected = null;
          drawLibrary();
        }
        return 'Removed from the library.';
      });
    });
    on('skin-import-form', 'submit', (event) => {
      event.preventDefault();
      if (s.busy || !desktop) return;
      const name = ($<HTMLInputElement>('skin-player-name')?.value ?? '').trim();
      if (!validPlayerName(name)) return status('skins', 'Enter a Minecraft player name.');
      void busyWith('skins', 'Importing skin…', async () => {
        s.libraryGeneration += 1;
        const library = await invokeCommand<SkinEntry[]>('skin_import_player', { name });
        if (current()) {
          s.library = library;
          s.libraryLoaded = true;
          s.section = 'library';
          const last = library[library.length - 1];
          if (last) select(last);
          else drawLibrary();
        }
        return 'Added to My skins.';
      });
    });
    on('minecraft-capes-refresh', 'click', () => loadCapes(true));
  }

  wire();
  drawLibrary();
  return {
    isBusy: () => s.busy,
    refreshAvailability,
    enter(tab) {
      refreshAvailability();
      if (tab === 'skins') {
        loadLibrary();
        showPreviewCape(null).catch(() => {});
        if (s.selected) preview();
      } else if (tab === 'minecraft-capes') {
        loadCapes(false);
        showCape();
      }
    },
    apply,
  };
}
