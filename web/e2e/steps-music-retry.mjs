// Window-test steps: the audio element fails to load the catalogue track (WebKit's media player
// now and then refuses a source it plays on the next try; here the page's blob: address is
// revoked before the element reads it). The bar then offers Play, and Play loads the track again
// and it plays, instead of repeating "Music unavailable. Press Play to retry.".
import { check, poll } from './webdriver.mjs';

const AUDIO = "document.querySelector('audio[data-test=\"menu-music\"]')";
const CATALOGUE_TRACK = 'Velmora Nights';

export async function musicRetrySteps({ d, screenshot, savedSettings }) {
  const run = (script) => d.run(script);
  await d.click('.nav-button[data-page="home"]');
  await poll('the music bar', () => run("return document.querySelector('.music-title') !== null"));
  await run(`window.__musicNotices = new Set();
    new MutationObserver(() => document.querySelectorAll('#launcher-notifications p')
      .forEach((p) => window.__musicNotices.add(p.textContent))).observe(document.body, {childList: true, subtree: true, characterData: true});
    const make = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      URL.createObjectURL = make;
      const address = make(blob);
      URL.revokeObjectURL(address);
      return address;
    };`);
  // To the catalogue track again, which the player now loads from a blob: address that fails.
  do {
    const saved = savedSettings().musicTrack;
    await d.click('[data-music="next"]');
    await poll('another track saved', () => savedSettings().musicTrack !== saved);
  } while ((await run("return document.querySelector('.music-title').textContent")) !== CATALOGUE_TRACK);
  await poll('the failed load', () => run(`return ${AUDIO}.error !== null`));
  await poll('the retry notice', () => run("return window.__musicNotices.has('Music unavailable. Press Play to retry.')"));
  await poll('the bar offers Play', () => run(`return ${AUDIO}.paused && document.querySelector('.music-state').textContent === 'Paused'
    && document.querySelector('[data-music="toggle"]').getAttribute('aria-label') === 'Play music'`));
  await screenshot('home-music-failed');
  await d.click('[data-music="toggle"]');
  await poll('the catalogue track to play again', async () => {
    const [time, paused, src, error] = await run(`const a = ${AUDIO}; return [a.currentTime, a.paused, a.currentSrc.slice(0, 5), a.error];`);
    return !paused && time > 0.3 && src === 'blob:' && error === null;
  }, 60_000);
  check(savedSettings().menuMusic === true, 'Play switched the music off');
  await screenshot('home-music-retried');
}
