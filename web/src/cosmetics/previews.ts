// The packaged previews and decoded pictures every cosmetic view shares, the cape frame driver and
// the emote pose on a player model.
import type { PlayerObject } from 'skinview3d';
import { invokeCommand } from '../bridge';
import { capeFrameIndex, type CosmeticPreview } from './cosmetic-rules';
import { emoteBones, firstAnimation } from './emote-rules';
import { DecodedCache, PreviewCache } from './preview-cache';

const previews = new PreviewCache((id) => invokeCommand<CosmeticPreview>('cosmetic_preview', { item: id }));

export function loadCosmeticPreview(id: string): Promise<CosmeticPreview> {
  return previews.load(id);
}

const pictures = new DecodedCache<HTMLImageElement>((url) => new Promise((resolve, reject) => {
  const image = new Image();
  image.onload = () => resolve({ picture: image, width: image.naturalWidth, height: image.naturalHeight });
  image.onerror = () => reject(new Error('The picture could not be decoded.'));
  image.src = url;
}));

export function decodeImage(url: unknown): Promise<HTMLImageElement> {
  if (typeof url !== 'string' || !url.startsWith('data:image/')) return Promise.reject(new Error('No picture.'));
  return pictures.get(url);
}

export interface CapeFrameDriver {
  at(t: number): HTMLImageElement;
  dispose(): void;
}

// The picture of a cape at a time: the still picture, or the frame decoded last that was wanted.
export function capeFrameDriver(preview: CosmeticPreview, still: HTMLImageElement, animate = true): CapeFrameDriver {
  const frames = animate && Array.isArray(preview.capeFrames) ? preview.capeFrames : [];
  let shown = still;
  let shownIndex = -1;
  let wanted = -1;
  let pending = false;
  let alive = true;
  return {
    at(t: number) {
      if (frames.length === 0) return still;
      wanted = capeFrameIndex(preview.capeFps, frames.length, t);
      if (wanted !== shownIndex && !pending) {
        const index = wanted;
        pending = true;
        decodeImage(frames[index]).then((picture) => {
          if (alive && wanted === index) {
            shown = picture;
            shownIndex = index;
          }
        }, () => {}).finally(() => {
          pending = false;
        });
      }
      return shown;
    },
    dispose() {
      alive = false;
    },
  };
}

type Bone = { rotation: { set(x: number, y: number, z: number, order?: string): void }; position: { set(x: number, y: number, z: number): void; copy(v: unknown): void }; scale: { set(x: number, y: number, z: number): void } };

// A function posing the player's bones at a time; it does nothing without an animation.
export function emotePose(player: PlayerObject, document: unknown): (t: number) => void {
  const animation = firstAnimation(document);
  if (!animation) return () => {};
  const skin = player.skin;
  const bones: Record<string, Bone> = {
    root: player as unknown as Bone, head: skin.head, body: skin.body, right_arm: skin.rightArm, left_arm: skin.leftArm,
    right_leg: skin.rightLeg, left_leg: skin.leftLeg,
  };
  const rest = new Map(Object.entries(bones).map(([name, bone]) => [name, (bone.position as unknown as { clone(): { x: number; y: number; z: number } }).clone()]));
  return (t: number) => {
    for (const [name, pose] of emoteBones(animation, t)) {
      const bone = bones[name]!;
      const base = rest.get(name)!;
      if (pose.rotation) bone.rotation.set(pose.rotation[0], pose.rotation[1], pose.rotation[2], 'ZYX');
      bone.position.set(base.x + pose.position[0], base.y + pose.position[1], base.z + pose.position[2]);
      bone.scale.set(pose.scale[0], pose.scale[1], pose.scale[2]);
    }
  };
}
