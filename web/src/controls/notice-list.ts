// The rules of the notice stack without the DOM: at most three shown, the same text restarts
// its notice instead of adding one, the oldest goes first.

export const MAX_NOTICES = 3;
export const DEFAULT_NOTICE_MS = 5000;

export interface NoticeEntry {
  dismiss(): void;
  restart(): void;
}

export class NoticeList<T extends NoticeEntry> {
  readonly shown = new Map<string, T>();

  // Answers false when the text was already shown (its timer restarted) or empty.
  admit(text: string): boolean {
    if (!text.trim()) return false;
    const existing = this.shown.get(text);
    if (existing) {
      existing.restart();
      return false;
    }
    while (this.shown.size >= MAX_NOTICES) {
      const oldest = this.shown.values().next().value as T;
      oldest.dismiss();
    }
    return true;
  }

  add(text: string, entry: T): void {
    this.shown.set(text, entry);
  }

  forget(text: string, entry: T): void {
    if (this.shown.get(text) === entry) this.shown.delete(text);
  }
}

// A countdown that can be paused and restarted; `schedule` is setTimeout in the page.
export class NoticeTimer {
  private handle: unknown = null;

  constructor(
    private readonly duration: number,
    private readonly onEnd: () => void,
    private readonly schedule: (run: () => void, ms: number) => unknown,
    private readonly cancel: (handle: unknown) => void,
  ) {}

  restart(): void {
    this.pause();
    this.handle = this.schedule(() => {
      this.handle = null;
      this.onEnd();
    }, this.duration);
  }

  pause(): void {
    if (this.handle !== null) this.cancel(this.handle);
    this.handle = null;
  }

  get running(): boolean {
    return this.handle !== null;
  }
}
