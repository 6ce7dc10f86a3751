// The numbers of cosmetic previews without the DOM: drawing parameters, sprite cells, cape frames,
// the chroma colour, aura looks, the preview items of a look and the thumbnails' rectangles. Every
// value from a package is read defensively: NaN, negative or huge values give a drawable result.

export type Renderer = Record<string, unknown> | null | undefined;

export interface CosmeticPreview {
  image?: string;
  cape?: boolean;
  capeFrames?: string[];
  capeFps?: number;
  renderer?: Renderer;
  animation?: unknown;
  type?: unknown;
}

export const COSMETIC_KINDS = ['cape', 'wing', 'shield', 'aura', 'icon', 'emote'] as const;
export type CosmeticKind = (typeof COSMETIC_KINDS)[number];

export function isCosmeticKind(kind: unknown): kind is CosmeticKind {
  return typeof kind === 'string' && (COSMETIC_KINDS as readonly string[]).includes(kind);
}

const finite = (value: number) => (Number.isFinite(value) ? value : 0);

export function rendererNumber(renderer: Renderer, key: string, fallback: number): number {
  const raw = renderer && typeof renderer === 'object' ? renderer[key] : undefined;
  if (raw === null || raw === undefined || raw === '' || typeof raw === 'boolean' || typeof raw === 'object') return fallback;
  const value = Number(raw);
  return Number.isFinite(value) ? value : fallback;
}

// A count parameter: a whole number of at least 1 (and small enough to index with).
function count(renderer: Renderer, key: string): number {
  return Math.min(65536, Math.max(1, Math.floor(rendererNumber(renderer, key, 1))));
}

export const clampBlocks = (value: number) => Math.min(3, Math.max(0.1, value));

export interface Rect { x: number; y: number; w: number; h: number }

// The sprite cell shown at time `t`, in pixels of a picture of `width` × `height`.
export function spriteFrameRect(renderer: Renderer, width: number, height: number, t: number, variantOffset = 0): Rect {
  const columns = count(renderer, 'columns');
  const rows = count(renderer, 'rows');
  const variants = count(renderer, 'variants');
  const fps = count(renderer, 'fps');
  const frames = count(renderer, 'frames');
  const time = Number.isFinite(t) ? Math.max(0, t) : 0;
  let frame = Math.floor(time * fps);
  if (!Number.isFinite(frame)) frame = 0;
  const cell = finite(((frame % frames) * variants + finite(variantOffset)) % (columns * rows));
  const w = finite(width) / columns;
  const h = finite(height) / rows;
  return { x: (cell % columns) * w, y: Math.floor(cell / columns) * h, w, h };
}

// The chroma colour at time `t` (red, green, blue in 0 … 1): an 8-second cycle of six sextants.
export function chromaColor(t: number): [number, number, number] {
  const time = Number.isFinite(t) ? t : 0;
  const h = ((((time / 8) % 1) + 1) % 1) * 6;
  const f = h % 1;
  const lo = 0.2, up = 0.2 + 0.8 * f, down = 1 - 0.8 * f;
  switch (Math.floor(h)) {
    case 0: return [1, up, lo];
    case 1: return [down, 1, lo];
    case 2: return [lo, 1, up];
    case 3: return [lo, down, 1];
    case 4: return [up, lo, 1];
    default: return [1, lo, down];
  }
}

// capeFlags: 1 cape, 4 elytra (the cape wins), 2 animated frames; absent counts as 7.
export function capeMode(flags: unknown): { show: 'cape' | 'elytra' | null; animate: boolean } {
  const f = typeof flags === 'number' && Number.isFinite(flags) ? Math.trunc(flags) : 7;
  return { show: f & 1 ? 'cape' : f & 4 ? 'elytra' : null, animate: (f & 2) !== 0 };
}

