// The player preview's numbers without the DOM: the viewer's size, the skin key, the idle pose,
// frame pacing, the head's pointer targets, the return to front and the name label's place.

export const HOME_FOV = 58;
export const OTHER_FOV = 42;
export const PREVIEW_ZOOM = 0.82;
export const HOME_YAW = 0;
export const OTHER_YAW = -0.38;
// Pointer activity keeps the pose quiet this long, and software graphics at 60 fps this long.
export const QUIET_AFTER_POINTER_MS = 1800;
export const SOFTWARE_IDLE_MS = 2200;

export function viewerSize(stageWidth: number, stageHeight: number): { width: number; height: number } {
  return {
    width: Math.max(1, Math.min(stageWidth, Math.ceil(stageHeight * 1.25))),
    height: Math.max(1, stageHeight),
  };
}

export function previewPixelRatio(deviceRatio: number, software: boolean): number {
  const ratio = Number.isFinite(deviceRatio) && deviceRatio > 0 ? deviceRatio : 1;
  return Math.min(ratio, software ? 1 : 1.5);
}

// Which account's skin the viewer holds: uuid and model, or empty for the signed-out silhouette.
export function skinKey(account: { uuid: string; slim?: boolean } | null): string {
  return account ? `${account.uuid}:${Boolean(account.slim)}` : '';
}

// The three black rectangles of the silhouette skin (x, y, width, height).
export const SILHOUETTE_RECTS: readonly (readonly [number, number, number, number])[] = [
  [0, 0, 32, 16], [0, 16, 56, 16], [16, 48, 32, 16],
];

// One step of exponential smoothing toward a goal at `rate` per second over `dt` seconds.
export function smoothToward(value: number, goal: number, rate: number, dt: number): number {
  return value + (goal - value) * (1 - Math.exp(-rate * dt));
}

function pulse(p: number, start: number, length: number, period: number): number {
  const a = ((p % period) - start) / length;
  return a > 0 && a < 1 ? (1 - Math.cos(2 * Math.PI * a)) / 2 : 0;
}

export interface Pose {
  headYaw: number; headPitch: number; headRoll: number;
  bodyScale: [number, number, number]; bodyRoll: number; bodyYaw: number;
  leftArmRoll: number; rightArmRoll: number; leftArmPitch: number; rightArmPitch: number;
  leftLegPitch: number; rightLegPitch: number;
  capePitch: number; height: number; sideways: number;
}

// The rest pose: upright, arms slightly out, legs slightly apart.
export function restPose(): Pose {
  return {
    headYaw: 0, headPitch: 0, headRoll: 0, bodyScale: [1, 1, 1], bodyRoll: 0, bodyYaw: 0,
    leftArmRoll: 0.055, rightArmRoll: -0.055, leftArmPitch: 0, rightArmPitch: 0,
    leftLegPitch: 0.025, rightLegPitch: -0.025, capePitch: 0.18, height: 0, sideways: 0,
  };
}

// The idle pose at progress `p` seconds: breathing everywhere; on Home also a deep breath, a
// weight shift, a wave and a glance, the last two weighted by the gesture weight `g`.
export function idlePose(p: number, home: boolean, g: number, yaw: number, pitch: number): Pose {
  const b = Math.sin(1.65 * p);
  const d = home ? pulse(p, 14, 4.5, 23) : 0;
  const w = home ? Math.sin(0.58 * p) : 0;
  const wave = home ? pulse(p, 7, 4.2, 37) * g : 0;
  const glance = home ? pulse(p, 21, 5, 37) * Math.sin(0.6 * p) * 0.16 * g : 0;
  return {
    headYaw: yaw + glance + (home ? Math.sin(0.44 * p) * 0.065 : 0),
    headPitch: pitch - 0.07 * d + 0.01 * b - 0.06 * wave,
    headRoll: 0.014 * w - 0.055 * wave,
    bodyScale: [1 + 0.008 * d, 1 + 0.002 * b + 0.018 * d, 1 + 0.022 * d],
    bodyRoll: 0.018 * w,
    bodyYaw: home ? Math.sin(0.35 * p) * 0.025 : 0,
    leftArmRoll: 0.055 + 0.016 * b + 0.055 * d,
    rightArmRoll: -0.055 - Math.sin(1.65 * p + 0.25) * 0.022 - 0.055 * d - wave * (0.5 + 0.12 * Math.sin(9 * p)),
    leftArmPitch: 0.035 * w - 0.03 * d,
    rightArmPitch: -0.035 * w - 0.03 * d - 1.65 * wave,
    leftLegPitch: 0.025 + 0.012 * w,
    rightLegPitch: -0.025 - 0.012 * w,
    capePitch: 0.18 + 0.009 * Math.sin(1.15 * p) + 0.012 * d,
    height: 0.075 * b + 0.14 * d,
    sideways: 0.14 * w,
  };
}

