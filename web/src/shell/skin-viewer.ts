// skinview3d with three.js is three quarters of the script. It lives in its own module, loaded
// when the first figure is drawn, so the window's start neither fetches nor parses it.
import type * as Skinview from 'skinview3d';

let loaded: typeof Skinview | null = null;
let loading: Promise<typeof Skinview> | null = null;

// The library once it has loaded, else null.
export function skinviewIfLoaded(): typeof Skinview | null {
  return loaded;
}

export function loadSkinview(): Promise<typeof Skinview> {
  loading ??= import('skinview3d').then(
    (module) => (loaded = module),
    (error: unknown) => {
      loading = null;  // a later figure tries again
      throw error;
    },
  );
  return loading;
}
