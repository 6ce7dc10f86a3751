// The animated sky's arithmetic: the hour, the light, colour mixes and where each body sits.
// The canvas painting itself lives in sky.ts.

export type Rgb = [number, number, number];
export type SkyTime = 'day' | 'night' | 'cycle' | 'auto';

export function skyHour(time: string, skySpeed: number, runSeconds: number, clock: Date): number {
  if (time === 'day') return 12;
  if (time === 'night') return 0;
  if (time === 'cycle') return (12 + (runSeconds * 24) / (Math.max(1, skySpeed) * 60)) % 24;
  return clock.getHours() + clock.getMinutes() / 60 + clock.getSeconds() / 3600;
}

export function skyLight(hour: number): number {
  const e = ((hour % 24) + 24) % 24;
  return Math.min(1, Math.max(0, (Math.sin(((e - 6) * Math.PI) / 12) + 0.18) / 1.18));
}

export function mixRgb(a: Rgb, b: Rgb, t: number): Rgb {
  return [0, 1, 2].map((i) => Math.round(a[i]! + (b[i]! - a[i]!) * t)) as Rgb;
}

export const rgb = (c: Rgb): string => `rgb(${c[0]} ${c[1]} ${c[2]})`;

export function canvasSize(hostWidth: number, hostHeight: number): [number, number] {
  const width = Math.min(900, Math.max(320, Math.round(hostWidth * 0.8)));
  const height = Math.max(1, Math.round((width * hostHeight) / Math.max(1, hostWidth)));
  return [width, height];
}

export interface Star { x: number; y: number; size: number; alpha: number }

export function stars(width: number, height: number, light: number): Star[] {
  if (1 - light <= 0.02) return [];
  return Array.from({ length: 54 }, (_, v) => ({
    x: Math.floor((((73 * v + 29) % 509) / 509) * width),
    y: Math.floor((((47 * v + 13) % 211) / 211) * height * 0.83),
    size: v % 13 === 0 ? 2 : 1,
    alpha: (1 - light) * (0.38 + 0.42 * (0.5 + 0.5 * Math.sin(2 * v))),
  }));
}

export interface Body { x: number; y: number; size: number; unit: number; shown: boolean }

// v 0 is the sun, v 1 the moon.
export function celestialBody(v: 0 | 1, hour: number, width: number, height: number): Body {
  const unit = Math.max(1, Math.round(width / 220));
  const size = 15 * unit;
  const a = ((hour - 6 + 12 * v) * Math.PI) / 12;
  const x = width * 0.5 - Math.cos(a) * width * 0.48;
  const y = height * 0.88 - Math.sin(a) * height * 0.73 + Math.sin(v) * unit * 0.4;
  return { x, y, size, unit, shown: y <= height + size };
}

export const SKY_BASE: Record<'violet' | 'classic', [Rgb, Rgb, Rgb, Rgb]> = {
  violet: [[15, 9, 39], [78, 34, 151], [45, 22, 90], [134, 74, 194]],
  classic: [[81, 67, 108], [174, 147, 228], [131, 114, 152], [235, 219, 251]],
};
export const HILLS: [Rgb, Rgb][] = [[[56, 25, 111], [97, 45, 161]], [[91, 42, 158], [148, 83, 206]], [[41, 21, 75], [64, 31, 106]]];

export function skyVariables(light: number, hostWidth: number, classic: boolean): Record<string, string> {
  const cloud: [Rgb, Rgb] = classic ? [[220, 213, 232], [255, 255, 255]] : [[55, 49, 73], [81, 72, 98]];
  const edge: [Rgb, Rgb] = classic ? [[182, 173, 201], [213, 208, 232]] : [[45, 39, 62], [66, 58, 84]];
  return {
    '--sky-travel': `${hostWidth * 1.35}px`,
    '--cloud-color': rgb(mixRgb(cloud[0], cloud[1], light)),
    '--cloud-edge': rgb(mixRgb(edge[0], edge[1], light)),
    '--bird-color': light > 0.2 ? '#77638f' : '#a89ab8',
  };
}

export interface Drifter { top: number; duration: number; delay: number; width?: number; height?: number; beat?: number }

export function clouds(): Drifter[] {
  return Array.from({ length: 5 }, (_, c) => ({ top: 20 + ((17 * c) % 53), width: c % 2 ? 15 : 21, height: c % 2 ? 4 : 5,
    duration: 190 - 11 * c, delay: -29 * c }));
}

export function birds(): Drifter[] {
  return Array.from({ length: 5 }, (_, c) => ({ top: 16 + 10.5 * c, duration: 82 + 6 * c, delay: -17 * c, beat: 0.7 + 0.09 * c }));
}

// One parallax frame: the offset moves toward the target by 1 − e^(−8·dt).
export function parallaxStep(current: number, target: number, frameSeconds: number): number {
  return current + (target - current) * (1 - Math.exp(-8 * Math.min(0.05, frameSeconds)));
}

export const sceneParallax = (offset: number, size: number, span: number): number =>
  Math.min(span / 2, Math.max(-span / 2, (offset / size - 0.5) * -span));

// Balloons: who may fly next. Friends refreshed 45 s ago or longer give no candidate; the friend
// shown last is left out unless nobody else remains.
export interface BalloonFriend { id: string; name: string }

export function balloonCandidates(friends: BalloonFriend[], updatedAt: number, now: number, lastShown: string | null): BalloonFriend[] {
  if (now - updatedAt >= 45000) return [];
  const others = friends.filter((f) => f.id !== lastShown);
  return others.length ? others : friends;
}
