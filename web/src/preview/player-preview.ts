// The 3D player on Home and in the Locker: one skinview3d viewer, parked across page changes so
// its WebGL context lives on, drawn by its own paced frame loop only while the window is in the
// foreground and the player moves; otherwise only when something changed.
import type * as Skinview from 'skinview3d';
import type { SkinViewer } from 'skinview3d';
import { isDesktop } from '../bridge';
import { previewFraming, type PreviewItem } from '../cosmetics/cosmetic-rules';
import { setEmoteThumbnailSkin } from '../cosmetics/thumbnails';
import { animateWorn, loadHomeEmotes, removeWorn, stepHomeEmote, wearCosmetics, wearingEmote } from '../cosmetics/worn';
import { animateNameEffects } from '../community/name-effects';
import { fetchPlayerSkin, forgetPlayerSkinMemo } from '../community/player-skin';
import { isForeground, isSoftwareGraphics, trackForeground } from '../controls/input';
import { decodePicture } from '../media/decode-picture';
import { destroyViewer, loadSkinview, skinviewIfLoaded, viewerUsable } from '../media/skin-viewer';
import { renderAroundPlayer } from './draw-area';
import {
  frameInterval, headTargets, HOME_FOV, HOME_YAW, idlePose, nameLabelPlace, OTHER_FOV, OTHER_YAW, type Pacing, paceFrame,
  type Pose, PREVIEW_ZOOM, previewPixelRatio, QUIET_AFTER_POINTER_MS, restPose, returnAzimuth, SILHOUETTE_RECTS, skinKey,
  smoothToward, viewerSize,
} from './preview-rules';

type Account = { uuid: string; slim?: boolean } | null;

let viewer: SkinViewer | null = null;
let parked: SkinViewer | null = null;
// The account skin the viewer holds; undefined while it is not known.
let loadedKey: string | undefined;
let motion = true;
let home = false;
let stage: HTMLElement | null = null;
let mountGeneration = 0;
let skinGeneration = 0;
let capeGeneration = 0;
let cleanup: (() => void)[] = [];

// The idle motion's state.
const idle = { yaw: 0, pitch: 0, targetYaw: 0, targetPitch: 0, gesture: 1, dragging: false, returning: false, lastPointer: -Infinity };

let frame = 0;
let looping = false;
let pacing: Pacing = { due: null, last: null };

const reducedMotionQuery = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)');
const reducedMotion = () => reducedMotionQuery()?.matches ?? false;
const animates = () => motion && !reducedMotion();

// A 64 × 64 skin of three black rectangles: head, body and arms, legs.
export function silhouette(): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext('2d')!;
  g.fillStyle = '#000000';
  for (const [x, y, w, h] of SILHOUETTE_RECTS) g.fillRect(x, y, w, h);
  return canvas;
}

// Draws scene and camera, with the skin's and cape's textures in sRGB.
function draw(v: SkinViewer): void {
  for (const map of [v.playerObject.skin.map, v.playerObject.cape.map]) {
    if (map && map.colorSpace !== 'srgb') {
      map.colorSpace = 'srgb';
      map.needsUpdate = true;
    }
  }
  renderAroundPlayer(v);
}

// A render outside the frame loop: only for the current viewer, while the document is visible.
function renderOnce(): void {
  if (!viewer || looping || document.hidden) return;
  draw(viewer);
}

function applyPose(v: SkinViewer, pose: Pose): void {
  const skin = v.playerObject.skin;
  skin.head.rotation.set(pose.headPitch, pose.headYaw, pose.headRoll);
  skin.body.scale.set(...pose.bodyScale);
  skin.body.rotation.set(0, pose.bodyYaw, pose.bodyRoll);
  skin.leftArm.rotation.set(pose.leftArmPitch, 0, pose.leftArmRoll);
  skin.rightArm.rotation.set(pose.rightArmPitch, 0, pose.rightArmRoll);
  skin.leftLeg.rotation.x = pose.leftLegPitch;
  skin.rightLeg.rotation.x = pose.rightLegPitch;
  v.playerObject.cape.rotation.set(pose.capePitch, Math.PI, 0);
  v.playerObject.position.set(pose.sideways, pose.height, 0);
}

// Back to the rest pose, facing the page's way.
function poseReset(v: SkinViewer): void {
  const skin = v.playerObject.skin;
  v.playerObject.resetJoints();
  for (const part of [skin.head, skin.body, skin.rightArm, skin.leftArm, skin.rightLeg, skin.leftLeg]) part.scale.set(1, 1, 1);
  v.playerObject.scale.set(1, 1, 1);
  v.playerObject.rotation.y = home ? HOME_YAW : OTHER_YAW;
  applyPose(v, restPose());
}

