// Gives the audio element an address it can play. WebKitGTK refuses audio from the velmora://
// scheme ("source not supported") but decodes the same bytes from a data: address, and the page
// may not fetch its own files (connect-src 'none'). So every built-in sound under /assets/ has a
// sibling script module, "<file>.js", made by the build, whose default export is the sound as a
// data: address. The module is imported when the sound is first wanted, which keeps the bytes out
// of the start-up script; data: addresses (what the core hands over) are played as they are.

export type ModuleLoader = (path: string) => Promise<{ default?: unknown }>;

const ASSET_SOUND = /^\/assets\/[a-z0-9_\-/]+\.ogg$/;

export function soundModulePath(path: string): string | null {
  return ASSET_SOUND.test(path) && !path.includes('..') && !path.includes('//') ? `${path}.js` : null;
}

const loadModule: ModuleLoader = (path) => import(/* runtime module */ path) as Promise<{ default?: unknown }>;

export function playableAudioLoader(load: ModuleLoader): (path: string) => Promise<string> {
  const known = new Map<string, Promise<string>>();
  return (path) => {
    if (path.startsWith('data:audio/')) return Promise.resolve(path);
    const module = soundModulePath(path);
    if (!module) return Promise.reject(new Error(`No playable sound at ${path}.`));
    let answer = known.get(module);
    if (!answer) {
      answer = load(module).then((m) => {
        if (typeof m.default !== 'string' || !m.default.startsWith('data:audio/')) throw new Error(`No playable sound at ${path}.`);
        return m.default;
      });
      // A failed load may be tried again later.
      answer.catch(() => known.delete(module));
      known.set(module, answer);
    }
    return answer;
  };
}

export const playableAudioUrl: (path: string) => Promise<string> = playableAudioLoader(loadModule);
