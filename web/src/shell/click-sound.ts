// The click sound's audio context sleeps between clicks: a running context renders silence on
// its own thread for as long as the window lives, clicked or not.

type Sleeper = { state: string; resume(): Promise<void>; suspend(): Promise<void> };
type Sound = { onended: ((event: Event) => void) | null };

const sounding = new WeakMap<Sleeper, number>();

// Wakes `context` for `sound` and lets it sleep once the last sound still playing has ended.
export function wakeForSound(context: Sleeper, sound: Sound): void {
  if (context.state === 'suspended') context.resume().catch(() => {});
  sounding.set(context, (sounding.get(context) ?? 0) + 1);
  sound.onended = () => {
    const left = (sounding.get(context) ?? 1) - 1;
    sounding.set(context, left);
    if (left === 0) context.suspend().catch(() => {});
  };
}
