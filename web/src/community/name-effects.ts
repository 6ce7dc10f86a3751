// The home page's player name drawn with the rank's name effects: one inline-block span per
// character, restyled for every moment the player preview's clock hands in.
import { motionAllowed } from '../controls/motion';
import { characterLook, hasNameEffect, nameEffectNames } from './name-effect-rules';

let effects: string[] = [];

function characters(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>('.play-world .player-name .name-char')];
}

function draw(spans: HTMLElement[], t: number): void {
  spans.forEach((span, i) => {
    const look = characterLook(effects, i, t);
    span.style.color = look.color;
    span.style.transform = look.transform;
    span.style.opacity = look.opacity;
    span.style.textShadow = look.textShadow;
  });
}

export function applyNameEffects(rank: string, look: unknown): void {
  effects = nameEffectNames(rank, look);
  const name = document.querySelector<HTMLElement>('.play-world .player-name');
  if (!name) return;
  const text = name.textContent ?? '';
  const spans = [...text].map((character) => {
    const span = document.createElement('span');
    span.className = 'name-char';
    span.textContent = character;
    return span;
  });
  name.replaceChildren(...spans);
  draw(spans, 0);
}

export function animateNameEffects(t: number): void {
  if (!hasNameEffect(effects)) return;
  const spans = characters();
  if (spans.length === 0) return;
  draw(spans, motionAllowed() ? t : 0);
}
