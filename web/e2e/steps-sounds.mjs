// Window-test steps: the built-in music and the update sound, as the build synthesised them, decode
// in the window's own media engine with the expected lengths. They are handed over as data:
// addresses (the page's policy allows those for sound); the engine reads no media from the
// application's scheme.
import fs from 'node:fs';
import path from 'node:path';
import { check } from './webdriver.mjs';

export async function soundSteps(d, launcher) {
  const assets = path.join(path.dirname(launcher), '..', 'web', 'dist', 'assets');
  for (const [file, seconds] of [['update.ogg', 0.768], ['music/astral_voyage.ogg', 10.24]]) {
    const address = `data:audio/ogg;base64,${fs.readFileSync(path.join(assets, file)).toString('base64')}`;
    const answer = await d.runAsync(`const done = arguments[arguments.length - 1];
      const audio = new Audio();
      audio.addEventListener('loadedmetadata', () => done(audio.duration));
      audio.addEventListener('error', () => done('error ' + (audio.error && audio.error.code)));
      audio.src = arguments[0];`, address);
    check(typeof answer === 'number' && Math.abs(answer - seconds) < 0.05, `${file}: ${answer}`);
  }
}
