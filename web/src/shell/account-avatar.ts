// The title bar's account figure: the player drawn once by skinview3d on the account button's
// canvas, or, where the window has no WebGL, the skin's face drawn flat on a 2D canvas. Signed
// out it shows the dark silhouette; signed in, the account's skin, or the launcher's own skin
// while the account's is not known.
import type { SkinViewer } from 'skinview3d';
import { fetchPlayerSkin } from '../community/player-skin';
import { silhouette } from '../preview/player-preview';
import { afterNextFrame } from './after-frame';
import { avatarPixelRatio, avatarSize, FACE_LAYERS } from './avatar-rules';
import { destroyViewer, loadSkinview, viewerUsable } from '../media/skin-viewer';

export const DEFAULT_SKIN = '/assets/default_skin.png';

let viewer: SkinViewer | null = null;
let generation = 0;

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('Skin unavailable.'));
    image.src = src;
  });
}

// The skin to show: the account's, the launcher's own while it is not known, or the silhouette.
async function chooseSkin(account: { uuid: string } | null, desktop: boolean): Promise<HTMLImageElement | HTMLCanvasElement> {
  if (!account) return silhouette();
  let source = DEFAULT_SKIN;
  if (desktop) {
    try {
      source = await fetchPlayerSkin(account.uuid);
    } catch {
      source = DEFAULT_SKIN;
    }
  }
  try {
    return await loadImage(source);
  } catch {
    return loadImage(DEFAULT_SKIN);
  }
}

// The face (and the outer layer over it) scaled to the canvas without smoothing.
function drawFlatFace(canvas: HTMLCanvasElement, skin: HTMLImageElement | HTMLCanvasElement): void {
  const g = canvas.getContext('2d');
  if (!g) throw new Error('No canvas.');
  g.imageSmoothingEnabled = false;
  g.clearRect(0, 0, canvas.width, canvas.height);
  const side = Math.min(canvas.width, canvas.height);
  const x = (canvas.width - side) / 2, y = (canvas.height - side) / 2;
  const scale = skin.width / 64;
  for (const [u, v] of FACE_LAYERS) g.drawImage(skin, u * scale, v * scale, 8 * scale, 8 * scale, x, y, side, side);
}

function show(canvas: HTMLCanvasElement, signedIn: boolean, figure: '3d' | 'flat'): void {
  canvas.dataset.figure = figure;
  canvas.style.opacity = signedIn ? '1' : '0.75';
  canvas.hidden = false;
  canvas.parentElement?.querySelector('.icon')?.setAttribute('hidden', '');
}

// A fresh canvas in place of one whose context could not be made.
function replaceCanvas(canvas: HTMLCanvasElement): HTMLCanvasElement {
  const next = canvas.cloneNode(false) as HTMLCanvasElement;
  canvas.replaceWith(next);
  return next;
}

// Stops any drawing under way. The 3D figure itself is kept for the next drawing, which moves its
// canvas into the new title bar: every new figure would be a new WebGL context, and the browser
// only lets go of an old one when it collects it, forcing the oldest out once there are too many.
export function disposeAccountAvatar(): void {
  generation += 1;
}

function dropViewer(): void {
  if (viewer) destroyViewer(viewer);
  viewer = null;
}

// The kept figure drawn again when the window shows again or its context came back.
function redrawKept(): void {
  if (viewer && viewer.canvas.isConnected && document.visibilityState === 'visible') viewer.render();
}

// The kept figure drawn with the given skin in place of the title bar's fresh canvas, or null
// when there is no usable kept figure.
function reuseViewer(canvas: HTMLCanvasElement, size: { width: number; height: number },
                     skin: HTMLImageElement | HTMLCanvasElement, slim: boolean): SkinViewer | null {
  const kept = viewer;
  if (!kept) return null;
  if (!viewerUsable(kept)) {
    dropViewer();
    return null;
  }
  if (kept.canvas !== canvas) {
    kept.canvas.id = canvas.id;
    kept.canvas.className = canvas.className;
    canvas.replaceWith(kept.canvas);
  }
  // A new size or pixel ratio remakes the drawing buffers, so each is set only when it changed.
  if (kept.width !== size.width || kept.height !== size.height) kept.setSize(size.width, size.height);
  const ratio = avatarPixelRatio(devicePixelRatio);
  if (kept.pixelRatio !== ratio) kept.pixelRatio = ratio;
  kept.loadSkin(skin, { model: slim ? 'slim' : 'default' });
  return kept;
}

function makeViewer(skinview3d: Awaited<ReturnType<typeof loadSkinview>>, canvas: HTMLCanvasElement,
                    size: { width: number; height: number }, skin: HTMLImageElement | HTMLCanvasElement,
                    slim: boolean): SkinViewer {
  const made = new skinview3d.SkinViewer({
    canvas, width: size.width, height: size.height, skin, model: slim ? 'slim' : 'default',
    zoom: 1.15, pixelRatio: avatarPixelRatio(devicePixelRatio), renderPaused: true, enableControls: false,
  });
  canvas.addEventListener('webglcontextrestored', redrawKept);
  document.addEventListener('visibilitychange', redrawKept);  // added once: the same listener
  return made;
}

// Draws the figure once the freshly rendered window is on screen: setting up the 3D figure takes
// longer than the window's whole first frame, which would wait for it. A render or dispose in
// between drops this drawing.
export function drawAccountAvatarSoon(account: { uuid: string; slim?: boolean } | null, desktop: boolean): void {
  const mine = generation;
  afterNextFrame(() => {
    if (mine === generation) void drawAccountAvatar(account, desktop);
  });
}

// Draws the figure for the account on the title bar's canvas; a later render drops this one.
export async function drawAccountAvatar(account: { uuid: string; slim?: boolean } | null, desktop: boolean): Promise<void> {
  disposeAccountAvatar();
  const mine = generation;
  let canvas = document.getElementById('account-skin') as HTMLCanvasElement | null;
  if (!canvas) return;
  const size = avatarSize(canvas.clientWidth, canvas.clientHeight);
  let skin: HTMLImageElement | HTMLCanvasElement;
  let skinview3d: Awaited<ReturnType<typeof loadSkinview>>;
  try {
    skin = await chooseSkin(account, desktop);
    skinview3d = await loadSkinview();
  } catch {
    return;  // the fallback icon stays
  }
  if (mine !== generation || !canvas.isConnected) return;
  const slim = Boolean(account?.slim);
  try {
    const made = reuseViewer(canvas, size, skin, slim) ?? makeViewer(skinview3d, canvas, size, skin, slim);
    viewer = made;
    canvas = made.canvas;
    made.playerObject.rotation.y = -0.38;
    made.render();
  } catch {
    dropViewer();
    canvas = replaceCanvas(canvas);
    canvas.width = size.width;
    canvas.height = size.height;
    try {
      drawFlatFace(canvas, skin);
    } catch {
      return;
    }
  }
  show(canvas, account !== null, viewer ? '3d' : 'flat');
}
