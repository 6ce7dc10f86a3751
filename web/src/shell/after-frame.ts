// Running work after the window's next frame is on screen.

export interface FrameTimers {
  frame: (callback: () => void) => unknown;
  timeout: (callback: () => void, ms: number) => unknown;
}

const browserTimers: FrameTimers = {
  frame: (callback) => requestAnimationFrame(() => callback()),
  timeout: (callback, ms) => setTimeout(callback, ms),
};

// Runs `run` once after the next frame has been painted: a task queued from the frame's animation
// callback runs after that frame's paint. A window that paints no frames (a hidden one) runs it
// after `fallbackMs` instead.
export function afterNextFrame(run: () => void, fallbackMs = 250, timers: FrameTimers = browserTimers): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  timers.frame(() => timers.timeout(once, 0));
  timers.timeout(once, fallbackMs);
}