// The frame of an animated cape at time `t`.
export function capeFrameIndex(fps: unknown, frameCount: number, t: number): number {
  if (frameCount <= 0) return 0;
  const rate = typeof fps === 'number' && Number.isFinite(fps) ? Math.max(0.01, fps) : 10;
  const time = Number.isFinite(t) ? Math.max(0, t) : 0;
  const index = Math.floor(time * rate);
  return Number.isFinite(index) ? index % frameCount : 0;
}

export interface PreviewItem {
  id: string;
  kind: CosmeticKind;
  chroma: boolean;
  color: string;
  capeFlags?: number;
}

// The preview items of a look, in the look's own key order.
export function lookToPreviewItems(look: unknown): PreviewItem[] {
  if (!look || typeof look !== 'object' || Array.isArray(look)) return [];
  const record = look as Record<string, unknown>;
  const chroma = Array.isArray(record.chroma) ? record.chroma : [];
  const colors = record.auraColors && typeof record.auraColors === 'object' && !Array.isArray(record.auraColors)
    ? record.auraColors as Record<string, unknown> : null;
  const items: PreviewItem[] = [];
  for (const [key, value] of Object.entries(record)) {
    if (!isCosmeticKind(key) || typeof value !== 'string' || value === '') continue;
    const item: PreviewItem = { id: value, kind: key, chroma: chroma.includes(value), color: typeof colors?.[value] === 'string' ? colors[value] as string : '' };
    if (typeof record.capeFlags === 'number') item.capeFlags = record.capeFlags;
    items.push(item);
  }
  return items;
}

// A built-in aura is drawn from the launcher's own pictures; only custom auras have packages.
export const isBuiltInAura = (id: string) => !id.startsWith('aura:custom_');

export function builtInAuraPicture(id: string): string {
  const names: Record<string, string> = {
    'aura:hacker': 'hacker_aura', 'aura:charged_creeper': 'creeper_armor', 'aura:wither_armor': 'wither_armor',
    'aura:enchant_glint': 'enchanted_glint_armor',
  };
  return `/assets/auras/${names[id] ?? 'creeper_armor'}.png`;
}

export interface AuraLook { opacity: number; color: string; chroma: boolean; glint: boolean }

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

// The material of an aura overlay: built-in values, a custom aura's renderer, then the item's colour.
export function auraLook(id: string, renderer: Renderer, itemColor: string, itemChroma: boolean): AuraLook {
  const glint = id === 'aura:enchant_glint';
  let opacity = glint ? 1 : id === 'aura:hacker' ? 176 / 255 : 153 / 255;
  let color = id === 'aura:hacker' ? '#30ff60' : id === 'aura:charged_creeper' ? '#70dfff' : '#ffffff';
  if (!isBuiltInAura(id)) {
    opacity = Math.min(1, Math.max(0, rendererNumber(renderer, 'opacity', opacity)));
    const custom = renderer && typeof renderer === 'object' ? renderer.color : undefined;
    if (typeof custom === 'string' && HEX_COLOR.test(`#${custom}`)) color = `#${custom}`;
  }
  let chroma = itemChroma;
  if (HEX_COLOR.test(itemColor)) color = itemColor;
  else if (itemColor.startsWith('chroma:')) chroma = true;
  return { opacity, color: color.toLowerCase(), chroma, glint };
}

// The aura texture's offset at time `t`.
export function auraOffset(id: string, renderer: Renderer, t: number): [number, number] {
  const time = Number.isFinite(t) ? t : 0;
  let offset: [number, number];
  if (id === 'aura:enchant_glint') offset = [(-4 * time) / 110, (4 * time) / 30];
  else if (id === 'aura:wither_armor') offset = [3 * Math.cos(0.4 * time), 0.2 * time];
  else if (!isBuiltInAura(id)) offset = [time * rendererNumber(renderer, 'scrollX', 0), time * rendererNumber(renderer, 'scrollY', 0)];
  else offset = [0.2 * time, 0.2 * time];
  // A texture offset repeats every whole unit: keep it small so huge speeds stay drawable.
  return offset.map((v) => (Number.isFinite(v) ? v % 1 : 0)) as [number, number];
}

