import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { accentColour, mix, pixelIcon, resolveIconName } from '../src/controls/icons';
import { COLOUR_MAPS, OUTLINE_BASE, OUTLINE_MASKS } from '../src/controls/icon-maps';
import { NoticeList, NoticeTimer } from '../src/controls/notice-list';
import { placeAnchoredPopover } from '../src/controls/placement';
import { type Entry, firstEnabled, lastEnabled, moveActive, TypeAhead } from '../src/controls/select-keys';

const fills = (svg: string) => [...svg.matchAll(/<path fill="(#[0-9a-f]{6})" d="([^"]*)"/g)].map((m) => [m[1]!, m[2]!] as const);
const cellsOf = (d: string) => [...d.matchAll(/M([\d.]+) ([\d.]+)h1v1h-1z/g)].map((m) => [Number(m[1]), Number(m[2])]);

describe('pixel icons', () => {
  it('has a 16 × 16 map for every icon', () => {
    for (const [name, map] of [...Object.entries(OUTLINE_MASKS), ...Object.entries(COLOUR_MAPS)]) {
      assert.equal(map.length, 16, name);
      for (const row of map) assert.equal(row.length, 16, `${name}: ${row}`);
    }
    for (const name of Object.keys(OUTLINE_BASE)) assert.ok(OUTLINE_MASKS[name], name);
  });

  it('draws unknown names and "instances" as the cube, and answers identical paths for a name', () => {
    assert.equal(resolveIconName('no-such-icon'), 'cube');
    assert.equal(resolveIconName('instances'), 'cube');
    assert.equal(resolveIconName('volume'), 'sound');
    const cube = pixelIcon('cube');
    assert.equal(pixelIcon('no-such-icon'), cube);
    assert.equal(pixelIcon('instances'), cube);
    const a = pixelIcon('bell');
    const b = pixelIcon('bell', 'big');
    assert.match(b, /^<svg class="icon big" viewBox="0 0 18 18" aria-hidden="true" focusable="false" shape-rendering="crispEdges">/);
    assert.equal(a.replace('class="icon"', ''), b.replace('class="icon big"', ''));
  });

  it('draws the cube without centring, each cell one square', () => {
    const groups = fills(pixelIcon('cube'));
    assert.deepEqual(groups.map((g) => g[0]), ['#302b29', '#a3cc72', '#b38a60', '#785b43']);
    assert.deepEqual(cellsOf(groups[0]![1])[0], [7, 2]);
  });

  it('shades outline icons by the fixed rule and draws the outline first', () => {
    const groups = fills(pixelIcon('menu'));
    assert.equal(groups[0]![0], '#292632');
    const colours = groups.map((g) => g[0]);
    assert.ok(colours.includes(mix('#c6bcd9', '#ffffff', 0.48)));
    assert.ok(colours.includes(mix('#c6bcd9', '#252136', 0.35)));
    assert.equal(mix('#000000', '#ffffff', 0.5), '#808080');
    assert.equal(mix('#c6bcd9', '#ffffff', 0.48), '#e1dceb');
  });

  it('keeps "maximize" hollow and fills the hole of "coin" darker', () => {
    const inside = (svg: string, x: number, y: number) => fills(svg).find(([, d]) => cellsOf(d).some(([cx, cy]) => cx === x && cy === y));
    const maximize = pixelIcon('maximize');
    assert.equal(inside(maximize, 8, 8), undefined);
    const coin = pixelIcon('coin');
    const hole = inside(coin, 8, 8);
    assert.equal(hole?.[0], mix('#e6b63f', '#39313f', 0.2));
  });

  it('keeps "minimize" at the bottom of its box', () => {
    const ys = fills(pixelIcon('minimize')).flatMap(([, d]) => cellsOf(d).map((c) => c[1]!));
    assert.equal(Math.max(...ys), 15);
  });

  it('derives pause, next and previous', () => {
    assert.equal(OUTLINE_MASKS.pause![2], '...####..####...');
    assert.equal(OUTLINE_MASKS.pause![1], '................');
    assert.equal(OUTLINE_MASKS.next![0]!.slice(12, 14), '##');
    assert.equal(OUTLINE_MASKS.previous![5], [...OUTLINE_MASKS.next![5]!].reverse().join(''));
  });

  it('applies the accent colour rules', () => {
    const cases: [string, number, number, string][] = [
      ['news', 4, 6, '#568fcc'], ['news', 14, 8, '#718597'], ['news', 2, 8, '#cdd6de'],
      ['person', 6, 4, '#3f3842'], ['person', 6, 5, '#dfc3a0'], ['person', 6, 9, '#a089ca'],
      ['home', 7, 10, '#745235'], ['home', 2, 10, '#e4d8b6'], ['skin', 2, 8, '#55949e'],
      ['edit', 12, 2, '#eab2aa'], ['edit', 2, 12, '#f0e6cf'], ['edit', 7, 7, '#d9b36f'], ['check', 3, 3, '#86c99c'],
    ];
    for (const [name, x, y, colour] of cases) assert.equal(accentColour(name, x, y), colour, `${name} ${x},${y}`);
  });

  it('centres colour icons without rounding', () => {
    const groups = fills(pixelIcon('pyramid'));
    // 15 cells wide and 8 high: half a cell off the grid sideways, on it vertically.
    const xs = groups.flatMap(([, d]) => cellsOf(d).map((c) => c[0]!));
    assert.ok(xs.every((x) => !Number.isInteger(x)));
    assert.equal(Math.min(...xs), 1.5);
    const ys = groups.flatMap(([, d]) => cellsOf(d).map((c) => c[1]!));
    assert.equal(Math.min(...ys), 5);
  });
});

