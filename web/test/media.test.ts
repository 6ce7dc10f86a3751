import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { playableAudioLoader, soundModulePath } from '../src/audio/playable';
import { newsImageSource, pictureSizeAccepted, SERVER_MEDIA_BASE, serverMediaSource, stripFormattingCodes } from '../src/media/remote-pictures';
import { displayDate, feedStatus, passesFilter, selectedItem, viewItems } from '../src/news/news-items';
import { rebuildChildren, type SourceNode } from '../src/news/patch-notes';
import { releaseNotes } from '../src/news/release-notes';
import { emptyListText, matchingServers, readFavorites, type Server, totalLine } from '../src/servers/directory-rules';

// The shared table of picture cases, found from the folder the tests run in (web/ or the build).
function sharedCases(): string | null {
  for (let dir = process.cwd(); ; dir = path.dirname(dir)) {
    const file = path.join(dir, 'tests', 'data', 'remote-pictures.json');
    if (fs.existsSync(file)) return file;
    if (path.dirname(dir) === dir) return null;
  }
}

describe('remote pictures', () => {
  it('shows news pictures only from the assets or the launcher-content host', () => {
    for (const [image, shown] of [
      ['/assets/news.png', true], ['https://launchercontent.mojang.com/images/a.jpg', true],
      ['https://launchercontent.mojang.com.evil.example/a.jpg', false], ['http://launchercontent.mojang.com/a.jpg', false],
      ['https://example.com/a.png', false], ['javascript:alert(1)', false], ['', false], [42, false],
    ] as const) assert.equal(newsImageSource(image) !== null, shown, String(image));
  });

  it('shows server pictures only under the media folder', () => {
    for (const [path, shown] of [
      ['minecraft_servers/hypixel/icon.png', true], ['minecraft_servers/a/b@2x_c-d.png', true],
      ['Minecraft_servers/a/icon.png', false], ['minecraft_servers/a/icon.PNG', false], ['minecraft_servers/../x.png', false],
      ['minecraft_servers//x.png', false], ['minecraft_servers/a b.png', false], ['minecraft_servers/é.png', false],
      ['minecraft_servers/', false], ['other/x.png', false],
    ] as const) assert.equal(serverMediaSource(SERVER_MEDIA_BASE + path) !== null, shown, path);
    assert.equal(serverMediaSource(SERVER_MEDIA_BASE.replace('https:', 'http:') + 'minecraft_servers/a.png'), null);
    assert.equal(serverMediaSource(''), null);
  });

  it('refuses pictures larger than 4096 on a side once decoded', () => {
    assert.ok(pictureSizeAccepted(4096, 4096));
    assert.ok(pictureSizeAccepted(800, 450));
    assert.ok(!pictureSizeAccepted(4097, 10));
    assert.ok(!pictureSizeAccepted(20000, 20000));
    assert.ok(!pictureSizeAccepted(0, 0));
  });

  // The core keeps the same table of cases for its own checks.
  const table = sharedCases();
  it('accepts exactly the pictures the core accepts', { skip: table === null }, () => {
    const { cases } = JSON.parse(fs.readFileSync(table!, 'utf8')) as { cases: { url: string; kind: string; accepted: boolean }[] };
    assert.ok(cases.length > 20);
    for (const c of cases) {
      const shown = c.kind === 'news' ? newsImageSource(c.url) !== null : serverMediaSource(c.url) !== null;
      assert.equal(shown, c.accepted, `${c.kind} ${c.url}`);
    }
  });

  it('strips formatting codes in either case', () => {
    assert.equal(stripFormattingCodes('§aGreen §LBold§r §zkeep §'), 'Green Bold §zkeep §');
  });
});

