// Window-test steps: the menu music plays by itself (its time advances) and moves to the next
// track; the Home sky by day and by night and the slideshow; the News page's release notes,
// article and changelog; the Servers page. A screenshot of each state.
import fs from 'node:fs';
import path from 'node:path';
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

// Answers the audio element's time once it has played past `after` seconds from an address that
// begins with `source`: built-in tracks play from their data: address, catalogue tracks from a
// blob: address the page made from the core's answer.
async function playingPast(d, after, what, source = 'data:audio/ogg;base64,') {
  return poll(what, async () => {
    const [time, paused, src] = await d.run(`const a = ${AUDIO}; return [a.currentTime, a.paused, a.currentSrc.slice(0, 32)];`);
    return !paused && time > after && src.startsWith(source) ? time : false;
  }, 60_000);
}

// Waits until the music has played `seconds` more, counting only forward steps within one track
// (a track that ends meanwhile starts the next one from zero).
async function playedFor(d, seconds, what) {
  let last = null;
  let played = 0;
  return poll(what, async () => {
    const [time, paused, length] = await d.run(`const a = ${AUDIO}; return [a.currentTime, a.paused, a.currentSrc.length];`);
    if (last && !paused && length === last.length && time > last.time) played += time - last.time;
    last = { time, length };
    return played >= seconds;
  }, 60_000);
}

// The launcher opens web pages with xdg-open from its PATH; the window test puts its own opener
// first, which writes each address it is given to <folder>/opened.txt, one a line.
export function openerEnvironment(folder) {
  const bin = path.join(folder, 'opener-bin');
  fs.mkdirSync(bin, { recursive: true });
  const opened = path.join(folder, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  return { env: { PATH: `${bin}:${process.env.PATH}` }, opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '') };
}

export async function mediaSteps({ d, screenshot, savedSettings, opened }) {
  const run = (script, ...args) => d.run(script, ...args);
  await d.click('.nav-button[data-page="home"]');
  // Music starts without a click, from a data: address, and keeps playing.
  await playingPast(d, 0.3, 'the menu music to play');
  await playedFor(d, 1, 'the music time to advance');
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

  // The catalogue's track joins the list after the built-in ones and plays from music_track.
  for (let tries = 0; tries < 10; tries++) {
    if ((await run("return document.querySelector('.music-title').textContent")) === 'Velmora Nights') break;
    const saved = savedSettings().musicTrack;
    await d.click('[data-music="next"]');
    await poll('another track saved', () => savedSettings().musicTrack !== saved);
  }
  await poll('the catalogue track', () => run("return document.querySelector('.music-title').textContent === 'Velmora Nights'"));
  await playingPast(d, 0.3, 'the catalogue track to play', 'blob:');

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

  // A patch note: shown without its scripts, frames, forms, pictures, links or attributes.
  await d.click('[data-news-mode="changes"]');
  await d.click('[data-news-filter="minecraft"]');
  await poll('patch-note tiles', () => run("return document.querySelector('[data-news-item^=\"mc-patch:\"]') !== null"));
  await d.click('[data-news-item^="mc-patch:"]');
  await poll('the patch note', () => run("const box = document.querySelector('.patch-notes'); return box !== null && box.textContent !== 'Loading patch notes…'"));
  const clean = await run(`const box = document.querySelector('.patch-notes');
    return [box.querySelectorAll('script, style, iframe, form, svg, img, a, input').length,
      [...box.querySelectorAll('*')].filter(e => e.attributes.length > 0).length, box.textContent.length];`);
  check(clean[0] === 0 && clean[1] === 0 && clean[2] > 0, `patch note not clean: ${JSON.stringify(clean)}`);
  await screenshot('page-news-patch-note');
  await d.click('[data-news-mode="news"]');
  await d.click('[data-news-filter="all"]');
  await poll('the news feed', () => run(`return document.querySelector('#news-feed-status').textContent
    === 'Minecraft articles from Mojang · Velmora updates included with this launcher.'`));
  check(await run("return [...document.querySelectorAll('[data-news-item^=\"mc-news:\"] strong')].some(e => e.textContent.startsWith('<img'))"),
    'the markup news title is not shown as text');
  check((await run("return document.querySelectorAll('img[src=\"x\"]').length")) === 0, 'a news title became markup');
  await screenshot('page-news-feed');
  // "Read on Minecraft.net" hands the article's address to the opener.
  await d.click('[data-news-item^="mc-news:"]');
  const article = await poll('a Minecraft article', () => run("return document.querySelector('[data-news-open]') !== null"));
  check(article, 'no Minecraft article to read');
  await d.click('[data-news-open]');
  await poll('the article address at the opener', () => /^https:\/\/www\.minecraft\.net\/\S+\n$/.test(opened()));
  await d.click('[data-news-back]');
  await poll('the news list', () => run("return document.querySelectorAll('[data-news-item]').length >= 14"));

  // Servers: the snapshot, Most played, search, sort, details, copy and a favourite in local storage.
  await d.click('.nav-button[data-page="servers"]');
  await poll('the snapshot', () => run("return document.querySelector('#directory-status').textContent.startsWith('Snapshot · ')"));
  check((await run("return document.querySelectorAll('#directory-best [data-server]').length")) === 4, 'four most played servers');
  check((await run("return document.querySelectorAll('img[src=\"x\"]').length")) === 0, 'a server name became markup');
  await d.run(`const f = document.querySelector('#server-search'); f.value = 'EGGWARS'; f.dispatchEvent(new Event('input', {bubbles: true}));`);
  await poll('one search result', () => run("return document.querySelector('#server-result-count').textContent === '1 of 4 servers'"));
  await d.click('#server-clear');
  await d.click('[data-server-sort="name"]');
  await poll('sorted by name', () => run("return document.querySelector('#server-results .server-row-name strong')?.textContent === '<img src=x onerror=alert(1)>'"));
  await screenshot('page-servers');
  await d.click('#directory-best [data-server="hypixel"]');
  await poll('the details', () => run("return document.querySelector('.server-detail h2')?.textContent === 'Hypixel'"));
  await d.click('[data-server-copy]');
  await poll('the copy notice', () => run(`return [...document.querySelectorAll('#launcher-notifications p')].some(p =>
    p.textContent === 'Server address copied.' || p.textContent === 'Clipboard unavailable. Select and copy the address.')`));
  await d.click('[data-server-favorite]');
  await poll('the favourite', () => run("return localStorage.getItem('velmora-server-favorites') === '[\"hypixel\"]'"));
  await screenshot('page-server-detail');
  // A picture declared small but 20,000 pixels wide is never shown; shown pictures are small.
  const pictures = await run(`return [document.querySelector('#directory-best [data-server="markup"] .server-cover').classList.contains('picture-shown'),
    Math.max(0, ...[...document.querySelectorAll('img')].map(i => Math.max(i.naturalWidth, i.naturalHeight)))]`);
  check(!pictures[0] && pictures[1] <= 4096, `an oversized picture entered the page: ${JSON.stringify(pictures)}`);
  await d.click('[data-server-back]');
  await poll('the favourites list', () => run("return document.querySelector('#directory-favorites [data-server=\"hypixel\"]') !== null"));
}
