// What a dropped file list means, without the DOM.

export type DropVerdict = { open: string } | { notify: string };

export function judgeDrop(paths: string[]): DropVerdict {
  if (paths.length !== 1) return { notify: 'Drop one modpack at a time.' };
  const path = paths[0]!;
  if (!/\.(mrpack|zip)$/i.test(path)) return { notify: 'Choose a Modrinth .mrpack or CurseForge .zip modpack.' };
  return { open: path };
}
