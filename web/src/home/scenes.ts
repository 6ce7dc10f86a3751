// The background scenes of the Home world (id, name, pixel icon), in cycling order, and the
// picture each one shows.
export const BACKGROUND_SCENES: [string, string, string][] = [
  ['classic', 'Quindarell', 'snake'], ['millennium', 'Millennium', 'falcon'], ['hall', 'Grand Hall', 'tree'],
  ['cavern', 'Halloween', 'pumpkin'], ['dyinglight', 'Dying Light', 'crane'], ['sands_of_dawn', 'Sands of Dawn', 'pyramid'],
];

// The picture behind the window for a background setting.
export function worldPicture(background: string): string {
  return `/assets/${background}_background.png`;
}
