// The animated name effects of ranked players: which effects a look names, and how each character
// of the name is coloured, moved and shadowed at a moment t (seconds). No DOM here.

const EFFECT_RANKS = new Set(['velm+', 'owner', 'partner', 'staff']);

type Rgb = [number, number, number];

const hex = (text: string): Rgb => [1, 3, 5].map((at) => parseInt(text.slice(at, at + 2), 16)) as Rgb;

// Colour effects: from colour A to colour B by a factor of the character's phase.
const COLOUR_EFFECTS: Record<string, [Rgb, Rgb, (s: number, i: number, t: number) => number]> = {
  Gradient: [hex('#b37cff'), hex('#64e5d5'), (_s, i) => (i % 16) / 15],
  Metallic: [hex('#686c7a'), hex('#f5f7ff'), (s) => s ** 2],
  Iterating: [hex('#a287cb'), hex('#ffffff'), (s) => s ** 12],
  Golden: [hex('#ed8b19'), hex('#fff1a0'), (s) => s],
  Shimmer: [hex('#9c66ed'), hex('#ffffff'), (s) => s ** 5],
  Fire: [hex('#ff542e'), hex('#ffe685'), (s) => s],
  Pulse: [hex('#8055ad'), hex('#e9cfff'), (_s, _i, t) => 0.5 + 0.5 * Math.sin(2.5 * t)],
  Aurora: [hex('#ad72ff'), hex('#79e8d6'), (s) => s],
};

export interface CharacterLook {
  color: string;
  transform: string;
  opacity: string;
  textShadow: string;
}

// The effect names of a rank and look: a list of names, or one text joined by "+".
export function nameEffectNames(rank: string, look: unknown): string[] {
  if (!EFFECT_RANKS.has(rank)) return [];
  const record = (look && typeof look === 'object' ? look : {}) as { nameEffects?: unknown; nameEffect?: unknown };
  if (Array.isArray(record.nameEffects)) return record.nameEffects.filter((e): e is string => typeof e === 'string');
  const single = typeof record.nameEffect === 'string' ? record.nameEffect : 'None';
  return single.split('+');
}

export function hasNameEffect(names: readonly string[]): boolean {
  return names.some((name) => name !== 'None');
}

function mixColour(a: Rgb, b: Rgb, f: number): Rgb {
  return [0, 1, 2].map((c) => Math.floor(a[c]! * (1 - f) + b[c]! * f)) as Rgb;
}

function rainbow(t: number, i: number): Rgb {
  const h = ((((0.12 * t + 0.06 * i) % 1) + 1) % 1) * 6;
  const x = 1 - Math.abs((h % 2) - 1);
  const sextant = Math.min(5, Math.floor(h));
  const channels: Rgb[] = [[1, x, 0], [x, 1, 0], [0, 1, x], [0, x, 1], [x, 0, 1], [1, 0, x]];
  return channels[sextant]!.map((v) => (0.35 + 0.65 * v) * 255) as Rgb;
}

const css = ([r, g, b]: Rgb) => `rgb(${r}, ${g}, ${b})`;

// How character i of the name looks at time t under the given effects.
export function characterLook(names: readonly string[], i: number, t: number): CharacterLook {
  const has = new Set(names);
  const s = 0.5 + 0.5 * Math.sin(2.8 * t - 0.48 * i);
  const a = 3 * t - 0.5 * i;

  const colours: Rgb[] = [];
  for (const [name, [from, to, factor]] of Object.entries(COLOUR_EFFECTS))
    if (has.has(name)) colours.push(mixColour(from, to, factor(s, i, t)));
  if (has.has('Rainbow')) colours.push(rainbow(t, i));
  const colour: Rgb = colours.length === 0
    ? [255, 255, 255]
    : ([0, 1, 2].map((c) => Math.floor(colours.reduce((sum, rgb) => sum + rgb[c]!, 0) / colours.length)) as Rgb);

  let x = 0;
  let y = 0;
  if (has.has('Shaking')) {
    x += 1.5 * Math.sin(31 * t + 7 * i);
    y += 1.5 * Math.cos(37 * t + 11 * i);
  }
  if (has.has('Waving')) y += 3.75 * Math.sin(a);
  if (has.has('Iterating')) y -= 1.8 * (0.5 + 0.5 * Math.sin(a)) ** 12;
  const parts = [`translate(${round(x)}px, ${round(y)}px)`];
  if (has.has('Flipping')) parts.push(`rotate(${round(180 * Math.sin(2 * t - 0.35 * i))}deg)`);
  if (has.has('Skewing')) parts.push(`skewX(${round((Math.atan(0.2 * Math.sin(a)) * 180) / Math.PI)}deg)`);
  if (has.has('Growing')) parts.push(`scale(${round(1 + 0.12 * Math.sin(a))})`);
  const opacity = has.has('Fade') ? String(round(0.4 + 0.6 * (0.5 + 0.5 * Math.sin(2 * t)))) : '';

  const shadows: string[] = [];
  if (has.has('Glowing')) shadows.push(`0 0 5px ${css(colour)}`);
  if (has.has('Outline')) shadows.push('2px 0 #181020', '-2px 0 #181020', '0 2px #181020', '0 -2px #181020');
  if (has.has('Chromatic')) shadows.push('-2px 0 #FA629B', '2px 0 #60EBFF');
  shadows.push('2px 2px #0009');

  return { color: css(colour), transform: parts.join(' '), opacity, textShadow: shadows.join(', ') };
}

const round = (v: number) => Math.round(v * 1000) / 1000;
