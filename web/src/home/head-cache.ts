// The player-head pictures: one `player_head_skin` request per player shared by every head drawn
// for it, kept 5 minutes, at most 128 players, the oldest inserted dropped first; a failed request
// is forgotten so the next drawing asks again.

export const HEAD_TTL_MS = 5 * 60 * 1000;
export const HEAD_CACHE_SIZE = 128;

// The id a head canvas carries: only hexadecimal digits and "-".
export function headAttribute(id: string): string {
  return id.replace(/[^0-9a-fA-F-]/g, '');
}

// The cache key of a player id: without "-", lower-cased.
export function headKey(id: string): string {
  return id.replace(/-/g, '').toLowerCase();
}

export class HeadCache {
  private entries = new Map<string, { request: Promise<string>; expires: number }>();

  constructor(
    private fetch: (uuid: string) => Promise<string>,
    private now: () => number,
  ) {}

  get size(): number {
    return this.entries.size;
  }

  get(id: string): Promise<string> {
    const key = headKey(id);
    const live = this.entries.get(key);
    if (live && live.expires > this.now()) return live.request;
    this.entries.delete(key);
    const request = this.fetch(key);
    const entry = { request, expires: this.now() + HEAD_TTL_MS };
    this.entries.set(key, entry);
    while (this.entries.size > HEAD_CACHE_SIZE) this.entries.delete(this.entries.keys().next().value!);
    request.catch(() => {
      if (this.entries.get(key) === entry) this.entries.delete(key);
    });
    return request;
  }
}

// A head drawn from a skin: the face and then the hat layer, each the 8 × 8 square scaled by the
// picture's width / 64, over the whole 32 × 32 canvas (source x, y, side).
export function headSources(naturalWidth: number): [number, number, number][] {
  const s = naturalWidth > 0 ? naturalWidth / 64 : 1;
  return [[8 * s, 8 * s, 8 * s], [40 * s, 8 * s, 8 * s]];
}

// The face drawn without a skin (colour, x, y, width, height).
export const DEFAULT_FACE: readonly (readonly [string, number, number, number, number])[] = [
  ['#ad8060', 0, 0, 32, 32],
  ['#443126', 0, 0, 32, 10], ['#443126', 0, 8, 4, 12], ['#443126', 28, 8, 4, 12],
  ['#eee', 4, 16, 8, 4], ['#eee', 20, 16, 8, 4],
  ['#514381', 8, 16, 4, 4], ['#514381', 20, 16, 4, 4],
  ['#59392e', 8, 25, 16, 5],
];