describe('anchored popover placement', () => {
  const base = { contentHeight: 100, preferred: 'down' as const, align: 'end' as const, windowWidth: 1340, windowHeight: 760 };

  it('keeps a popover 12 px inside the window edge', () => {
    const p = placeAnchoredPopover({ ...base, width: 420, anchor: { top: 20, bottom: 50, left: 1300, right: 1336 } });
    assert.equal(p.left, 908);
    assert.equal(p.top, 58);
    assert.equal(p.direction, 'down');
  });

  it('turns to the side with room', () => {
    const p = placeAnchoredPopover({
      ...base, preferred: 'up', width: 200, contentHeight: 288, windowHeight: 740,
      anchor: { top: 120, bottom: 220, left: 100, right: 300 }, align: 'start',
    });
    assert.equal(p.direction, 'down');
    assert.equal(p.maxHeight, 500);
    assert.equal(p.left, 100);
  });

  it('opens upwards with a bottom offset, and caps width and height', () => {
    const p = placeAnchoredPopover({ ...base, preferred: 'up', width: 2000, maxHeight: 320, anchor: { top: 600, bottom: 640, left: 0, right: 40 } });
    assert.equal(p.direction, 'up');
    assert.equal(p.bottom, 168);
    assert.equal(p.width, 1316);
    assert.equal(p.maxHeight, 320);
    assert.equal(p.left, 12);
  });
});

describe('custom select keyboard', () => {
  const entries = (labels: string[], disabled: number[] = []): Entry[] => labels.map((label, i) => ({ label, disabled: disabled.includes(i) }));

  it('moves by one and by eight, clamped, skipping disabled entries', () => {
    const list = entries(['a', 'b', 'c', 'd', 'e'], [1, 4]);
    assert.equal(moveActive(list, 0, 1), 2);
    assert.equal(moveActive(list, 3, 1), 3);
    assert.equal(moveActive(list, 3, -8), 0);
    assert.equal(moveActive(list, 0, 8), 3);
    assert.equal(firstEnabled(list), 0);
    assert.equal(lastEnabled(list), 3);
    assert.equal(moveActive(entries(['x'], [0]), 0, 1), -1);
  });

  it('steps through entries with one initial on repeated presses, wrapping', () => {
    const list = entries(['Beta', 'Alpha', 'Apple', 'Avocado', 'Banana']);
    const t = new TypeAhead();
    let active = 0;
    const seen: number[] = [];
    for (let i = 0; i < 4; i++) {
      active = t.type('a', i * 100, list, active);
      seen.push(active);
    }
    assert.deepEqual(seen, [1, 2, 3, 1]);
  });

  it('searches the whole text within 700 ms and starts anew after it', () => {
    const list = entries(['Apple', 'Apricot', 'Banana'], []);
    const t = new TypeAhead();
    assert.equal(t.type('a', 0, list, 2), 0);
    assert.equal(t.type('p', 100, list, 0), 1);
    assert.equal(t.type('r', 200, list, 1), 1);
    assert.equal(t.type('b', 1000, list, 1), 2);
    assert.equal(t.type('x', 1100, list, 2), -1);
  });
});

describe('notices', () => {
  const entry = (log: string[], name: string) => ({
    dismiss: (): void => void log.push(`dismiss ${name}`),
    restart: (): void => void log.push(`restart ${name}`),
  });

  it('keeps the newest three and restarts a repeated text', () => {
    const log: string[] = [];
    const list = new NoticeList<ReturnType<typeof entry>>();
    for (const text of ['one', 'two', 'three']) {
      assert.equal(list.admit(text), true);
      list.add(text, entry(log, text));
    }
    assert.equal(list.admit('two'), false);
    assert.deepEqual(log, ['restart two']);
    const one = list.shown.get('one')!;
    one.dismiss = () => {
      log.push('dismiss one');
      list.forget('one', one);
    };
    assert.equal(list.admit('four'), true);
    assert.deepEqual(log, ['restart two', 'dismiss one']);
    assert.equal(list.admit('   '), false);
  });

  it('pauses and restarts the full duration', () => {
    const scheduled: [() => void, number][] = [];
    let ended = 0;
    const timer = new NoticeTimer(5000, () => void ended++, (run, ms) => scheduled.push([run, ms]) - 1, (h) => (scheduled[h as number] = [() => {}, -1]));
    timer.restart();
    timer.pause();
    assert.equal(timer.running, false);
    timer.restart();
    assert.deepEqual(scheduled.map((s) => s[1]), [-1, 5000]);
    scheduled[1]![0]();
    assert.equal(ended, 1);
  });
});
