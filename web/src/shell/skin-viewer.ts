// skinview3d with three.js is three quarters of the script. It is set up when the first figure is
// drawn, not while the page starts: the bundler wraps a module loaded with require() in a function
// that runs on the first call, so the start only parses that code and runs none of it.
import type * as Skinview from 'skinview3d';

let loaded: typeof Skinview | null = null;

export function skinview(): typeof Skinview {
  loaded ??= require('skinview3d') as typeof Skinview;
  return loaded;
}

type Three = typeof import('./three-module');

let threeLoaded: Three | null = null;

// three.js, loaded with the viewer on first use.
export function three(): Three {
  threeLoaded ??= require('./three-module') as Three;
  return threeLoaded;
}
