// Player heads: small canvases drawn with the default face at once and with the player's own
// face once `player_head_skin` answers, through a cache shared by every head.
import { html, type TemplateResult } from 'lit-html';
import { invokeCommand, isDesktop } from '../bridge';
import { DEFAULT_FACE, headAttribute, HeadCache, headSources } from './head-cache';
import { decodePicture } from '../media/decode-picture';

const cache = new HeadCache((uuid) => invokeCommand<string>('player_head_skin', { uuid }), () => Date.now());

export function playerHeadCanvas(id: string): TemplateResult {
  return html`<canvas class="player-head" width="32" height="32" data-head=${headAttribute(id)} aria-hidden="true"></canvas>`;
}

function drawHead(canvas: HTMLCanvasElement, skin: HTMLImageElement | null): void {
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

export function fillPlayerHeads(root: ParentNode): void {
  for (const canvas of root.querySelectorAll<HTMLCanvasElement>('canvas.player-head')) {
    drawHead(canvas, null);
    const id = canvas.dataset.head ?? '';
    if (!isDesktop() || id === '') continue;
    cache.get(id)
      .then((url) => decodePicture(url))
      .then((picture) => {
        if (canvas.isConnected && canvas.dataset.head === id) drawHead(canvas, picture);
      })
      .catch(() => {});
  }
}