function idleStep(v: SkinViewer, progress: number, delta: number): void {
  const q = Math.min(delta, 0.1);
  idle.yaw = smoothToward(idle.yaw, idle.targetYaw, 8, q);
  idle.pitch = smoothToward(idle.pitch, idle.targetPitch, 8, q);
  const quiet = idle.dragging || wearingEmote() || performance.now() - idle.lastPointer < QUIET_AFTER_POINTER_MS;
  idle.gesture = smoothToward(idle.gesture, quiet ? 0 : 1, 7, q);
  applyPose(v, idlePose(progress, home, idle.gesture, idle.yaw, idle.pitch));
  const mine = mountGeneration;
  if (home) {
    stepHomeEmote(v, progress, idle.dragging, () => poseReset(v),
      () => v === viewer && mine === mountGeneration && animates() && !document.hidden);
  }
  animateWorn(progress, animates());
}

function placeName(v: SkinViewer): void {
  if (!home || !stage) return;
  const label = stage.parentElement?.querySelector<HTMLElement>('.player-name');
  if (!label) return;
  const point = v.playerObject.skin.head.getWorldPosition(v.camera.position.clone());
  point.y += 9;
  point.project(v.camera);
  const place = nameLabelPlace(point.x, point.y, stage.clientWidth, stage.offsetTop, v.width, v.height);
  // Whole pixels, written only when they change: the head's idle sway moves it by fractions of a
  // pixel, and each change of the label is a frame of the window.
  const left = Math.round(stage.offsetLeft + place.left - label.offsetWidth / 2);
  const transform = `translate(${left}px, ${Math.round(place.top)}px)`;
  if (label.style.transform === transform) return;
  Object.assign(label.style, { position: 'absolute', top: '0', left: '0', margin: '0', transform });
}

// Home after a drag: the camera turns back to the front.
function returnToFront(v: SkinViewer, dt: number): void {
  if (!idle.returning) return;
  const controls = v.controls;
  const target = controls.target;
  const offset = v.camera.position.clone().sub(target);
  const radius = Math.hypot(offset.x, offset.z);
  const a = returnAzimuth(controls.getAzimuthalAngle(), dt);
  v.camera.position.set(target.x + radius * Math.sin(a), v.camera.position.y, target.z + radius * Math.cos(a));
  controls.enableDamping = false;
  if (a === 0) {
    idle.returning = false;
    controls.enableDamping = animates();
  }
}

function stopLoop(): void {
  if (frame) cancelAnimationFrame(frame);
  frame = 0;
  looping = false;
}

function startLoop(): void {
  if (looping || !viewer) return;
  looping = true;
  pacing = { due: null, last: null };
  const tick = (now: number) => {
    frame = 0;
    const v = viewer;
    if (!v || !isForeground() || !looping) {
      looping = false;
      return;
    }
    const interval = frameInterval(isSoftwareGraphics(), performance.now() - idle.lastPointer);
    const step = paceFrame(pacing, now, interval);
    if (step.draw) {
      const started = performance.now();
      v.animation?.update(v.playerObject, step.delta);
      returnToFront(v, step.delta);
      v.controls.update();
      placeName(v);
      animateNameEffects(v.animation?.progress ?? 0);
      draw(v);
      recordFrameWork(performance.now() - started);
    }
    frame = requestAnimationFrame(tick);
  };
  frame = requestAnimationFrame(tick);
}

// For the benchmark: the work of each drawn frame, kept when the page asks for it.
function recordFrameWork(ms: number): void {
  const list = (globalThis as { __velmoraFrameWork?: number[] }).__velmoraFrameWork;
  if (list && list.length < 100000) list.push(ms);
}

function applyMotion(): void {
  stopLoop();
  const v = viewer;
  if (!v) return;
  const on = animates();
  if (v.animation) v.animation.paused = !on;
  v.controls.enableDamping = on;
  if (!on) {
    idle.returning = false;
    poseReset(v);
  }
  // The frame loop draws (and places the name) before the next frame; without it, draw now.
  if (on && isForeground()) return startLoop();
  placeName(v);
  if (!document.hidden) draw(v);
}

export function setPreviewMotion(enabled: boolean): void {
  motion = enabled;
  applyMotion();
}

// Drops the loaded account skin and the remembered answers, so the next mount asks again.
export function forgetPlayerSkin(): void {
  loadedKey = undefined;
  forgetPlayerSkinMemo();
}