// The head's targets for a pointer at fractions (x, y) of the stage.
export function headTargets(x: number, y: number): { yaw: number; pitch: number } {
  const clamp = (v: number, limit: number) => Math.max(-limit, Math.min(limit, v));
  return { yaw: clamp((x - 0.5) * 0.36, 0.18), pitch: clamp((y - 0.5) * 0.16, 0.08) };
}

export function frameInterval(software: boolean, sincePointerMs: number): number {
  return software && sincePointerMs > SOFTWARE_IDLE_MS ? 1000 / 30 : 1000 / 60;
}

export interface Pacing {
  due: number | null;   // when the next frame is due; null before the first
  last: number | null;  // when the previous frame was drawn
}

// Whether an animation frame at `now` is drawn, and with which delta (seconds); updates `pacing`.
// A frame up to a quarter interval early counts as due: WebKit hands frame times rounded to whole
// milliseconds, so 60 Hz refreshes come 16 or 17 ms apart, and a tighter margin skipped every
// other one (30 fps where 60 were asked for).
export function paceFrame(pacing: Pacing, now: number, interval: number): { draw: boolean; delta: number } {
  if (pacing.due !== null && now < pacing.due - interval / 4) return { draw: false, delta: 0 };
  const delta = pacing.last === null ? 0 : Math.min(0.1, (now - pacing.last) / 1000);
  pacing.due = pacing.due === null ? now + interval : Math.max(pacing.due + interval, now);
  pacing.last = now;
  return { draw: true, delta };
}

// The azimuth after one frame of returning to the front (Home after a drag).
export function returnAzimuth(azimuth: number, dt: number): number {
  let a = Math.atan2(Math.sin(azimuth), Math.cos(azimuth));
  if (Math.abs(a) < 0.002) return 0;
  return a * Math.exp(-5.5 * Math.min(dt, 0.1));
}

// Where the Home name label goes for the head's projected point (x, y in −1 … 1).
export function nameLabelPlace(x: number, y: number, stageWidth: number, stageTop: number, viewerWidth: number, viewerHeight: number): { left: number; top: number } {
  return {
    left: stageWidth / 2 + (x * viewerWidth) / 2,
    top: Math.max(4, stageTop + ((1 - y) * viewerHeight) / 2 - 40),
  };
}

// A rectangle of a drawing in pixels, from its bottom left corner (as WebGL counts).
export interface DrawingArea { x: number; y: number; width: number; height: number }

// The margin drawn around the player: the smoothing pass changes only pixels on the player's edges
// and follows an edge only as far as it runs, so past this margin it reads nothing.
export const SMOOTHING_REACH = 16;

// The pixels of a width × height drawing that cover the normalised-device bounds [minX, maxX] ×
// [minY, maxY], widened by `margin` pixels on each side and kept inside the drawing.
export function drawingArea(minX: number, minY: number, maxX: number, maxY: number, width: number, height: number,
  margin: number): DrawingArea {
  const clamp = (v: number, limit: number) => Math.min(limit, Math.max(0, v));
  const left = clamp(Math.floor(((minX + 1) / 2) * width) - margin, width);
  const right = clamp(Math.ceil(((maxX + 1) / 2) * width) + margin, width);
  const bottom = clamp(Math.floor(((minY + 1) / 2) * height) - margin, height);
  const top = clamp(Math.ceil(((maxY + 1) / 2) * height) + margin, height);
  return { x: left, y: bottom, width: Math.max(0, right - left), height: Math.max(0, top - bottom) };
}
