// skinview3d with three.js is three quarters of the script. It is set up when the first figure is
// drawn, not while the page starts: the bundler wraps a module loaded with require() in a function
// that runs on the first call, so the start only parses that code and runs none of it.
import type * as Skinview from 'skinview3d';

let loaded: typeof Skinview | null = null;

export function skinview(): typeof Skinview {
  loaded ??= require('skinview3d') as typeof Skinview;
  return loaded;
}
