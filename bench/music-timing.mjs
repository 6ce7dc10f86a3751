// The music benchmark's window part (bench/music-bench.sh runs it under Xvfb):
//   node music-timing.mjs <velmora-launcher-test> <work folder>
// Puts a cached catalogue track of almost 16 MiB into a fresh data folder, turns the menu music on
// and times, in the page, music_track's request to the audio element's canplay; then the same
// page from the address it now holds (the blob: address it made from the core's data: answer) to
// canplay on a fresh element (3 runs, median). Before the hand-over, the longest frame gap of the
// idle page over three seconds: the floor this machine's load sets for the other gaps.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startServicesFake } from '../web/e2e/services-fake.mjs';
import { launchEnvironment } from '../web/e2e/steps-launch.mjs';
import { poll, runCheck } from '../web/e2e/webdriver.mjs';
import { oggFlac } from '../web/tools/synth-sounds.mjs';

const [launcher, work] = process.argv.slice(2);
const LIMIT = 16 * 1024 * 1024;

// Quiet noise: about 1.75 bytes a sample, so the file ends a little under the track limit.
function benchTrack() {
  let samples = 9_650_000;
  for (;;) {
    let seed = 0x2545f491;
    const data = new Int32Array(samples);
    for (let i = 0; i < samples; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      data[i] = ((seed >>> 16) % 4001) - 2000;
    }
    const bytes = oggFlac(data, 'Bench track', 0x5eed);
    if (bytes.length <= LIMIT) return { bytes, seconds: samples / 16000 };
    samples = Math.floor((samples * LIMIT) / bytes.length * 0.995);
  }
}

async function main(startDriver) {
  const data = path.join(work, 'data');
  const music = path.join(data, 'cache', 'music');
  fs.mkdirSync(music, { recursive: true });
  const { bytes, seconds } = benchTrack();
  const sha256 = createHash('sha256').update(bytes).digest('hex');
  fs.writeFileSync(path.join(music, `${sha256}.ogg`), bytes);
  fs.writeFileSync(path.join(music, 'catalog.json'), JSON.stringify({ schema: 1, tracks: [{ id: 'bench_track', title: 'Bench track',
    sha256, bytes: bytes.length, duration: Math.ceil(seconds), url: `/v1/music/files/${sha256}.ogg` }] }));
  fs.writeFileSync(path.join(data, 'launcher-settings.json'), JSON.stringify({ menuMusic: false, musicTrack: 'bench_track',
    musicAutoUpdate: false, musicOffline: true, backgroundMode: 'animated' }));
  const services = await startServicesFake(launcher);
  const d = await startDriver(path.join(work, 'webdriver.log'), { ...services.env, ...launchEnvironment(data), WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
  try {
    await d.open(launcher, ['--data-dir', data]);
    await poll('the shell', () => d.run("return document.querySelector('.window') !== null && !document.querySelector('.startup')"));
    await poll('the catalogue track', () => d.run("return document.querySelector('.music-title')?.textContent === 'Bench track'"));
    const idleGap = await d.runAsync(`const done = arguments[arguments.length - 1];
      let gap = 0, last = performance.now(); const end = last + 3000;
      const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (t < end) requestAnimationFrame(frame); else done(gap); };
      requestAnimationFrame(frame);`);
    // Frames are counted while the track is handed over: the window keeps painting.
    await d.run(`window.benchGaps = []; let last = performance.now();
      const frame = (t) => { window.benchGaps.push(t - last); last = t; if (!window.benchStop) requestAnimationFrame(frame); };
      requestAnimationFrame(frame);`);
    await d.click('[data-music="toggle"]');
    const handover = await poll('canplay of the catalogue track', () => d.run(`
      const request = performance.getEntriesByName('velmora-music-request').at(-1);
      const ready = request && performance.getEntriesByName('velmora-music-canplay').find((m) => m.startTime > request.startTime);
      return ready ? ready.startTime - request.startTime : false;`), 120_000);
    const gap = await d.run('window.benchStop = true; return Math.max(...window.benchGaps);');
    const held = [];
    for (let run = 0; run < 3; run++) {
      held.push(await d.runAsync(`const done = arguments[arguments.length - 1];
        const source = document.querySelector('audio[data-test="menu-music"]').src;
        const audio = new Audio(); audio.preload = 'auto'; const start = performance.now();
        let gap = 0, last = start, stop = false;
        const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (!stop) requestAnimationFrame(frame); };
        requestAnimationFrame(frame);
        const end = (ms) => { stop = true; done([ms, Math.max(gap, performance.now() - last)]); };
        audio.addEventListener('canplay', () => end(performance.now() - start), { once: true });
        audio.addEventListener('error', () => end(-1), { once: true });
        audio.src = source;`));
    }
    const heldGap = Math.max(...held.map(([, g]) => g));
    const times = held.map(([ms]) => ms).sort((a, b) => a - b);
    const base = times[1];
    if (!(base > 0)) throw new Error(`the held address did not play (${times})`);
    console.log(`track_bytes=${bytes.length} track_seconds=${seconds.toFixed(1)}`);
    console.log(`music_track_to_canplay_ms=${handover.toFixed(1)} data_url_to_canplay_ms=${base.toFixed(1)} longest_frame_gap_ms=${gap.toFixed(1)}`);
    console.log(`data_url_longest_frame_gap_ms=${heldGap.toFixed(1)} idle_longest_frame_gap_ms=${idleGap.toFixed(1)}`);
    console.log(`music_handover_ratio=${(handover / base).toFixed(2)}`);
  } finally {
    await d.end();
    services.stop();
  }
}

runCheck('music bench', 600_000, main);
