// skinview3d with three.js is three quarters of the script. It lives in its own modules, loaded
// when the first figure is drawn, so the window's start neither fetches nor parses it.
import type * as Skinview from 'skinview3d';
import type { SkinViewer } from 'skinview3d';

type Three = typeof import('./three-module');

let loaded: typeof Skinview | null = null;
let threeLoaded: Three | null = null;
let loading: Promise<typeof Skinview> | null = null;

// The library once it has loaded, else null.
export function skinviewIfLoaded(): typeof Skinview | null {
  return loaded;
}

// Loads the viewer with the parts of three.js the cosmetics draw with.
export function loadSkinview(): Promise<typeof Skinview> {
  loading ??= Promise.all([import('skinview3d'), import('./three-module')]).then(
    ([module, threeModule]) => {
      threeLoaded = threeModule;
      return (loaded = module);
    },
    (error: unknown) => {
      loading = null;  // a later figure tries again
      throw error;
    },
  );
  return loading;
}

// The viewer, for code that runs only once a figure exists (loadSkinview has resolved).
export function skinview(): typeof Skinview {
  if (!loaded) throw new Error('The 3D viewer is not loaded yet.');
  return loaded;
}

// three.js, under the same rule.
export function three(): Three {
  if (!threeLoaded) throw new Error('The 3D viewer is not loaded yet.');
  return threeLoaded;
}

// Ends a viewer and hands its WebGL context back at once instead of when it is collected.
export function destroyViewer(v: SkinViewer): void {
  v.dispose();
  v.renderer.forceContextLoss();
}

// A kept viewer draws again only while its WebGL context lives.
export function viewerUsable(v: SkinViewer): boolean {
  return !v.renderer.getContext().isContextLost();
}
