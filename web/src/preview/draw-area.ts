// Drawing only around the player. The preview renders its scene into a buffer and smooths that
// onto the canvas, each pass over every pixel; with software graphics those passes cost more than
// the rest of the window's frame. Both are cut to the player's projected bounds: the canvas around
// them stays clear (it is cleared for each frame), as the full passes would leave it.
import type { SkinViewer } from 'skinview3d';
import type { Mesh } from 'three';
import { type DrawingArea, drawingArea, SMOOTHING_REACH } from './preview-rules';

// The normalised-device bounds of everything drawn, or null when a part of it is behind the
// camera (the full passes are drawn then).
function sceneBounds(v: SkinViewer): [number, number, number, number] | null {
  v.scene.updateMatrixWorld();
  v.camera.updateMatrixWorld();
  const bounds = [Infinity, Infinity, -Infinity, -Infinity] as [number, number, number, number];
  let usable = true;
  const corner = v.camera.position.clone();
  const toCamera = v.camera.matrixWorldInverse;
  v.scene.traverseVisible((object) => {
    const o = object as Partial<Mesh> & typeof object;
    if (!usable || !o.geometry) return;
    if (!o.geometry.boundingBox) o.geometry.computeBoundingBox();
    const box = o.geometry.boundingBox;
    if (!box || box.isEmpty()) return;
    for (const x of [box.min.x, box.max.x]) for (const y of [box.min.y, box.max.y]) for (const z of [box.min.z, box.max.z]) {
      corner.set(x, y, z).applyMatrix4(o.matrixWorld);
      // In front of the camera means a negative depth in its own space.
      if (corner.clone().applyMatrix4(toCamera).z >= -v.camera.near) usable = false;
      corner.project(v.camera);
      bounds[0] = Math.min(bounds[0], corner.x);
      bounds[1] = Math.min(bounds[1], corner.y);
      bounds[2] = Math.max(bounds[2], corner.x);
      bounds[3] = Math.max(bounds[3], corner.y);
    }
  });
  return usable && bounds[0] <= bounds[2] ? bounds : null;
}

function setArea(v: SkinViewer, area: DrawingArea | null, ratio: number): void {
  const composer = v.composer;
  for (const target of [composer.renderTarget1, composer.renderTarget2]) {
    target.scissorTest = area !== null;
    if (area) {
      // The buffer is filled a smoothing reach further out than the canvas is drawn, so the smoothing
      // never reads a pixel left over from an earlier frame.
      const x = Math.max(0, Math.floor((area.x - SMOOTHING_REACH) * ratio));
      const y = Math.max(0, Math.floor((area.y - SMOOTHING_REACH) * ratio));
      target.scissor.set(x, y, Math.min(target.width, Math.ceil((area.x + area.width + SMOOTHING_REACH) * ratio)) - x,
        Math.min(target.height, Math.ceil((area.y + area.height + SMOOTHING_REACH) * ratio)) - y);
    }
  }
  if (area) v.renderer.setScissor(area.x, area.y, area.width, area.height);
  v.renderer.setScissorTest(area !== null);
}

// Renders the viewer's scene, both passes limited to the player and a smoothing reach around it.
export function renderAroundPlayer(v: SkinViewer): void {
  const b = sceneBounds(v);
  const area = b && drawingArea(b[0], b[1], b[2], b[3], v.width, v.height, SMOOTHING_REACH);
  setArea(v, area, v.renderer.getPixelRatio());
  v.render();
}
