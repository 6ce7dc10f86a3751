// The settings page's value rules. No DOM here.
export const GAME_SIZES: [number, number][] = [
  [854, 480], [1280, 720], [1280, 800], [1600, 900], [1920, 1080], [2560, 1440], [3840, 2160],
];

// The offered sizes, with the stored one appended when it is none of them.
export function gameSizeOptions(width: number, height: number): { value: string; text: string }[] {
  const sizes = [...GAME_SIZES];
  if (!sizes.some(([w, h]) => w === width && h === height)) sizes.push([width, height]);
  return sizes.map(([w, h]) => ({ value: `${w}x${h}`, text: `${w} × ${h}` }));
}

export function parseGameSize(value: string): [number, number] | null {
  const match = /^(\d+)x(\d+)$/.exec(value);
  return match ? [Number(match[1]), Number(match[2])] : null;
}

// The slider's value inside its own bounds and the share of the track it fills.
export function rangeView(value: number, min: number, max: number): { value: number; fill: string } {
  const shown = Math.min(max, Math.max(min, Number.isFinite(value) ? value : min));
  return { value: shown, fill: `${((shown - min) / (max - min)) * 100}%` };
}

// The section whose top is the last at most 20 px below the container's top.
export function currentSection(tops: number[], containerTop: number): number {
  let current = 0;
  tops.forEach((top, index) => {
    if (top - containerTop <= 20) current = index;
  });
  return current;
}
