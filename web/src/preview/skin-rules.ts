// The skins and capes tabs' rules without the DOM: the checks a chosen file passes before
// anything is sent, the name a picked file gets, the selection panel and the choices after an
// answer.

export interface SkinEntry {
  id: string;
  name: string;
  variant: 'classic' | 'slim';
  image: string;
}

export interface MinecraftCape {
  id: string;
  name: string;
  active: boolean;
  image: string;
}

export const SKIN_FILE_LIMIT = 2 * 1024 * 1024;
export const SKIN_NAME_LIMIT = 32;
const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

// The first reason a file cannot be a skin, or null. `head` is at least the file's first 24 bytes
// (or all of it when shorter).
export function skinFileProblem(size: number, head: Uint8Array): string | null {
  if (size > SKIN_FILE_LIMIT) return 'Choose a PNG skin under 2 MB.';
  if (size < 24 || head.length < 24 || PNG_SIGNATURE.some((b, i) => head[i] !== b)) return 'Choose a PNG skin.';
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  if (width !== 64 || (height !== 32 && height !== 64)) return 'Skin size must be 64 × 64 or 64 × 32 pixels.';
  return null;
}

// The first `limit` characters of a text, never cutting a character in two.
export function cutCharacters(text: string, limit: number): string {
  return Array.from(text).slice(0, limit).join('');
}

// A picked file's skin name: the file name without a final ".png", at most 32 characters, "Skin"
// when nothing is left.
export function skinNameFromFile(fileName: string): string {
  const name = cutCharacters(fileName.replace(/\.png$/i, ''), SKIN_NAME_LIMIT);
  return name === '' ? 'Skin' : name;
}

export function validPlayerName(name: string): boolean {
  return /^[A-Za-z0-9_]{1,16}$/.test(name);
}

// A PNG data URL's base64 text: everything after its first comma.
export function pngPayload(dataUrl: string): string {
  const comma = dataUrl.indexOf(',');
  return comma < 0 ? '' : dataUrl.slice(comma + 1);
}

// After a save, the entry that holds the saved picture, else the last one.
export function savedEntry(library: SkinEntry[], image: string): SkinEntry | null {
  return library.find((e) => e.image === image) ?? library[library.length - 1] ?? null;
}

// After a cape list arrives: the same cape if still owned, else the active one, else none.
export function capeAfterLoad(capes: MinecraftCape[], selected: string | null): string | null {
  if (selected !== null && capes.some((c) => c.id === selected)) return selected;
  return capes.find((c) => c.active)?.id ?? null;
}

// What `minecraft_equip_cape` is sent for the selected cape: null takes the active one off.
export function capeToEquip(capes: MinecraftCape[], selected: string): string | null {
  return capes.find((c) => c.id === selected)?.active ? null : selected;
}

export interface PanelInput {
  tab: 'skins' | 'minecraft-capes';
  signedIn: boolean;
  desktop: boolean;
  busy: boolean;
  running: boolean;
  skinName: string | null;       // the selected skin's name, null without a selection
  cape: MinecraftCape | null;    // the selected cape
}

export interface Panel {
  title: string;
  text: string;
  button: string;
  disabled: boolean;
}

// The selection panel and the main button of the skins and capes tabs.
export function selectionPanel(p: PanelInput): Panel {
  const blocked = !p.signedIn || !p.desktop || p.busy || p.running;
  if (p.tab === 'skins') {
    return {
      title: p.skinName ?? 'Skin preview',
      text: p.signedIn ? 'Drag left or right to rotate' : 'Sign in to apply a skin',
      button: 'Apply skin',
      disabled: blocked || p.skinName === null,
    };
  }
  return {
    title: p.cape?.name ?? 'Minecraft cape',
    text: p.signedIn ? 'Drag left or right to rotate' : 'Sign in to view your capes',
    button: p.cape?.active ? 'Remove cape' : 'Equip cape',
    disabled: blocked || p.cape === null,
  };
}

// The library's cards newest first.
export function newestFirst<T>(list: readonly T[]): T[] {
  return [...list].reverse();
}

// A small map that forgets the least recently used entry beyond its size.
export class RecentCache<V> {
  private map = new Map<string, V>();
  constructor(private limit: number) {}
  get(key: string): V | undefined {
    const value = this.map.get(key);
    if (value !== undefined) {
      this.map.delete(key);
      this.map.set(key, value);
    }
    return value;
  }
  set(key: string, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value!);
  }
  get size(): number {
    return this.map.size;
  }
}
