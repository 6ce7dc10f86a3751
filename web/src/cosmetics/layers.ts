// The cosmetics on the 3D player: the cape layer with its frames, wing, shield and icon planes,
// the aura overlay and the emote pose. Each layer draws at a cosmetic time and is disposed whole.
import type { SkinViewer } from 'skinview3d';
import type * as Three from 'three';
import { three } from '../media/skin-viewer';
import {
  attachmentSize, auraLook, auraOffset, builtInAuraPicture, capeMode, chromaColor, type CosmeticPreview, isBuiltInAura,
  type PreviewItem, rendererNumber, spriteFrameRect, variantOffset, wingPlacement, wingYaw,
} from './cosmetic-rules';
import { capeFrameDriver, type CapeFrameDriver, decodeImage, emotePose } from './previews';

export interface Layer {
  draw(t: number): void;
  dispose(): void;
}

function tint(object: Three.Object3D, chroma: boolean, t: number): void {
  const [r, g, b] = chroma ? chromaColor(t) : [1, 1, 1];
  object.traverse((node) => {
    const material = (node as Three.Mesh).material as Three.MeshBasicMaterial | Three.MeshBasicMaterial[] | undefined;
    for (const m of Array.isArray(material) ? material : material ? [material] : []) m.color?.setRGB(r, g, b);
  });
}

// The skin's tint (chroma while a chroma emote is shown), white otherwise.
export function tintSkin(v: SkinViewer, chroma: boolean, t: number): void {
  tint(v.playerObject.skin, chroma, t);
}

export function capeLayer(v: SkinViewer, item: PreviewItem, preview: CosmeticPreview, still: HTMLImageElement): Layer | null {
  const mode = capeMode(item.capeFlags);
  if (!mode.show) return null;
  const equipment = mode.show;
  const driver: CapeFrameDriver = capeFrameDriver(preview, still, mode.animate);
  const work = document.createElement('canvas');
  work.width = Math.max(1, still.naturalWidth);
  work.height = Math.max(1, still.naturalHeight);
  const swap = rendererNumber(preview.renderer, 'outerU', 1) === 12;
  let shown: HTMLImageElement | null = null;
  let loaded = false;
  return {
    draw(t) {
      const picture = driver.at(t);
      if (picture !== shown) {
        shown = picture;
        const g = work.getContext('2d')!;
        g.clearRect(0, 0, work.width, work.height);
        g.imageSmoothingEnabled = false;
        g.drawImage(picture, 0, 0, work.width, work.height);
        if (swap) {
          const s = work.width / 64;
          const a = g.getImageData(s, s, 10 * s, 16 * s);
          const b = g.getImageData(12 * s, s, 10 * s, 16 * s);
          g.putImageData(b, s, s);
          g.putImageData(a, 12 * s, s);
        }
        const map = v.playerObject.cape.map as Three.Texture | null;
        if (loaded && map && v.capeCanvas.width > 0) {
          const target = v.capeCanvas.getContext('2d')!;
          target.clearRect(0, 0, v.capeCanvas.width, v.capeCanvas.height);
          target.imageSmoothingEnabled = false;
          target.drawImage(work, 0, 0);
          map.needsUpdate = true;
        } else {
          v.loadCape(work, { backEquipment: equipment });
          loaded = true;
          const texture = v.playerObject.cape.map as Three.Texture | null;
          if (texture && work.width >= 256) {
            const T = three();
            texture.minFilter = T.LinearMipmapLinearFilter;
            texture.generateMipmaps = true;
            texture.needsUpdate = true;
          }
        }
      }
      tint(v.playerObject.cape, equipment === 'cape' && item.chroma, t);
    },
    dispose() {
      driver.dispose();
      tint(v.playerObject.cape, false, 0);
      v.resetCape();
    },
  };
}

interface Plane {
  mesh: Three.Mesh;
  canvas: HTMLCanvasElement;
  texture: Three.CanvasTexture;
  material: Three.MeshBasicMaterial;
  side: number;
  rect: string;
}