// How the 3D view is framed for a list of items.
export function previewFraming(items: { kind: string }[], home: boolean): { zoom: number; yaw: number } {
  const has = (kind: string) => items.some((item) => item.kind === kind);
  const zoom = has('wing') && !home ? 0.62 : 0.82;
  const yaw = home ? 0 : !has('emote') && (has('cape') || has('wing')) ? Math.PI + 0.25 : -0.25;
  return { zoom, yaw };
}

// A wing, shield or icon plane: its size in model units.
export function attachmentSize(kind: string, renderer: Renderer): { width: number; height: number } {
  if (kind === 'icon') return { width: 4, height: 4 };
  return { width: clampBlocks(rendererNumber(renderer, 'width', 1)) * 16, height: clampBlocks(rendererNumber(renderer, 'height', 1)) * 16 };
}

export function variantOffset(renderer: Renderer, side: number): number {
  return side === -1 ? 0 : Math.min(1, count(renderer, 'variants') - 1);
}

// A wing's turn about its hinge at time `t`.
export function wingYaw(renderer: Renderer, side: number, t: number): number {
  const base = count(renderer, 'variants') === 2 ? 0.32 : 0.5;
  const angle = side * (base + Math.sin(t * rendererNumber(renderer, 'flapSpeed', 3.8)) * rendererNumber(renderer, 'flapAngle', 0.3));
  return Number.isFinite(angle) ? angle : side * base;
}

// A wing plane's place on the body.
export function wingPlacement(renderer: Renderer, side: number, width: number, height: number) {
  const two = count(renderer, 'variants') === 2;
  return {
    shift: { x: (side * width) / 2, y: two ? height / 2 : -0.15 * height },
    position: { x: side * 0.96, y: 6 - 16 * rendererNumber(renderer, 'offsetY', 0.12), z: -16 * rendererNumber(renderer, 'offsetZ', 0.14) },
    mirrored: side === -1 && !two,
  };
}

// Thumbnails: the visible face of a cape picture of width `width`.
export function capeThumbnailRect(renderer: Renderer, width: number): { source: Rect; smooth: boolean } {
  const s = finite(width) / 64;
  return { source: { x: rendererNumber(renderer, 'outerU', 1) * s, y: s, w: 10 * s, h: 16 * s }, smooth: s > 8 };
}

// Thumbnails: a cell scaled to fit `box` pixels, centred in the 160-pixel canvas.
export function fitRect(cell: Rect, box: number): { target: Rect; smooth: boolean } {
  const w = Math.max(1e-9, cell.w), h = Math.max(1e-9, cell.h);
  const scale = Math.min(box / w, box / h);
  const tw = w * scale, th = h * scale;
  return { target: { x: 80 - tw / 2, y: 80 - th / 2, w: tw, h: th }, smooth: scale < 1 };
}

// Thumbnails: both wings drawn outwards from the centre.
export function wingThumbnailRects(left: Rect, right: Rect): { left: Rect; right: Rect; smooth: boolean } {
  const place = (cell: Rect, side: number) => {
    const w = Math.max(1e-9, cell.w), h = Math.max(1e-9, cell.h);
    const scale = Math.min(72 / w, 136 / h);
    const tw = w * scale, th = h * scale;
    return { rect: { x: side < 0 ? 80 - tw : 80, y: 80 - th / 2, w: tw, h: th }, scale };
  };
  const l = place(left, -1), r = place(right, 1);
  return { left: l.rect, right: r.rect, smooth: l.scale < 1 || r.scale < 1 };
}

export function thumbnailAnimates(kind: string, preview: CosmeticPreview): boolean {
  return kind === 'emote' || (preview.capeFrames?.length ?? 0) > 1 || rendererNumber(preview.renderer, 'frames', 1) > 1;
}
