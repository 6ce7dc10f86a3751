// Player heads: small canvases drawn with the default face at once and with the player's own
// face once `player_head_skin` answers, through a cache shared by every head.
import { html, type TemplateResult } from 'lit-html';
import { invokeCommand, isDesktop } from '../bridge';
import { decodePicture } from '../media/decode-picture';
import { headAttribute, HeadCache } from './head-cache';
import { fillHead } from './head-drawing';

const cache = new HeadCache((uuid) => invokeCommand<string>('player_head_skin', { uuid }), () => Date.now());
const skinOf = (id: string) => cache.get(id).then((url) => decodePicture(url));

export function playerHeadCanvas(id: string): TemplateResult {
  return html`<canvas class="player-head" width="32" height="32" data-head=${headAttribute(id)} aria-hidden="true"></canvas>`;
}

// One head canvas (as `playerHeadCanvas` makes it), drawn at once and again with the player's face.
export function fillPlayerHead(canvas: HTMLCanvasElement): void {
  fillHead(canvas, isDesktop() ? skinOf : null);
}

export function fillPlayerHeads(root: ParentNode): void {
  for (const canvas of root.querySelectorAll<HTMLCanvasElement>('canvas.player-head')) fillPlayerHead(canvas);
}
