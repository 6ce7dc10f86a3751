// Eased wheel scrolling and the splash's last turn, as numbers.

// How far one wheel event moves: the target, or null when the event scrolls natively.
export interface WheelInput {
  deltaY: number;
  deltaX: number;
  deltaMode: number; // 0 pixels, 1 lines, 2 pages
  ctrlKey: boolean;
  shiftKey: boolean;
}

export function wheelIsNative(e: WheelInput): boolean {
  return e.ctrlKey || e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY) || (e.deltaMode === 0 && Math.abs(e.deltaY) < 45);
}

export function wheelTarget(e: WheelInput, base: number, height: number, contentHeight: number): number {
  const delta = e.deltaMode === 1 ? e.deltaY * 22 : e.deltaMode === 2 ? e.deltaY * height : e.deltaY;
  return Math.max(0, Math.min(contentHeight - height, base + delta));
}

// One frame: the new scroll position and whether the easing is done.
export function easeStep(position: number, target: number, elapsedMs: number | null): { position: number; done: boolean } {
  const distance = target - position;
  if (Math.abs(distance) < 0.8) return { position: target, done: true };
  const factor = 1 - Math.exp(-Math.min(40, elapsedMs ?? 16) / 52);
  return { position: position + distance * factor, done: false };
}

// How long the splash still waits so that its turn completes and rests for 180 ms.
export function splashWait(durationMs: number | null, intoCycleMs: number): number {
  const d = durationMs && durationMs > 0 ? durationMs : 1100;
  return Math.max(0, 0.65 * d + 180 - (intoCycleMs % d));
}
