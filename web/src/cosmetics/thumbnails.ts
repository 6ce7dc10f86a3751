// The 160 × 160 cosmetic pictures of the Locker's and Shop's cards: drawn only when their picture
// or frame changes, animated only while visible, in the foreground and allowed to move. Emotes
// are posed on one shared hidden viewer, released as soon as no thumbnail remains.
import type { SkinViewer } from 'skinview3d';
import { isForeground, isSoftwareGraphics, trackForeground } from '../controls/input';
import { loadSkinview, skinview } from '../media/skin-viewer';
import { drawAuraBadge } from './aura-badges';
import {
  capeThumbnailRect, type CosmeticPreview, fitRect, isBuiltInAura, spriteFrameRect, thumbnailAnimates, variantOffset,
  wingPlacement, wingThumbnailRects,
} from './cosmetic-rules';
import { capeFrameDriver, type CapeFrameDriver, decodeImage, emotePose, loadCosmeticPreview } from './previews';

interface Thumbnail {
  canvas: HTMLCanvasElement;
  preview: CosmeticPreview;
  still: HTMLImageElement;
  driver: CapeFrameDriver | null;
  kind: string;
  born: number;
  picture: HTMLImageElement | null;
  frame: string;
  visible: boolean;
}

const thumbnails = new Map<HTMLCanvasElement, Thumbnail>();
let emoteViewer: SkinViewer | null = null;
let emoteSkin: { picture: HTMLImageElement; slim: boolean } | null = null;
let timer: ReturnType<typeof setInterval> | null = null;
let lastRedraw = 0;
let watching: (() => void)[] = [];

const PLACEHOLDER_RECTS: [string, number, number, number, number][] = [
  ['#a67b5b', 0, 0, 32, 16], ['#7b35a4', 0, 16, 56, 16], ['#3a355c', 16, 48, 32, 16],
];

function placeholderSkin(): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext('2d')!;
  for (const [color, x, y, w, h] of PLACEHOLDER_RECTS) {
    g.fillStyle = color;
    g.fillRect(x, y, w, h);
  }
  return canvas;
}

function viewerForEmotes(): SkinViewer {
  if (!emoteViewer) {
    emoteViewer = new (skinview().SkinViewer)({
      width: 160, height: 160, pixelRatio: 1, zoom: 0.78, enableControls: false, renderPaused: true, preserveDrawingBuffer: true,
      skin: emoteSkin?.picture ?? placeholderSkin(), model: emoteSkin?.slim ? 'slim' : 'default',
    });
  }
  return emoteViewer;
}

function releaseEmoteViewer(): void {
  if (!emoteViewer) return;
  emoteViewer.dispose();
  emoteViewer.renderer.forceContextLoss();
  emoteViewer = null;
}

// Called whenever the 3D preview shows a skin.
export function setEmoteThumbnailSkin(picture: HTMLImageElement, slim: boolean): void {
  emoteSkin = { picture, slim };
  if (!emoteViewer) return;
  emoteViewer.loadSkin(picture, { model: slim ? 'slim' : 'default' });
  for (const thumbnail of thumbnails.values()) if (thumbnail.kind === 'emote') thumbnail.frame = '';
  redrawAll();
}

const root = () => document.documentElement;
const animationAllowed = () => root().dataset.motion !== 'false' && root().dataset.cosmeticAnimation !== 'false'
  && !(globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false);

function draw(thumbnail: Thumbnail, t: number): void {
  const { canvas, preview, kind } = thumbnail;
  const picture = thumbnail.driver ? thumbnail.driver.at(t) : thumbnail.still;
  const w = picture.naturalWidth, h = picture.naturalHeight;
  let frame: string;
  if (kind === 'emote') frame = String(t);
  else if (kind === 'cape') frame = '';
  else frame = JSON.stringify(spriteFrameRect(preview.renderer, w, h, t));
  if (picture === thumbnail.picture && frame === thumbnail.frame) return;
  thumbnail.picture = picture;
  thumbnail.frame = frame;
  const g = canvas.getContext('2d');
  if (!g) return;
  g.clearRect(0, 0, 160, 160);
  g.imageSmoothingEnabled = false;
  if (kind === 'emote') {
    const v = viewerForEmotes();
    v.playerObject.resetJoints();
    v.playerObject.position.set(0, 0, 0);
    v.playerObject.scale.set(1, 1, 1);
    v.playerObject.rotation.set(0, -0.25, 0);
    emotePose(v.playerObject, preview.animation)(t);
    v.render();
    g.drawImage(v.canvas, 0, 0, 160, 160);
    return;
  }
  if (kind === 'cape') {
    const { source, smooth } = capeThumbnailRect(preview.renderer, w);
    g.imageSmoothingEnabled = smooth;
    g.drawImage(picture, source.x, source.y, source.w, source.h, 40, 8, 80, 128);
    return;
  }
  if (kind === 'wing') {
    const left = spriteFrameRect(preview.renderer, w, h, t, variantOffset(preview.renderer, -1));
    const right = spriteFrameRect(preview.renderer, w, h, t, variantOffset(preview.renderer, 1));
    const place = wingThumbnailRects(left, right);
    g.imageSmoothingEnabled = place.smooth;
    g.drawImage(picture, right.x, right.y, right.w, right.h, place.right.x, place.right.y, place.right.w, place.right.h);
    g.save();
    if (wingPlacement(preview.renderer, -1, 0, 0).mirrored) {
      g.translate(place.left.x * 2 + place.left.w, 0);
      g.scale(-1, 1);
    }
    g.drawImage(picture, left.x, left.y, left.w, left.h, place.left.x, place.left.y, place.left.w, place.left.h);
    g.restore();
    return;
  }
  const cell = spriteFrameRect(preview.renderer, w, h, t);
  const { target, smooth } = fitRect(cell, 136);
  g.imageSmoothingEnabled = smooth;
  g.drawImage(picture, cell.x, cell.y, cell.w, cell.h, target.x, target.y, target.w, target.h);
}