describe('playable sounds', () => {
  it('maps built-in sounds to their modules and refuses anything else', () => {
    assert.equal(soundModulePath('/assets/music/afterglow.ogg'), '/assets/music/afterglow.ogg.js');
    assert.equal(soundModulePath('/assets/update.ogg'), '/assets/update.ogg.js');
    for (const bad of ['/assets/../x.ogg', 'https://x/a.ogg', '/assets/a.js', '/assets//a.ogg']) assert.equal(soundModulePath(bad), null, bad);
  });

  it('loads each module once, passes data addresses through and retries after a failure', async () => {
    const loads: string[] = [];
    let fail = true;
    const playable = playableAudioLoader(async (p) => {
      loads.push(p);
      if (fail) throw new Error('offline');
      return { default: 'data:audio/ogg;base64,AAAA' };
    });
    await assert.rejects(playable('/assets/music/normal_theme.ogg'));
    fail = false;
    assert.equal(await playable('/assets/music/normal_theme.ogg'), 'data:audio/ogg;base64,AAAA');
    await playable('/assets/music/normal_theme.ogg');
    assert.equal(loads.length, 2);
    assert.equal(await playable('data:audio/ogg;base64,BBBB'), 'data:audio/ogg;base64,BBBB');
    await assert.rejects(playable('velmora://app/assets/music/normal_theme.ogg'));
  });
});

// A minimal stand-in for a parsed document.
const el = (name: string, ...children: SourceNode[]): SourceNode => ({ nodeType: 1, nodeName: name, nodeValue: null, childNodes: children });
const tx = (value: string): SourceNode => ({ nodeType: 3, nodeName: '#text', nodeValue: value, childNodes: [] });
const comment = (value: string): SourceNode => ({ nodeType: 8, nodeName: '#comment', nodeValue: value, childNodes: [] });

type Out = { name: string; children: Out[] } | string;
function rebuild(body: SourceNode): Out[] {
  const root: Out = { name: 'root', children: [] };
  rebuildChildren<Out>(body, root, {
    element: (name) => ({ name, children: [] }),
    text: (value) => value,
    append: (parent, child) => void (typeof parent === 'string' ? null : parent.children.push(child)),
  });
  return (root as { children: Out[] }).children;
}

describe('patch notes', () => {
  it('keeps text structure and drops active content, attributes and unknown elements', () => {
    const body = el('BODY',
      el('H2', tx('Changes')),
      el('script', tx('alert(1)')), el('STYLE', tx('*{}')), el('iframe'), el('OBJECT'), el('svg', el('a', tx('x'))),
      el('FORM', el('INPUT')), comment('hidden'),
      el('P', tx('See '), el('A', tx('the wiki')), el('IMG'), tx('.')),
      el('UL', el('LI', el('STRONG', tx('Fixed')), tx(' crash'))),
      el('DIV', el('TABLE', el('TR', el('TD', tx('cell'))))));
    assert.deepEqual(rebuild(body), [
      { name: 'h2', children: ['Changes'] },
      { name: 'p', children: ['See ', 'the wiki', '.'] },
      { name: 'ul', children: [{ name: 'li', children: [{ name: 'strong', children: ['Fixed'] }, ' crash'] }] },
      'cell',
    ]);
  });
});

