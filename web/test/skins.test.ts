import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  capeAfterLoad, capeToEquip, cutCharacters, newestFirst, pngPayload, RecentCache, savedEntry, selectionPanel, skinFileProblem,
  skinNameFromFile, validPlayerName,
} from '../src/preview/skin-rules';

function pngHead(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(33);
  bytes.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

describe('skin files', () => {
  it('refuses a file before anything is sent, in the order size, signature, picture size', () => {
    const jpeg = new Uint8Array(40);
    jpeg.set([0xff, 0xd8, 0xff, 0xe0]);
    const cases: [number, Uint8Array, string | null][] = [
      [2 * 1024 * 1024 + 1, pngHead(64, 64), 'Choose a PNG skin under 2 MB.'],
      [2 * 1024 * 1024, pngHead(64, 64), null],
      [7, pngHead(64, 64).slice(0, 7), 'Choose a PNG skin.'],
      [40, jpeg, 'Choose a PNG skin.'],
      [300, pngHead(64, 48), 'Skin size must be 64 × 64 or 64 × 32 pixels.'],
      [300, pngHead(65535, 65535), 'Skin size must be 64 × 64 or 64 × 32 pixels.'],
      [300, pngHead(32, 64), 'Skin size must be 64 × 64 or 64 × 32 pixels.'],
      [300, pngHead(64, 32), null],
    ];
    for (const [size, head, expected] of cases) assert.equal(skinFileProblem(size, head.slice(0, 24)), expected, `${size} ${head[0]}`);
  });

  it('names a picked file after it, cut at 32 characters without splitting one', () => {
    assert.equal(skinNameFromFile('Steve.PNG'), 'Steve');
    assert.equal(skinNameFromFile('.png'), 'Skin');
    assert.equal(skinNameFromFile('a.png.png'), 'a.png');
    const emoji = '😀'.repeat(40) + '.png';
    assert.equal(Array.from(skinNameFromFile(emoji)).length, 32);
    assert.equal(skinNameFromFile(emoji), '😀'.repeat(32));
    assert.equal(cutCharacters('<img src=x onerror=alert(1)>', 32), '<img src=x onerror=alert(1)>');
  });

  it('accepts player names of 1 to 16 letters, digits and underscores', () => {
    for (const name of ['a', 'Notch', 'x_y_Z_0123456789']) assert.ok(validPlayerName(name), name);
    for (const name of ['', 'x'.repeat(17), 'a b', 'ä', 'a-b']) assert.ok(!validPlayerName(name), name);
    assert.equal(pngPayload('data:image/png;base64,AAAA,BB'), 'AAAA,BB');
  });
});

describe('skin library and capes', () => {
  const capes = [
    { id: 'a', name: 'A', active: false, image: '' },
    { id: 'b', name: 'B', active: true, image: '' },
  ];

  it('keeps the cape selection while owned, else moves to the worn one', () => {
    assert.equal(capeAfterLoad(capes, 'a'), 'a');
    assert.equal(capeAfterLoad(capes, 'gone'), 'b');
    assert.equal(capeAfterLoad(capes, null), 'b');
    assert.equal(capeAfterLoad([capes[0]!], null), null);
    assert.equal(capeToEquip(capes, 'b'), null, 'the worn cape is taken off');
    assert.equal(capeToEquip(capes, 'a'), 'a');
  });

  it('selects the saved picture after a save, else the last entry', () => {
    const library = [
      { id: '1', name: 'x', variant: 'classic' as const, image: 'data:one' },
      { id: '2', name: 'y', variant: 'slim' as const, image: 'data:two' },
    ];
    assert.equal(savedEntry(library, 'data:one')?.id, '1');
    assert.equal(savedEntry(library, 'data:other')?.id, '2');
    assert.equal(savedEntry([], 'data:one'), null);
    assert.deepEqual(newestFirst(library).map((e) => e.id), ['2', '1']);
  });

  it('enables the main button only when signed in, on the desktop, idle, no game running and something chosen', () => {
    const base = { tab: 'skins' as const, signedIn: true, desktop: true, busy: false, running: false, skinName: 'Mine', cape: null };
    assert.deepEqual(selectionPanel(base), { title: 'Mine', text: 'Drag left or right to rotate', button: 'Apply skin', disabled: false });
    for (const change of [{ signedIn: false }, { desktop: false }, { busy: true }, { running: true }, { skinName: null }]) {
      assert.equal(selectionPanel({ ...base, ...change }).disabled, true, JSON.stringify(change));
    }
    assert.equal(selectionPanel({ ...base, signedIn: false }).text, 'Sign in to apply a skin');
    assert.equal(selectionPanel({ ...base, skinName: null }).title, 'Skin preview');
    const capeTab = { ...base, tab: 'minecraft-capes' as const };
    assert.deepEqual(selectionPanel({ ...capeTab, cape: capes[1]! }),
      { title: 'B', text: 'Drag left or right to rotate', button: 'Remove cape', disabled: false });
    assert.equal(selectionPanel({ ...capeTab, cape: capes[0]! }).button, 'Equip cape');
    assert.deepEqual(selectionPanel({ ...capeTab, signedIn: false, cape: null }),
      { title: 'Minecraft cape', text: 'Sign in to view your capes', button: 'Equip cape', disabled: true });
  });

  it('forgets the least recently used card picture beyond its size', () => {
    const cache = new RecentCache<number>(2);
    cache.set('a', 1);
    cache.set('b', 2);
    cache.get('a');
    cache.set('c', 3);
    assert.equal(cache.get('b'), undefined);
    assert.equal(cache.get('a'), 1);
    assert.equal(cache.size, 2);
  });
});