function prune(): void {
  for (const [canvas, thumbnail] of thumbnails) {
    if (canvas.isConnected) continue;
    thumbnail.driver?.dispose();
    thumbnails.delete(canvas);
  }
  if (thumbnails.size === 0) {
    releaseEmoteViewer();
    for (const undo of watching.splice(0)) undo();
    stopTimer();
  }
}

function stopTimer(): void {
  if (timer) clearInterval(timer);
  timer = null;
}

function redrawAll(): void {
  prune();
  const moving = animationAllowed() && isForeground();
  const now = performance.now();
  lastRedraw = now;
  let animating = false;
  for (const thumbnail of thumbnails.values()) {
    if (!thumbnail.visible) continue;
    const animates = thumbnailAnimates(thumbnail.kind, thumbnail.preview);
    draw(thumbnail, moving && animates ? (now - thumbnail.born) / 1000 : 0.65);
    animating ||= moving && animates;
  }
  if (!animating) return stopTimer();
  if (timer) return;
  const every = isSoftwareGraphics() ? 1000 / 8 : 1000 / 15;
  timer = setInterval(() => {
    if (performance.now() - lastRedraw >= (isSoftwareGraphics() ? 125 : 66)) redrawAll();
  }, every);
}

let visibility: IntersectionObserver | null = null;

function watch(): void {
  if (watching.length > 0) return;
  visibility = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const thumbnail = thumbnails.get(entry.target as HTMLCanvasElement);
      if (thumbnail) thumbnail.visible = entry.isIntersecting;
    }
    redrawAll();
  });
  const pageChanges = new MutationObserver(() => prune());
  pageChanges.observe(document.body, { childList: true, subtree: true });
  const attributes = new MutationObserver(() => redrawAll());
  attributes.observe(root(), { attributes: true, attributeFilter: ['data-motion', 'data-cosmetic-animation'] });
  const query = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)');
  query?.addEventListener('change', redrawAll);
  const stopForeground = trackForeground(redrawAll);
  const observer = visibility;
  watching = [
    () => observer.disconnect(), () => pageChanges.disconnect(), () => attributes.disconnect(),
    () => query?.removeEventListener('change', redrawAll), stopForeground,
  ];
}

function unavailable(container: HTMLElement, canvas: HTMLCanvasElement): void {
  if (!canvas.isConnected) return;
  container.replaceChildren('Preview unavailable');
  container.classList.add('preview-unavailable');
}

// Fills a card element with a picture of the cosmetic.
export function drawCosmeticThumbnail(container: HTMLElement, id: string, kind: string): void {
  if (kind === 'aura' && isBuiltInAura(id)) {
    const badge = drawAuraBadge(id);
    badge.className = 'cosmetic-thumbnail';
    container.replaceChildren(badge);
    return;
  }
  const canvas = document.createElement('canvas');
  canvas.width = 160;
  canvas.height = 160;
  canvas.className = 'cosmetic-thumbnail';
  container.replaceChildren(canvas);
  loadCosmeticPreview(id).then(async (preview) => {
    const still = await decodeImage(preview.image);
    if (kind === 'emote') await loadSkinview();
    if (!canvas.isConnected) return;
    const thumbnail: Thumbnail = {
      canvas, preview, still, driver: kind === 'cape' ? capeFrameDriver(preview, still) : null, kind, born: performance.now(),
      picture: null, frame: '', visible: false,
    };
    thumbnails.set(canvas, thumbnail);
    watch();
    draw(thumbnail, 0.65);
    visibility?.observe(canvas);
  }).catch(() => unavailable(container, canvas));
}
