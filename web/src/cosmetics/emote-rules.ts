// Emote animations without the DOM: the first animation of a document, its length, and each
// bone's rotation, position and scale at a time, from constants or keyframes.

export type Vec3 = [number, number, number];

export const EMOTE_BONES = ['root', 'head', 'body', 'right_arm', 'left_arm', 'right_leg', 'left_leg'] as const;
export type EmoteBone = (typeof EMOTE_BONES)[number];

const MAX_KEYFRAMES = 1024;
const LIMIT = 3600;

interface Animation {
  animation_length?: unknown;
  loop?: unknown;
  bones?: unknown;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function firstAnimation(document: unknown): Animation | null {
  if (!isObject(document) || !isObject(document.animations)) return null;
  for (const value of Object.values(document.animations)) return isObject(value) ? value : null;
  return null;
}

// The length in seconds: missing, zero or not a number counts as 3; at least 0.1.
export function animationLength(animation: Animation | null): number {
  const raw = Number(animation?.animation_length);
  const length = Number.isFinite(raw) && raw !== 0 && typeof animation?.animation_length !== 'boolean' ? raw : 3;
  return Math.max(0.1, length);
}

// How long a Home emote plays: 5 s when it loops, else its length capped at 30 s.
export function homeEmoteDuration(animation: Animation | null): number {
  if (animation?.loop) return 5;
  return Math.min(30, animationLength(animation));
}

function vector(value: unknown): Vec3 | null {
  if (typeof value === 'number') return Number.isFinite(value) ? [value, value, value] : null;
  if (Array.isArray(value) && value.length === 3 && value.every((n) => typeof n === 'number' && Number.isFinite(n))) {
    return value.map((n: number) => Math.min(LIMIT, Math.max(-LIMIT, n))) as Vec3;
  }
  return null;
}

interface Keyframe { time: number; pre: Vec3; post: Vec3; step: boolean }

function keyframe(time: number, value: unknown, fallback: Vec3): Keyframe {
  if (isObject(value)) {
    const base = vector(value.vector) ?? fallback;
    return { time, pre: vector(value.pre) ?? base, post: vector(value.post) ?? base, step: value.lerp_mode === 'step' };
  }
  const v = vector(value) ?? fallback;
  return { time, pre: v, post: v, step: false };
}

// One channel at time `s`: a constant, or keyframes blended linearly (held with "step").
export function evaluateChannel(channel: unknown, s: number, fallback: Vec3): Vec3 {
  if (channel === undefined || channel === null) return fallback;
  if (!isObject(channel)) return vector(channel) ?? fallback;
  const frames: Keyframe[] = [];
  for (const [key, value] of Object.entries(channel).slice(0, MAX_KEYFRAMES)) {
    if (key.trim() === '') continue;
    const time = Number(key);
    if (!Number.isFinite(time) || time < 0) continue;
    frames.push(keyframe(time, value, fallback));
  }
  if (frames.length === 0) return fallback;
  frames.sort((a, b) => a.time - b.time);
  const first = frames[0]!;
  if (!(s > first.time)) return first.pre;
  let index = 0;
  while (index + 1 < frames.length && frames[index + 1]!.time <= s) index += 1;
  const last = frames[index]!;
  const next = frames[index + 1];
  if (!next || last.step) return last.post;
  const span = next.time - last.time;
  const f = span > 0 ? (s - last.time) / span : 1;
  return [0, 1, 2].map((i) => last.post[i]! + (next.pre[i]! - last.post[i]!) * f) as Vec3;
}

export interface BonePose { rotation: Vec3 | null; position: Vec3; scale: Vec3 }

// Every known bone's pose at time `t`: rotation in radians (−x, −y, z; to be applied in "ZYX"
// order), the position's offset from the rest place (x, y, −z), and the scale.
export function emoteBones(animation: Animation | null, t: number): Map<EmoteBone, BonePose> {
  const poses = new Map<EmoteBone, BonePose>();
  if (!animation || !isObject(animation.bones)) return poses;
  const time = Number.isFinite(t) ? t : 0;
  const length = animationLength(animation);
  const s = ((time % length) + length) % length;
  const radians = Math.PI / 180;
  for (const bone of EMOTE_BONES) {
    const channels = animation.bones[bone];
    if (!isObject(channels)) continue;
    const rotation = channels.rotation === undefined ? null : evaluateChannel(channels.rotation, s, [0, 0, 0]);
    const position = evaluateChannel(channels.position, s, [0, 0, 0]);
    const scale = evaluateChannel(channels.scale, s, [1, 1, 1]);
    poses.set(bone, {
      rotation: rotation ? [-rotation[0] * radians, -rotation[1] * radians, rotation[2] * radians] : null,
      position: [position[0], position[1], -position[2]],
      scale,
    });
  }
  return poses;
}

// The Home emotes: the catalogue's enabled emote assets.
export function homeEmoteIds(catalog: unknown): string[] {
  const assets = isObject(catalog) && Array.isArray(catalog.assets) ? catalog.assets : [];
  return assets.filter((a): a is Record<string, unknown> => isObject(a) && a.type === 'emote' && a.enabled !== false && typeof a.id === 'string')
    .map((a) => a.id as string);
}

// A random emote that is not the last one played, unless it is the only one.
export function pickEmote(ids: readonly string[], last: string | null, random: () => number): string | null {
  if (ids.length === 0) return null;
  const others = ids.filter((id) => id !== last);
  const pool = others.length > 0 ? others : ids;
  return pool[Math.min(pool.length - 1, Math.floor(random() * pool.length))]!;
}
