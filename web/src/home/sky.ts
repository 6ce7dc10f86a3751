// The animated sky behind the Home player and the Locker model: a small canvas painted from the
// hour's light every 10 s (500 ms in the running cycle), with clouds and birds moved by styles.
import { motionAllowed } from '../controls/motion';
import { isForeground } from '../controls/input';
import type { Settings } from '../state/types';
import {
  birds, canvasSize, celestialBody, clouds, HILLS, mixRgb, parallaxStep, rgb, SKY_BASE, skyHour, skyLight, skyVariables, stars,
} from './sky-rules';

interface Layer { host: HTMLElement; layer: HTMLElement; canvas: HTMLCanvasElement }

let layers: Layer[] = [];
let key = '';
let settings: Settings | null = null;
let timer = 0;
let runSeconds = 0;
let lastTick = 0;
let cleanup: (() => void)[] = [];

// The window is shown and has the focus; out of it the sky's canvas is not painted.
const foreground = isForeground;

export function skyHosts(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>('.play-world'), ...document.querySelectorAll<HTMLElement>('.locker-model>.player-stage')];
}

function paint({ host, layer, canvas }: Layer): void {
  if (!settings || !host.isConnected) return;
  const box = host.getBoundingClientRect();
  if (box.width < 1 || box.height < 1) return;
  const [width, height] = canvasSize(box.width, box.height);
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  if (!g) return;
  const hour = skyHour(settings.skyTime, settings.skySpeed, runSeconds, new Date());
  const light = skyLight(hour);
  const classic = settings.theme === 'classic';
  const [n1, d1, n2, d2] = SKY_BASE[classic ? 'classic' : 'violet'];
  g.imageSmoothingEnabled = false;
  const base = g.createLinearGradient(0, 0, width / 4, height);
  base.addColorStop(0, rgb(mixRgb(n1, d1, light)));
  base.addColorStop(1, rgb(mixRgb(n2, d2, light)));
  g.fillStyle = base;
  g.fillRect(0, 0, width, height);
  const t = 1 - Math.abs(2 * light - 1);
  if (t > 0.01) {
    const dusk = g.createLinearGradient(0, height * 0.3, 0, height);
    dusk.addColorStop(0, 'rgb(219 128 153 / 0)');
    dusk.addColorStop(1, `rgb(219 128 153 / ${0.3 * t})`);
    g.fillStyle = dusk;
    g.fillRect(0, height * 0.3, width, height * 0.7);
  }
  g.fillStyle = 'rgb(127 117 209 / 0.1)';
  for (let v = 0; v < 3; v++) {
    const x = width * (-0.3 + 0.55 * v);
    g.beginPath();
    g.moveTo(x, 0);
    g.lineTo(x + 0.2 * width, 0);
    g.lineTo(x + 0.2 * width + 0.7 * height, height);
    g.lineTo(x + 0.7 * height, height);
    g.fill();
  }
  for (const s of stars(width, height, light)) {
    g.fillStyle = `rgb(234 215 255 / ${s.alpha})`;
    g.fillRect(s.x, s.y, s.size, s.size);
  }
  for (const v of [0, 1] as const) {
    const b = celestialBody(v, hour, width, height);
    if (!b.shown) continue;
    // (x, y) is the body's top-left corner; the glow surrounds its centre.
    const cx = b.x + b.size / 2;
    const cy = b.y + b.size / 2;
    const glow = g.createRadialGradient(cx, cy, 0.35 * b.size, cx, cy, 1.9 * b.size);
    glow.addColorStop(0, v ? '#ded3ff44' : '#ffe4a866');
    glow.addColorStop(1, 'transparent');
    g.fillStyle = glow;
    g.fillRect(cx - 2.5 * b.size, cy - 2.5 * b.size, 5 * b.size, 5 * b.size);
    const left = b.x;
    const top = b.y;
    g.fillStyle = v ? '#ac9ed3' : '#ebcce1';
    g.fillRect(left, top, b.size, b.size);
    g.fillStyle = v ? '#e0d6f5' : '#ffe8b8';
    g.fillRect(left + b.unit, top + b.unit, b.size - 2 * b.unit, b.size - 2 * b.unit);
    if (v) {
      g.fillStyle = '#afa1ca';
      g.fillRect(left + 3 * b.unit, top + 4 * b.unit, 4 * b.unit, 3 * b.unit);
      g.fillRect(left + 9 * b.unit, top + 9 * b.unit, 3 * b.unit, 4 * b.unit);
    }
  }
  HILLS.forEach(([night, day], v) => {
    const y0 = height * (0.91 + 0.026 * v);
    g.fillStyle = rgb(mixRgb(night, day, light));
    g.beginPath();
    g.moveTo(0, y0);
    g.lineTo(0.37 * width, y0 + 0.025 * height);
    g.lineTo(0.68 * width, y0 - 0.012 * height);
    g.lineTo(width, y0 + 0.035 * height);
    g.lineTo(width, height);
    g.lineTo(0, height);
    g.fill();
  });
  for (const [name, value] of Object.entries(skyVariables(light, box.width, classic))) layer.style.setProperty(name, value);
  layer.dataset.light = light.toFixed(3);
}