// A wing (two planes), shield or icon: sprite cells on planes on the body, the left arm or the head.
export function attachmentLayer(v: SkinViewer, item: PreviewItem, preview: CosmeticPreview, picture: HTMLImageElement): Layer {
  const T = three();
  const renderer = preview.renderer;
  const size = attachmentSize(item.kind, renderer);
  const group = new T.Group();
  const planes: Plane[] = [];
  const sides = item.kind === 'wing' ? [-1, 1] : [0];
  for (const side of sides) {
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    const texture = new T.CanvasTexture(canvas);
    texture.colorSpace = 'srgb';
    texture.magFilter = T.NearestFilter;
    const material = new T.MeshBasicMaterial({ map: texture, transparent: true, alphaTest: 0.1, side: T.DoubleSide });
    const mesh = new T.Mesh(new T.PlaneGeometry(size.width, size.height), material);
    if (item.kind === 'wing') {
      const place = wingPlacement(renderer, side, size.width, size.height);
      mesh.geometry.translate(place.shift.x, place.shift.y, 0);
      const hinge = new T.Group();
      hinge.position.set(place.position.x, place.position.y, place.position.z);
      hinge.add(mesh);
      group.add(hinge);
    } else {
      group.add(mesh);
    }
    planes.push({ mesh, canvas, texture, material, side, rect: '' });
  }
  const skin = v.playerObject.skin;
  if (item.kind === 'shield') {
    group.position.set(3.5, -8, 2.5);
    group.rotation.y = 0.18;
    skin.leftArm.add(group);
  } else if (item.kind === 'icon') {
    group.position.set(0, 21, 0);
    skin.body.add(group);
  } else {
    skin.body.add(group);
  }
  const mirrored = wingPlacement(renderer, -1, 0, 0).mirrored;
  return {
    draw(t) {
      const [r, g, b] = item.chroma ? chromaColor(t) : [1, 1, 1];
      for (const plane of planes) {
        plane.material.color.setRGB(r, g, b);
        const cell = spriteFrameRect(renderer, picture.naturalWidth, picture.naturalHeight, t, variantOffset(renderer, plane.side));
        const key = `${cell.x},${cell.y},${cell.w},${cell.h}`;
        if (key !== plane.rect) {
          plane.rect = key;
          const width = Math.max(1, Math.min(4096, Math.round(cell.w)));
          const height = Math.max(1, Math.min(4096, Math.round(cell.h)));
          if (plane.canvas.width !== width || plane.canvas.height !== height) {
            plane.canvas.width = width;
            plane.canvas.height = height;
            plane.texture.dispose();
            const large = width > 128 || height > 128;
            plane.texture.minFilter = large ? T.LinearMipmapLinearFilter : T.NearestFilter;
            plane.texture.generateMipmaps = large;
          }
          const g2 = plane.canvas.getContext('2d')!;
          g2.clearRect(0, 0, width, height);
          g2.imageSmoothingEnabled = false;
          g2.save();
          if (plane.side === -1 && mirrored) {
            g2.translate(width, 0);
            g2.scale(-1, 1);
          }
          g2.drawImage(picture, cell.x, cell.y, cell.w, cell.h, 0, 0, width, height);
          g2.restore();
          plane.texture.needsUpdate = true;
        }
        if (item.kind === 'wing') plane.mesh.parent!.rotation.y = wingYaw(renderer, plane.side, t);
      }
    },
    dispose() {
      group.removeFromParent();
      for (const plane of planes) {
        plane.mesh.geometry.dispose();
        plane.material.dispose();
        plane.texture.dispose();
      }
    },
  };
}

