// The two bounded caches shared by every view of cosmetics, without the DOM: packaged previews by
// item id (five minutes, 80 entries, 96,000,000 characters of pictures, at most two requests at
// once, one request per id) and decoded pictures by address (40 pictures, 128 MiB).
import type { CosmeticPreview } from './cosmetic-rules';

export const PREVIEW_TTL_MS = 300_000;
export const PREVIEW_MAX_ENTRIES = 80;
export const PREVIEW_MAX_CHARS = 96_000_000;
export const PREVIEW_PARALLEL = 2;

export function previewChars(preview: CosmeticPreview): number {
  let chars = typeof preview.image === 'string' ? preview.image.length : 0;
  if (Array.isArray(preview.capeFrames)) for (const frame of preview.capeFrames) chars += typeof frame === 'string' ? frame.length : 0;
  return chars;
}

export class PreviewCache {
  private readonly entries = new Map<string, { preview: CosmeticPreview; stored: number; chars: number }>();
  private readonly inFlight = new Map<string, Promise<CosmeticPreview>>();
  private readonly waiting: (() => void)[] = [];
  private running = 0;

  constructor(
    private readonly request: (id: string) => Promise<CosmeticPreview>,
    private readonly now: () => number = Date.now,
  ) {}

  load(id: string): Promise<CosmeticPreview> {
    const entry = this.entries.get(id);
    if (entry && this.now() - entry.stored < PREVIEW_TTL_MS) {
      this.entries.delete(id);
      this.entries.set(id, entry);
      return Promise.resolve(entry.preview);
    }
    const running = this.inFlight.get(id);
    if (running) return running;
    const started = new Promise<CosmeticPreview>((resolve, reject) => {
      this.waiting.push(() => {
        this.running += 1;
        let call: Promise<CosmeticPreview>;
        try {
          call = this.request(id);
        } catch (error) {
          call = Promise.reject(error);
        }
        call.then((preview) => {
          this.store(id, preview);
          resolve(preview);
        }, reject).finally(() => {
          this.inFlight.delete(id);
          this.running -= 1;
          this.pump();
        });
      });
    });
    this.inFlight.set(id, started);
    this.pump();
    return started;
  }

  has(id: string): boolean {
    return this.entries.has(id);
  }

  ids(): string[] {
    return [...this.entries.keys()];
  }

  get runningCount(): number {
    return this.running;
  }

  private pump(): void {
    while (this.running < PREVIEW_PARALLEL && this.waiting.length > 0) this.waiting.shift()!();
  }

  private store(id: string, preview: CosmeticPreview): void {
    this.entries.delete(id);
    this.entries.set(id, { preview, stored: this.now(), chars: previewChars(preview) });
    let total = 0;
    for (const entry of this.entries.values()) total += entry.chars;
    for (const [key, entry] of this.entries) {
      if (this.entries.size <= PREVIEW_MAX_ENTRIES && total <= PREVIEW_MAX_CHARS) break;
      this.entries.delete(key);
      total -= entry.chars;
    }
  }
}

export const DECODED_MAX_PICTURES = 40;
export const DECODED_MAX_BYTES = 134_217_728;

export interface Decoded<P> { picture: P; width: number; height: number }

// Decoded pictures in insertion order; a failed decode leaves no entry.
export class DecodedCache<P> {
  private readonly entries = new Map<string, { decode: Promise<P>; bytes: number }>();

  constructor(private readonly decode: (url: string) => Promise<Decoded<P>>) {}

  get(url: string): Promise<P> {
    const known = this.entries.get(url);
    if (known) return known.decode;
    const record = { decode: null as unknown as Promise<P>, bytes: 0 };
    record.decode = this.decode(url).then((done) => {
      if (this.entries.get(url) === record) {
        const bytes = Math.max(0, done.width) * Math.max(0, done.height) * 4;
        record.bytes = Number.isFinite(bytes) ? bytes : DECODED_MAX_BYTES;
        this.trim();
      }
      return done.picture;
    }, (error) => {
      if (this.entries.get(url) === record) this.entries.delete(url);
      throw error;
    });
    this.entries.set(url, record);
    this.trim();
    return record.decode;
  }

  get size(): number {
    return this.entries.size;
  }

  has(url: string): boolean {
    return this.entries.has(url);
  }

  private trim(): void {
    let bytes = 0;
    for (const entry of this.entries.values()) bytes += entry.bytes;
    for (const [url, entry] of this.entries) {
      if (this.entries.size <= DECODED_MAX_PICTURES && bytes <= DECODED_MAX_BYTES) break;
      this.entries.delete(url);
      bytes -= entry.bytes;
    }
  }
}