// Stops the player and parks its viewer for the next page that shows one: a new viewer would be a
// new WebGL context, and the browser lets go of an old one only when it collects it.
export function disposePlayerPreview(): void {
  stopLoop();
  mountGeneration += 1;
  skinGeneration += 1;
  capeGeneration += 1;
  removeWorn();
  for (const undo of cleanup.splice(0)) undo();
  idle.dragging = false;
  idle.returning = false;
  const v = viewer;
  viewer = null;
  stage = null;
  if (!v) return;
  v.renderPaused = true;
  v.animation = null;
  v.controls.enabled = false;
  if (parked && parked !== v) destroyViewer(parked);
  parked = v;
}

function listen(target: EventTarget, type: string, handler: (event: Event) => void): void {
  target.addEventListener(type, handler);
  cleanup.push(() => target.removeEventListener(type, handler));
}

function wire(v: SkinViewer, place: HTMLElement): void {
  const resetHead = () => {
    idle.targetYaw = 0;
    idle.targetPitch = 0;
  };
  listen(place, 'pointermove', (event) => {
    const e = event as PointerEvent;
    idle.lastPointer = performance.now();
    if (e.buttons !== 0 || !animates()) return;
    const box = place.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return;
    const t = headTargets((e.clientX - box.left) / box.width, (e.clientY - box.top) / box.height);
    idle.targetYaw = t.yaw;
    idle.targetPitch = t.pitch;
  });
  listen(place, 'pointerleave', resetHead);
  listen(place, 'pointerdown', resetHead);
  const controls = v.controls as unknown as EventTarget & { addEventListener(t: string, f: () => void): void; removeEventListener(t: string, f: () => void): void };
  const onStart = () => {
    idle.lastPointer = performance.now();
    idle.dragging = true;
    idle.returning = false;
    v.controls.enableDamping = animates();
    resetHead();
    renderOnce();
  };
  const onEnd = () => {
    idle.dragging = false;
    if (home && animates()) {
      idle.returning = true;
      v.controls.enableDamping = false;
      v.controls.update();
    }
    renderOnce();
  };
  const onChange = () => renderOnce();
  controls.addEventListener('start', onStart);
  controls.addEventListener('end', onEnd);
  controls.addEventListener('change', onChange);
  cleanup.push(() => {
    controls.removeEventListener('start', onStart);
    controls.removeEventListener('end', onEnd);
    controls.removeEventListener('change', onChange);
  });
  listen(v.canvas, 'webglcontextrestored', () => renderOnce());
  let last = { width: place.clientWidth, height: place.clientHeight };
  const observer = new ResizeObserver(() => {
    const width = place.clientWidth, height = place.clientHeight;
    if (width <= 0 || height <= 0 || (width === last.width && height === last.height)) return;
    last = { width, height };
    const size = viewerSize(width, height);
    v.setSize(size.width, size.height);
    v.pixelRatio = previewPixelRatio(devicePixelRatio, isSoftwareGraphics());
    placeName(v);
    renderOnce();
  });
  observer.observe(place);
  cleanup.push(() => observer.disconnect());
  cleanup.push(trackForeground(() => applyMotion()));
  const query = reducedMotionQuery();
  if (query) {
    const changed = () => applyMotion();
    query.addEventListener('change', changed);
    cleanup.push(() => query.removeEventListener('change', changed));
  }
}

function setUpViewer(skinview3d: typeof Skinview, canvas: HTMLCanvasElement, place: HTMLElement): SkinViewer {
  const size = viewerSize(place.clientWidth, place.clientHeight);
  const ratio = previewPixelRatio(devicePixelRatio, isSoftwareGraphics());
  const fov = home ? HOME_FOV : OTHER_FOV;
  let v = parked;
  parked = null;
  if (v && !viewerUsable(v)) {
    destroyViewer(v);
    v = null;
    loadedKey = undefined;
  }
  if (v) {
    v.canvas.id = canvas.id;
    v.canvas.setAttribute('aria-label', canvas.getAttribute('aria-label') || 'Player preview');
    canvas.replaceWith(v.canvas);
    v.controls.enabled = true;
    v.controls.reset();
    v.fov = fov;
    v.zoom = PREVIEW_ZOOM;
    // Each of these remakes the drawing buffers, which a software renderer pays for on every page
    // change; a kept viewer often has the right ones already.
    if (v.width !== size.width || v.height !== size.height) v.setSize(size.width, size.height);
    if (v.pixelRatio !== ratio) v.pixelRatio = ratio;
    v.resetCape();
    v.playerObject.resetJoints();
    v.playerObject.scale.set(1, 1, 1);
  } else {
    v = new skinview3d.SkinViewer({
      canvas, width: size.width, height: size.height, skin: silhouette(), model: 'default', zoom: PREVIEW_ZOOM, fov,
      pixelRatio: ratio, renderPaused: true,
    });
  }
  const controls = v.controls;
  controls.enableZoom = false;
  controls.enablePan = false;
  controls.minPolarAngle = Math.PI / 2;
  controls.maxPolarAngle = Math.PI / 2;
  controls.minAzimuthAngle = -Infinity;
  controls.maxAzimuthAngle = Infinity;
  controls.rotateSpeed = 0.65;
  controls.dampingFactor = 0.14;
  return v;
}

