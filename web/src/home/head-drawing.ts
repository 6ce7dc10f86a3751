// Drawing a player head on its 32 × 32 canvas: the default face at once, the player's own face
// once the skin picture is there. Works on anything shaped like a canvas, so it runs without a page.
import { DEFAULT_FACE, headSources } from './head-cache';

export type HeadPicture = CanvasImageSource & { naturalWidth: number };
export type HeadPainter = Pick<CanvasRenderingContext2D, 'imageSmoothingEnabled' | 'fillStyle' | 'clearRect' | 'fillRect' | 'drawImage'>;
export interface HeadCanvas {
  readonly isConnected: boolean;
  readonly dataset: DOMStringMap;
  getContext(kind: '2d'): HeadPainter | null;
}

// The face of a skin picture and then its hat layer, or the default face without a picture.
export function paintHead(canvas: HeadCanvas, skin: HeadPicture | null): void {
  const g = canvas.getContext('2d');
  if (!g) return;
  g.imageSmoothingEnabled = false;
  g.clearRect(0, 0, 32, 32);
  if (skin) {
    for (const [x, y, side] of headSources(skin.naturalWidth)) g.drawImage(skin, x, y, side, side, 0, 0, 32, 32);
    return;
  }
  for (const [colour, x, y, w, h] of DEFAULT_FACE) {
    g.fillStyle = colour;
    g.fillRect(x, y, w, h);
  }
}

// Draws the default face at once; then, when `skinOf` is given and the canvas names a player, that
// player's face, unless the canvas has left the page or names another player by then. A picture
// that does not come leaves the default face.
export function fillHead(canvas: HeadCanvas, skinOf: ((id: string) => Promise<HeadPicture>) | null): void {
  paintHead(canvas, null);
  const id = canvas.dataset.head ?? '';
  if (!skinOf || id === '') return;
  skinOf(id)
    .then((picture) => {
      if (canvas.isConnected && canvas.dataset.head === id) paintHead(canvas, picture);
    })
    .catch(() => {});
}
