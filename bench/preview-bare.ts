// The bare page of the preview benchmark: the pinned skinview3d viewer with the same size, skin
// and cape as the Locker's, drawn in a plain requestAnimationFrame loop; each frame's work is
// timed into window.__bareFrameWork.
import { SkinViewer } from 'skinview3d';

function picture(width: number, height: number, colour: string): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d')!;
  g.fillStyle = colour;
  g.fillRect(0, 0, width, height);
  g.fillStyle = '#f2c091';
  g.fillRect(8, 8, 8, 8);
  return canvas;
}

const query = new URLSearchParams(location.search);
const width = Number(query.get('width') ?? 300);
const height = Number(query.get('height') ?? 500);
const ratio = Number(query.get('ratio') ?? 1);
const canvas = document.createElement('canvas');
document.body.append(canvas);
const viewer = new SkinViewer({
  canvas, width, height, pixelRatio: ratio, skin: picture(64, 64, '#3a8f5c'), cape: picture(64, 32, '#7341af'),
  zoom: 0.82, fov: 42, renderPaused: true,
});
const work: number[] = [];
(globalThis as { __bareFrameWork?: number[] }).__bareFrameWork = work;
const frame = () => {
  const started = performance.now();
  viewer.controls.update();
  viewer.render();
  work.push(performance.now() - started);
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
