// The cosmetics the 3D player wears now, and the Home emotes: put on in the order of the items,
// each load checked against the newest request, moved each frame at the cosmetic time.
import type { SkinViewer } from 'skinview3d';
import { invokeCommand, isDesktop } from '../bridge';
import { type CosmeticPreview, isBuiltInAura, type PreviewItem } from './cosmetic-rules';
import { homeEmoteDuration, firstAnimation, homeEmoteIds, pickEmote } from './emote-rules';
import { attachmentLayer, auraLayer, auraPicture, capeLayer, emoteLayer, type Layer } from './layers';
import { decodeImage, emotePose, loadCosmeticPreview } from './previews';

let generation = 0;
let homeGeneration = 0;
let layers: Layer[] = [];
let emote: ReturnType<typeof emoteLayer> | null = null;

// Home emotes: the catalogue's emotes, the one running and when the next one is due.
const home = { ids: [] as string[], last: null as string | null, running: null as null | { pose: (t: number) => void; start: number; duration: number }, next: 30, loading: false };

export const cosmeticTime = (progress: number) => (document.documentElement.dataset.cosmeticAnimation === 'false' ? 0 : progress);

export function wearingEmote(): boolean {
  return emote !== null || home.running !== null;
}

export function removeWorn(): void {
  generation += 1;
  for (const layer of layers.splice(0)) layer.dispose();
  emote?.dispose();
  emote = null;
  home.running = null;
}

// Puts the items on the viewer; `current` tells whether the viewer is still the one asked for.
// Answers the ids put on (failed previews are left out).
export async function wearCosmetics(v: SkinViewer, items: PreviewItem[], progress: () => number, current: () => boolean): Promise<string[]> {
  removeWorn();
  const mine = generation;
  const live = () => mine === generation && current();
  const loads = items.map((item) => (item.kind === 'aura' && isBuiltInAura(item.id) ? Promise.resolve(null) : loadCosmeticPreview(item.id)));
  const settled = await Promise.allSettled(loads);
  const built: Layer[] = [];
  const shown: string[] = [];
  const abandon = () => {
    for (const layer of built) layer.dispose();
    return [];
  };
  for (const [index, item] of items.entries()) {
    if (!live()) return abandon();
    const outcome = settled[index]!;
    if (outcome.status === 'rejected') continue;
    const preview = outcome.value as CosmeticPreview | null;
    try {
      if (item.kind === 'aura') {
        const picture = await auraPicture(item, preview);
        if (!live()) return abandon();
        built.push(auraLayer(v, item, preview, picture));
        shown.push(item.id);
      } else if (item.kind === 'emote') {
        if (!preview) continue;
        emote?.dispose();
        emote = emoteLayer(v, item, preview, progress());
        emote.pose(0.65, false);
        shown.push(item.id);
      } else if (preview) {
        const picture = await decodeImage(preview.image);
        if (!live()) return abandon();
        if (item.kind === 'cape') {
          const layer = capeLayer(v, item, preview, picture);
          if (layer) {
            layer.draw(0);
            built.push(layer);
            shown.push(item.id);
          }
        } else {
          built.push(attachmentLayer(v, item, preview, picture));
          shown.push(item.id);
        }
      }
    } catch {
      // a cosmetic that cannot be shown is left out
    }
  }
  if (!live()) return abandon();
  layers = built;
  for (const layer of layers) layer.draw(0.65);
  return shown;
}

// One frame of the worn cosmetics at progress `p` (seconds); `animate` is whether the player moves.
export function animateWorn(p: number, animate: boolean): void {
  const t = cosmeticTime(p);
  for (const layer of layers) layer.draw(t);
  if (emote) {
    emote.draw(t);
    emote.pose(p, animate && document.documentElement.dataset.cosmeticAnimation !== 'false');
  }
}

// --- Home emotes ------------------------------------------------------------------------------

export function loadHomeEmotes(signedIn: boolean): void {
  home.ids = [];
  home.running = null;
  home.next = 30;
  home.loading = false;
  const mine = ++homeGeneration;
  if (!signedIn || !isDesktop()) return;
  invokeCommand('cosmetic_catalog').then((catalog) => {
    if (mine === homeGeneration) home.ids = homeEmoteIds(catalog);
  }, () => {});
}

// Runs the Home emotes; `reset` puts the player back in the rest pose; `allowed` tells whether an
// emote may start now (motion on, visible, viewer unchanged).
export function stepHomeEmote(v: SkinViewer, p: number, dragging: boolean, reset: () => void, allowed: () => boolean): void {
  if (emote) return;
  const running = home.running;
  if (running) {
    if (p - running.start >= running.duration) {
      home.running = null;
      reset();
    } else {
      running.pose(p - running.start);
    }
    return;
  }
  if (p < home.next || dragging || home.loading || home.ids.length === 0) return;
  home.next = p + 30;
  const id = pickEmote(home.ids, home.last, Math.random);
  if (!id) return;
  home.last = id;
  home.loading = true;
  const mine = homeGeneration;
  loadCosmeticPreview(id).then((preview) => {
    if (mine !== homeGeneration || !allowed() || !preview.animation || !firstAnimation(preview.animation)) return;
    reset();
    home.running = { pose: emotePose(v.playerObject, preview.animation), start: v.animation?.progress ?? p, duration: homeEmoteDuration(firstAnimation(preview.animation)) };
  }, () => {}).finally(() => {
    home.loading = false;
  });
}
