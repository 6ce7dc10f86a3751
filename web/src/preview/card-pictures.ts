// The skin and cape cards' pictures: drawn one after another on one shared, never destroyed,
// off-screen viewer and kept (at most 100, least recently used out).
import type { SkinViewer } from 'skinview3d';
import { loadSkinview } from '../media/skin-viewer';
import { decodePicture } from '../media/decode-picture';
import { RecentCache } from './skin-rules';

const done = new RecentCache<HTMLCanvasElement>(100);
const pending = new Map<string, Promise<HTMLCanvasElement | null>>();
let queue: Promise<unknown> = Promise.resolve();
let viewer: SkinViewer | null = null;

const lockerShown = () => document.querySelector('.window[data-page="locker"]') !== null;

async function cardViewer(): Promise<SkinViewer> {
  if (viewer) return viewer;
  const skinview3d = await loadSkinview();
  viewer ??= new skinview3d.SkinViewer({
    width: 96, height: 136, pixelRatio: 2, zoom: 0.86, fov: 38, enableControls: false, renderPaused: true,
    preserveDrawingBuffer: true,
  });
  return viewer;
}

async function draw(kind: 'skin' | 'cape', image: string, slim: boolean): Promise<HTMLCanvasElement | null> {
  if (!lockerShown()) return null;
  const picture = await decodePicture(image);
  const v = await cardViewer();
  if (!lockerShown()) return null;
  v.playerObject.resetJoints();
  v.playerObject.rotation.y = -0.48;
  v.playerObject.skin.leftArm.rotation.z = 0.06;
  v.playerObject.skin.rightArm.rotation.z = -0.06;
  if (kind === 'skin') {
    v.loadSkin(picture, { model: slim ? 'slim' : 'default' });
    v.resetCape();
    v.zoom = 0.86;
  } else {
    v.resetSkin();
    v.loadCape(picture, { backEquipment: 'cape' });
    v.playerObject.rotation.y = Math.PI + 0.3;
    v.zoom = 1.1;
  }
  v.render();
  const copy = document.createElement('canvas');
  copy.width = v.canvas.width;
  copy.height = v.canvas.height;
  copy.getContext('2d')!.drawImage(v.canvas, 0, 0);
  return copy;
}

// The picture for a card, or null when the Locker is no longer shown.
export function cardPicture(key: string, kind: 'skin' | 'cape', image: string, slim: boolean): Promise<HTMLCanvasElement | null> {
  const known = done.get(key);
  if (known) return new Promise((resolve) => setTimeout(() => resolve(known), 0));
  const running = pending.get(key);
  if (running) return running;
  const render = queue.then(() => draw(kind, image, slim)).then((picture) => {
    if (picture) done.set(key, picture);
    return new Promise<HTMLCanvasElement | null>((resolve) => setTimeout(() => resolve(picture), 0));
  }).finally(() => pending.delete(key));
  pending.set(key, render);
  queue = render.catch(() => {});
  return render;
}