describe('news items', () => {
  const news = { stale: false, data: { entries: [
    { id: 'a', title: '<img src=x onerror=alert(1)>', date: '2026-10-30', summary: 's', image: 'https://launchercontent.mojang.com/a.jpg', url: 'https://www.minecraft.net/a' },
    { id: 'b', title: 'Old', date: 'not a date', summary: 's', image: '' },
  ] } };
  const patches = { stale: true, data: { entries: [{ id: 'p', title: 'Java 1.22', date: '2026-10-25', contentPath: 'javaPatchNotes/p.json' }] } };

  it('holds fourteen release notes with their section counts', () => {
    assert.equal(releaseNotes.length, 14);
    assert.deepEqual(releaseNotes[6]!.sections.map((s) => s.changes.length), [3, 3, 7, 4]);
    assert.deepEqual(releaseNotes.map((n) => n.sections.reduce((sum, s) => sum + s.changes.length, 0)),
      [5, 5, 9, 10, 9, 7, 17, 8, 10, 12, 5, 9, 4, 5]);
  });

  it('merges the release notes and the news feed newest first', () => {
    const items = viewItems('news', news, patches);
    assert.equal(items[0]!.id, 'mc-news:a');
    assert.equal(items[0]!.title, '<img src=x onerror=alert(1)>');
    assert.equal(items[1]!.id, '2026.10.26-custom-cosmetics');
    assert.equal(items[2]!.id, '2026.10.26-launcher-continuity');
    assert.equal(items.at(-1)!.id, 'mc-news:b');
    assert.equal(items.length, 16);
  });

  it('lists one change item per section and the patch notes', () => {
    const items = viewItems('changes', null, patches);
    assert.equal(items.length, releaseNotes.reduce((n, r) => n + r.sections.length, 0) + 1);
    const launcher = items.find((i) => i.id === '2026.10.14-sky-host:Launcher and Client')!;
    assert.equal(launcher.source, 'launcher');
    assert.equal(launcher.title, 'Launcher and Client · A living sky and simpler hosting');
    assert.equal(items.find((i) => i.id === '2026.10.14-sky-host:Client')!.source, 'velmora');
    assert.equal(items.filter((i) => passesFilter(i, 'minecraft'))[0]!.id, 'mc-patch:p');
  });

  it('finds a release note opened from the deck in either view', () => {
    assert.equal(selectedItem(viewItems('changes', null, null), '2026.10.09-polish')?.title, 'A smoother home');
    assert.equal(selectedItem([], 'nothing'), null);
  });

  it('says how the feeds went', () => {
    assert.match(feedStatus(true, null, null), /^Minecraft feeds are unavailable/);
    assert.match(feedStatus(false, news, patches), /^Showing saved Minecraft articles/);
    assert.match(feedStatus(false, news, null), /^Minecraft articles from Mojang/);
    assert.equal(displayDate('not a date'), 'not a date');
    assert.equal(displayDate('2026-10-25', 'en-GB'), '25 Oct 2026');
  });
});

describe('server directory', () => {
  const server = (id: string, name: string, online: number, description = ''): Server =>
    ({ id, name, address: `${id}.example.net`, online, maximum: 100, description, icon: '', banner: '' });
  const list = [server('a', 'Zeta', 5), server('b', 'Alpha', 5, '§aSky§lBlock'), server('c', 'Mid', 9)];

  it('sorts by players with ties by name, or by name', () => {
    assert.deepEqual(matchingServers(list, '', 'online').map((s) => s.id), ['c', 'b', 'a']);
    assert.deepEqual(matchingServers(list, '', 'name').map((s) => s.id), ['b', 'c', 'a']);
  });

  it('searches the name, address and the message without its codes', () => {
    assert.deepEqual(matchingServers(list, 'SKYBLOCK', 'online').map((s) => s.id), ['b']);
    assert.deepEqual(matchingServers(list, 'c.example', 'online').map((s) => s.id), ['c']);
    assert.deepEqual(matchingServers(list, '§a', 'online'), []);
    assert.equal(emptyListText(3), 'No servers match this search.');
    assert.equal(emptyListText(0), 'The daily server list is being prepared.');
    assert.equal(totalLine(list, String), '3 servers · 19 players in the latest snapshot');
  });

  it('reads favourites leniently', () => {
    assert.deepEqual([...readFavorites('["a","b-1","bad id","","' + 'x'.repeat(81) + '",3,"a"]')], ['a', 'b-1']);
    for (const bad of [null, '', '{}', '"a"', 'not json']) assert.equal(readFavorites(bad).size, 0);
    assert.equal(readFavorites(JSON.stringify(Array.from({ length: 600 }, (_, i) => `s${i}`))).size, 500);
  });
});
