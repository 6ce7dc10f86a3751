// The keyboard of the custom select, without the DOM: which entry a key makes active.

export interface Entry {
  label: string;
  disabled: boolean;
}

const enabled = (entries: Entry[]) => entries.map((e, i) => (e.disabled ? -1 : i)).filter((i) => i >= 0);

// The enabled entry `steps` enabled entries away from `active`, clamped at the ends.
export function moveActive(entries: Entry[], active: number, steps: number): number {
  const list = enabled(entries);
  if (!list.length) return -1;
  let at = list.indexOf(active);
  if (at < 0) at = steps > 0 ? -1 : list.length;
  const next = Math.max(0, Math.min(list.length - 1, at + steps));
  return list[next]!;
}

export function firstEnabled(entries: Entry[]): number {
  return enabled(entries)[0] ?? -1;
}

export function lastEnabled(entries: Entry[]): number {
  const list = enabled(entries);
  return list[list.length - 1] ?? -1;
}

export const KEY_STEPS: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, PageDown: 8, PageUp: -8 };

// Type-ahead: characters typed within 700 ms of each other form one search.
export class TypeAhead {
  private text = '';
  private at = -Infinity;

  // Adds a character and answers the entry it finds from the one after `active`, or -1.
  type(char: string, now: number, entries: Entry[], active: number): number {
    if (now - this.at > 700) this.text = '';
    this.at = now;
    this.text += char.toLowerCase();
    const same = [...this.text].every((c) => c === this.text[0]);
    const search = same ? this.text[0]! : this.text;
    const count = entries.length;
    for (let step = 1; step <= count; step++) {
      const i = (((active + step) % count) + count) % count;
      const entry = entries[i]!;
      if (!entry.disabled && entry.label.toLowerCase().startsWith(search)) return i;
    }
    return -1;
  }
}