function tick(): void {
  clearTimeout(timer);
  const now = performance.now();
  if (motionAllowed() && foreground() && lastTick) runSeconds += (now - lastTick) / 1000;
  lastTick = now;
  if (foreground()) layers.forEach(paint);
  if (motionAllowed() && settings) timer = window.setTimeout(tick, settings.skyTime === 'cycle' ? 500 : 10000);
}

function restartClock(): void {
  lastTick = 0;
  tick();
}

function makeLayer(host: HTMLElement, withBirds: boolean): Layer {
  const layer = document.createElement('div');
  layer.className = 'animated-sky sky-layers';
  layer.setAttribute('aria-hidden', 'true');
  const canvas = document.createElement('canvas');
  layer.append(canvas);
  for (const [c, d] of clouds().entries()) {
    const cloud = document.createElement('span');
    cloud.className = 'sky-cloud';
    Object.assign(cloud.style, { top: `${d.top}%`, width: `${d.width}%`, height: `${d.height}%`,
      animationDuration: `${d.duration}s`, animationDelay: `${d.delay}s` });
    cloud.dataset.cloud = String(c);
    layer.append(cloud);
  }
  if (withBirds) {
    for (const d of birds()) {
      const bird = document.createElement('span');
      bird.className = 'sky-bird';
      Object.assign(bird.style, { top: `${d.top}%`, animationDuration: `${d.duration}s`, animationDelay: `${d.delay}s` });
      bird.style.setProperty('--wing-beat', `${d.beat}s`);
      bird.innerHTML = '<i class="bird-wing left"></i><i class="bird-body"></i><i class="bird-wing right"></i>';
      layer.append(bird);
    }
  }
  host.prepend(layer);
  return { host, layer, canvas };
}

function watchParallax(item: Layer): () => void {
  let target = [0, 0];
  let offset = [0, 0];
  let frame = 0;
  let last = 0;
  const step = (time: number) => {
    const dt = last ? (time - last) / 1000 : 1 / 60;
    last = time;
    offset = [parallaxStep(offset[0]!, target[0]!, dt), parallaxStep(offset[1]!, target[1]!, dt)];
    item.layer.style.transform = `translate(${-2.5 * offset[0]!}%, ${-2.5 * offset[1]!}%) scale(1.08)`;
    const left = Math.abs(target[0]! - offset[0]!) + Math.abs(target[1]! - offset[1]!);
    frame = left > 0.001 && foreground() ? requestAnimationFrame(step) : 0;
    if (!frame) last = 0;
  };
  const allowed = () => Boolean(settings?.skyParallax && settings.motion) && motionAllowed() && foreground();
  const move = (event: PointerEvent) => {
    if (!allowed()) return;
    const box = item.host.getBoundingClientRect();
    target = [((event.clientX - box.left) / box.width) * 2 - 1, ((event.clientY - box.top) / box.height) * 2 - 1]
      .map((v) => Math.min(1, Math.max(-1, v)));
    if (!frame) frame = requestAnimationFrame(step);
  };
  const leave = () => {
    target = [0, 0];
    if (!frame && allowed()) frame = requestAnimationFrame(step);
  };
  item.host.addEventListener('pointermove', move);
  item.host.addEventListener('pointerleave', leave);
  const resize = new ResizeObserver(() => paint(item));
  resize.observe(item.host);
  return () => {
    cancelAnimationFrame(frame);
    item.host.removeEventListener('pointermove', move);
    item.host.removeEventListener('pointerleave', leave);
    resize.disconnect();
  };
}

function tearDown(): void {
  clearTimeout(timer);
  cleanup.forEach((c) => c());
  cleanup = [];
  layers.forEach((l) => l.layer.remove());
  layers = [];
}

const onForegroundChange = () => restartClock();

// Builds the sky anew when its settings or its hosts changed; in the slideshow mode there is none.
export function applySky(next: Settings): void {
  settings = next;
  const hosts = skyHosts();
  const nextKey = JSON.stringify([next.backgroundMode, next.skyTime, next.skySpeed, next.skyParallax, next.skyBirds, next.theme, next.motion]);
  const sameHosts = hosts.length === layers.length && hosts.every((h, i) => layers[i]?.host === h && h.contains(layers[i]!.layer));
  if (nextKey === key && sameHosts) return;
  key = nextKey;
  tearDown();
  document.documentElement.dataset.backgroundMode = next.backgroundMode;
  if (next.backgroundMode !== 'animated') return;
  layers = hosts.map((h) => makeLayer(h, next.skyBirds));
  cleanup = layers.map(watchParallax);
  document.addEventListener('visibilitychange', onForegroundChange);
  addEventListener('focus', onForegroundChange);
  addEventListener('blur', onForegroundChange);
  const media = matchMedia('(prefers-reduced-motion: reduce)');
  media.addEventListener('change', onForegroundChange);
  cleanup.push(() => {
    document.removeEventListener('visibilitychange', onForegroundChange);
    removeEventListener('focus', onForegroundChange);
    removeEventListener('blur', onForegroundChange);
    media.removeEventListener('change', onForegroundChange);
  });
  runSeconds = 0;
  restartClock();
}