export function mountPlayerPreview(account: Account, motionOn: boolean, notify: (text: string) => void): void {
  disposePlayerPreview();
  const mine = mountGeneration;
  const skinview3d = skinviewIfLoaded();
  if (!skinview3d) {
    // The first figure waits for the library; a render or dispose in between drops this mount.
    loadSkinview().then(
      () => {
        if (mine === mountGeneration) mountPlayerPreview(account, motionOn, notify);
      },
      () => {
        if (mine === mountGeneration) notify(account ? 'Skin preview unavailable.' : '3D preview unavailable.');
      },
    );
    return;
  }
  const canvas = document.getElementById('player-canvas') as HTMLCanvasElement | null;
  if (!canvas || !canvas.parentElement) return;
  const place = canvas.parentElement;
  home = canvas.closest('.play-world') !== null;
  const failed = () => {
    if (mine === mountGeneration) notify(account ? 'Skin preview unavailable.' : '3D preview unavailable.');
  };
  try {
    const v = setUpViewer(skinview3d, canvas, place);
    viewer = v;
    stage = place;
    v.canvas.style.opacity = '1';
    motion = motionOn;
    const key = skinKey(account);
    if (key !== loadedKey) {
      v.loadSkin(silhouette(), { model: 'default' });
      v.canvas.dataset.skin = 'placeholder';
      loadedKey = account ? undefined : '';
    }
    idle.targetYaw = idle.targetPitch = idle.yaw = idle.pitch = 0;
    poseReset(v);
    v.animation = new skinview3d.FunctionAnimation((_player, progress, delta) => idleStep(v, progress, delta));
    wire(v, place);
    if (home) loadHomeEmotes(account !== null);
    applyMotion();
    if (account && isDesktop() && key !== loadedKey) {
      const skins = skinGeneration;
      fetchPlayerSkin(account.uuid)
        .then((url) => {
          if (mine !== mountGeneration || skins !== skinGeneration) return;
          return showPreviewSkin(url, Boolean(account.slim)).then(() => {
            if (mine === mountGeneration) loadedKey = key;
          });
        })
        .catch(failed);
    }
  } catch {
    failed();
  }
}

// Shows a skin picture on the current viewer; its errors reach the caller.
export async function showPreviewSkin(url: string, slim: boolean): Promise<void> {
  loadedKey = undefined;
  const mine = ++skinGeneration;
  const v = viewer;
  const picture = await decodePicture(url);
  if (v !== viewer || mine !== skinGeneration || !v) return;
  v.loadSkin(picture, { model: slim ? 'slim' : 'default' });
  setEmoteThumbnailSkin(picture, slim);
  v.canvas.dataset.skin = 'shown';
  v.canvas.style.opacity = '1';
  renderOnce();
}

// Shows a Minecraft cape, or none with null; its errors reach the caller.
export async function showPreviewCape(url: string | null): Promise<void> {
  const v = viewer;
  if (!v) return;
  removeWorn();
  v.canvas.dataset.cosmetics = '';
  poseReset(v);
  const mine = ++capeGeneration;
  if (url === null) {
    v.resetCape();
    renderOnce();
    return;
  }
  const picture = await decodePicture(url);
  if (v !== viewer || mine !== capeGeneration) return;
  v.loadCape(picture, { backEquipment: 'cape' });
  renderOnce();
}

// Replaces the shown cosmetics with the items; failed previews are left out.
export async function showPreviewCosmetics(items: PreviewItem[]): Promise<void> {
  const v = viewer;
  if (!v) return;
  removeWorn();
  capeGeneration += 1;
  poseReset(v);
  v.playerObject.resetJoints();
  v.resetCape();
  const framing = previewFraming(items, home);
  v.zoom = framing.zoom;
  v.playerObject.rotation.y = framing.yaw;
  renderOnce();
  const mine = mountGeneration;
  v.canvas.dataset.cosmetics = '';
  const shown = await wearCosmetics(v, items, () => v.animation?.progress ?? 0, () => v === viewer && mine === mountGeneration);
  if (v !== viewer || mine !== mountGeneration) return;
  // What is worn, for the window test and anyone inspecting the page.
  v.canvas.dataset.cosmetics = shown.join(' ');
  renderOnce();
}

// Whether the Home stage is shown with a viewer (for the Home look refresh).
export function homePreviewShown(): boolean {
  return viewer !== null && home;
}