// The aura: a scrolling texture over the body, additive, or the enchantment glint.
export function auraLayer(v: SkinViewer, item: PreviewItem, preview: CosmeticPreview | null, picture: HTMLImageElement): Layer {
  const T = three();
  const renderer = preview?.renderer;
  const look = auraLook(item.id, renderer, item.color, item.chroma);
  const texture = new T.Texture(picture);
  texture.wrapS = texture.wrapT = T.RepeatWrapping;
  texture.colorSpace = 'srgb';
  if (look.glint) {
    texture.repeat.set(0.16, 0.16);
    texture.rotation = Math.PI / 18;
  } else {
    texture.magFilter = texture.minFilter = T.NearestFilter;
    texture.generateMipmaps = false;
  }
  texture.needsUpdate = true;
  const base = new T.MeshBasicMaterial({
    map: texture, transparent: true, blending: T.AdditiveBlending, depthWrite: false, toneMapped: false, opacity: look.opacity,
    color: new T.Color(look.color),
  });
  if (look.glint) {
    base.blending = T.CustomBlending;
    base.blendSrc = T.SrcColorFactor;
    base.blendDst = T.OneFactor;
    base.blendSrcAlpha = T.ZeroFactor;
    base.blendDstAlpha = T.OneFactor;
    base.depthFunc = T.EqualDepth;
  }
  const overlays: Three.Mesh[] = [];
  const materials: Three.MeshBasicMaterial[] = [base];
  const skin = v.playerObject.skin;
  for (const part of [skin.head, skin.body, skin.rightArm, skin.leftArm, skin.rightLeg, skin.leftLeg]) {
    for (const layer of look.glint ? [part.innerLayer, part.outerLayer] : [part.innerLayer]) {
      layer.traverse((node) => {
        const mesh = node as Three.Mesh;
        if (!mesh.isMesh || mesh.userData.auraOverlay) return;
        let geometry = mesh.geometry;
        let material = base;
        if (look.glint) {
          material = base.clone();
          const own = mesh.material as Three.Material;
          material.polygonOffset = own.polygonOffset;
          material.polygonOffsetFactor = own.polygonOffsetFactor;
          material.polygonOffsetUnits = own.polygonOffsetUnits;
          materials.push(material);
        } else {
          geometry = mesh.geometry.clone();
          geometry.computeBoundingBox();
          const box = geometry.boundingBox!;
          const scale = mesh.scale;
          const grow = (extent: number, s: number) => {
            const size = Math.abs(extent * s);
            return size > 0 ? (size + 1.02) / size : 1;
          };
          geometry.scale(grow(box.max.x - box.min.x, scale.x), grow(box.max.y - box.min.y, scale.y), grow(box.max.z - box.min.z, scale.z));
        }
        const overlay = new T.Mesh(geometry, material);
        overlay.userData.auraOverlay = true;
        overlay.renderOrder = 100;
        mesh.add(overlay);
        overlays.push(overlay);
      });
    }
  }
  return {
    draw(t) {
      const [x, y] = auraOffset(item.id, renderer, t);
      texture.offset.set(x, y);
      if (look.chroma) {
        const [r, g, b] = chromaColor(t);
        for (const m of materials) m.color.setRGB(r, g, b);
      }
    },
    dispose() {
      for (const overlay of overlays) {
        overlay.removeFromParent();
        if (!look.glint) overlay.geometry.dispose();
      }
      for (const m of materials) m.dispose();
      texture.dispose();
    },
  };
}

export function auraPicture(item: PreviewItem, preview: CosmeticPreview | null): Promise<HTMLImageElement> {
  return isBuiltInAura(item.id) ? loadAsset(builtInAuraPicture(item.id)) : decodeImage(preview?.image);
}

const assets = new Map<string, Promise<HTMLImageElement>>();

function loadAsset(url: string): Promise<HTMLImageElement> {
  let known = assets.get(url);
  if (!known) {
    known = new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => {
        assets.delete(url);
        reject(new Error('The picture could not be decoded.'));
      };
      image.src = url;
    });
    assets.set(url, known);
  }
  return known;
}

// An emote cosmetic: posed from when it was shown; frozen at 0.65 s when animation is off.
export function emoteLayer(v: SkinViewer, item: PreviewItem, preview: CosmeticPreview, start: number): Layer & { pose(p: number, animate: boolean): void } {
  const pose = emotePose(v.playerObject, preview.animation);
  return {
    pose(p, animate) {
      pose(animate ? p - start : 0.65);
    },
    draw(t) {
      tintSkin(v, item.chroma, t);
    },
    dispose() {
      tintSkin(v, false, 0);
    },
  };
}
