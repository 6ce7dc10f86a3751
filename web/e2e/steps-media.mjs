// Window-test steps: the menu music plays by itself (its time advances) and moves to the next
// track; the Home sky by day and by night and the slideshow; the News page's release notes,
// article and changelog; the Servers page. A screenshot of each state.
import { check, poll } from './webdriver.mjs';

const AUDIO = "document.querySelector('audio[data-test=\"menu-music\"]')";
const TITLES = { normal: 'Velmora Theme', halloween: 'Halloween Theme', afterglow: 'Afterglow', far_horizon: 'Far Horizon',
  sands_of_dawn: 'Sands of Dawn', astral_voyage: 'Astral Voyage', cleopatra: 'Cleopatra' };

async function chooseSetting(d, key, value, savedSettings) {
  await d.click('.nav-button[data-page="settings"]');
  await poll(`the ${key} select`, () => d.run(`return document.querySelector('[data-select-setting="${key}"]') !== null`));
  await d.run(`const s = document.querySelector('[data-select-setting="${key}"]');
    s.value = arguments[0]; s.dispatchEvent(new Event('change', {bubbles: true}));`, value);
  await poll(`${key} saved as ${value}`, () => savedSettings()[key] === value);
  await d.click('.nav-button[data-page="home"]');
  await poll('home', () => d.run("return document.querySelector('.window').dataset.page === 'home'"));
}

// Answers the audio element's time once it has played past `after` seconds.
async function playingPast(d, after, what) {
  return poll(what, async () => {
    const [time, paused, src] = await d.run(`const a = ${AUDIO}; return [a.currentTime, a.paused, a.currentSrc.slice(0, 16)];`);
    return !paused && time > after && src === 'data:audio/ogg;b' ? time : false;
  }, 60_000);
}

export async function mediaSteps({ d, screenshot, savedSettings }) {
  const run = (script, ...args) => d.run(script, ...args);
  await d.click('.nav-button[data-page="home"]');
  // Music starts without a click, from a data: address, and keeps playing.
  const first = await playingPast(d, 0.3, 'the menu music to play');
  const later = await playingPast(d, first + 1, 'the music time to advance');
  check(later > first, `music time did not advance: ${first} → ${later}`);
  const titleOf = (id) => TITLES[id] ?? 'Astral Voyage';
  await poll('the title of the saved track', () => run("return document.querySelector('.music-title').textContent")
    .then((t) => t === titleOf(savedSettings().musicTrack)));
  await poll('Now playing', () => run("return document.querySelector('.music-state').textContent === 'Now playing'"));
  await screenshot('home-music');

  // Next (a track that ends moves on by itself too, so the check is "another track").
  const before = savedSettings().musicTrack;
  await d.click('[data-music="next"]');
  await poll('the next track saved', () => savedSettings().musicTrack !== before);
  await poll('the next title', () => run("return document.querySelector('.music-title').textContent")
    .then((t) => t === titleOf(savedSettings().musicTrack) && t !== titleOf(before)));
  await playingPast(d, 0.3, 'the next track to play');
  await d.click('[data-music="toggle"]');
  await poll('music off', () => savedSettings().menuMusic === false);
  await poll('paused', () => run(`return ${AUDIO}.paused && document.querySelector('.music-state').textContent === 'Music off'`));
  await d.click('[data-music="toggle"]');
  await poll('music on again', () => savedSettings().menuMusic === true);
  await playingPast(d, 0.3, 'the music to play again');

  // The sky by day and by night.
  for (const time of ['day', 'night']) {
    await chooseSetting(d, 'skyTime', time, savedSettings);
    const light = await poll(`the ${time} sky`, () => run("return document.querySelector('.play-world .animated-sky')?.dataset.light ?? false"));
    check(time === 'day' ? light === '1.000' : light === '0.000', `${time} sky light ${light}`);
    await screenshot(`home-sky-${time}`);
  }
  // The slideshow: a scene chosen from the Home picker.
  await chooseSetting(d, 'backgroundMode', 'slideshow', savedSettings);
  await poll('no sky in the slideshow', () => run("return document.querySelector('.animated-sky') === null"));
  await d.click('.scene-controls [data-scene="hall"]');
  await poll('the hall scene', () => run("return document.querySelector('.play-world').style.getPropertyValue('--world').includes('hall_background')"));
  check(savedSettings().background === 'hall', 'scene choice not saved');
  await screenshot('home-slideshow');

  // News: the release notes, an article from the deck, the changelog with its Launcher filter.
  await d.click('[data-news-card]');
  await poll('the release note article', () => run("return document.querySelector('.news-article h2')?.textContent === 'Make it your own'"));
  await screenshot('page-news-article');
  await d.click('[data-news-back]');
  await poll('the news list', () => run("return document.querySelectorAll('[data-news-item]').length >= 14"));
  await screenshot('page-news');
  await d.click('[data-news-mode="changes"]');
  await d.click('[data-news-filter="launcher"]');
  await poll('launcher changes', () => run(`const tiles = [...document.querySelectorAll('[data-news-item] .news-badge')];
    return tiles.length > 0 && tiles.every(t => t.textContent === 'Launcher');`));
  await screenshot('page-news-changelog');
  await d.click('[data-news-mode="news"]');
  await poll('filter back to All', () => run("return document.querySelector('[data-news-filter=\"all\"]').getAttribute('aria-pressed') === 'true'"));

  // Servers: the page and its status line.
  await d.click('.nav-button[data-page="servers"]');
  await poll('the directory status', () => run("return !document.querySelector('#directory-status').textContent.startsWith('Loading')"));
  await screenshot('page-servers');
}
