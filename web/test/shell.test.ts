import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createBridge, pageBridge } from '../src/bridge';
import { afterNextFrame } from '../src/shell/after-frame';
import { wakeForSound } from '../src/shell/click-sound';
import { easeStep, splashWait, wheelIsNative, wheelTarget } from '../src/controls/easing';
import { judgeDrop } from '../src/shell/drop-rules';
import { documentSettings, historyPage, sidebarEntries, startPictures } from '../src/shell/pages';
import { deepCopy, defaultSettings } from '../src/state/defaults';
import type { Settings } from '../src/state/types';
import { bedrockFrames } from '../tools/bedrock.mjs';
import { accountKey, describeReward, rankBadge } from '../src/community/rewards';

describe('bridge', () => {
  it('posts calls as JSON, resolves and rejects by id, and delivers events', async () => {
    const posted: string[] = [];
    const scope: Record<string, unknown> = { webkit: { messageHandlers: { invoke: { postMessage: (t: string) => posted.push(t) } } } };
    const bridge = createBridge(scope);
    assert.equal(bridge.isDesktop(), true);
    const a = bridge.invokeCommand('get_state');
    const b = bridge.invokeCommand('save_settings', { settings: {} });
    assert.deepEqual(posted.map((p) => JSON.parse(p)), [
      { id: 1, cmd: 'get_state', args: {} }, { id: 2, cmd: 'save_settings', args: { settings: {} } }]);
    const host = scope.__velmora as { resolve(id: number, ok: boolean, p: unknown): void; emit(n: string, p: unknown): void };
    const waiting = () => (scope.__velmora as { waiting(): { cmd: string; ms: number }[] }).waiting().map((w) => w.cmd);
    assert.deepEqual(waiting(), ['get_state', 'save_settings']);
    host.resolve(2, false, 'Settings are busy.');
    assert.deepEqual(waiting(), ['get_state'], 'a refused call is answered');
    host.resolve(1, true, { dataPath: '/d' });
    assert.deepEqual(waiting(), []);
    host.resolve(1, true, 'late');
    assert.deepEqual(await a, { dataPath: '/d' });
    await assert.rejects(b, (e) => e === 'Settings are busy.');
    const seen: unknown[] = [];
    const stop = await bridge.listenEvent('running-instances', (p) => seen.push(p));
    host.emit('running-instances', ['x']);
    stop();
    host.emit('running-instances', ['y']);
    host.emit('content-progress', {});
    assert.deepEqual(seen, [['x']]);
  });

  it('joins a large answer handed over in pieces, only for the call it belongs to', async () => {
    const scope: Record<string, unknown> = { webkit: { messageHandlers: { invoke: { postMessage: () => {} } } } };
    const bridge = createBridge(scope);
    const host = scope.__velmora as { resolve(id: number, ok: boolean, p: unknown): void; part(id: number, t: unknown): void };
    const big = bridge.invokeCommand('music_track', { id: 'a' });
    const small = bridge.invokeCommand('music_track', { id: 'b' });
    const seen: string[] = [];
    const failed = bridge.invokeCommandInPieces('music_track', { id: 'c' }, (t) => seen.push(t));
    host.part(1, 'data:audio/ogg;');
    host.part(3, 'left over');
    host.part(1, 'base64,');
    host.part(1, 42);
    host.part(9, 'nobody');
    host.resolve(2, true, 'alone');
    host.resolve(1, true, 'T2dnUw==');
    host.resolve(3, false, 'Music track unavailable.');
    host.part(1, 'late');
    assert.equal(await big, 'data:audio/ogg;base64,T2dnUw==');
    assert.equal(await small, 'alone');
    await assert.rejects(failed, (e) => e === 'Music track unavailable.');
    assert.deepEqual(seen, ['left over'], 'a failure is no piece');
    const watched: string[] = [];
    const pieced = bridge.invokeCommandInPieces('music_track', { id: 'e' }, (t) => watched.push(t));
    host.part(4, 'one ');
    host.resolve(4, true, 'two');
    assert.equal(await pieced, 'one two');
    assert.deepEqual(watched, ['one ', 'two']);
    const next = bridge.invokeCommand('music_track', { id: 'd' });
    host.resolve(5, true, 'fresh');
    assert.equal(await next, 'fresh', 'pieces of a finished call are not carried over');
  });

  it('answers each piece with the time the page spent on it', async () => {
    const scope: Record<string, unknown> = { webkit: { messageHandlers: { invoke: { postMessage: () => {} } } } };
    const bridge = createBridge(scope);
    const host = scope.__velmora as { resolve(id: number, ok: boolean, p: unknown): void; part(id: number, t: unknown): unknown };
    // A piece whose handling takes the page 20 ms (the shell sends smaller pieces then).
    const slow = bridge.invokeCommandInPieces('music_track', { id: 'a' }, () => {
      const until = performance.now() + 20;
      while (performance.now() < until);
    });
    const spent = host.part(1, 'data:audio/ogg;base64,');
    assert.ok(typeof spent === 'number' && spent >= 20, `the page spent ${String(spent)} ms`);
    for (const stray of [host.part(1, 7), host.part(8, 'nobody')]) assert.ok(typeof stray === 'number' && stray < 20);
    host.resolve(1, true, 'T2dnUw==');
    assert.equal(await slow, 'data:audio/ogg;base64,T2dnUw==');
  });

  it('holds events until released, in order, and shares one call per command', async () => {
    const posted: string[] = [];
    const scope: Record<string, unknown> = { webkit: { messageHandlers: { invoke: { postMessage: (t: string) => posted.push(t) } } } };
    // The page's first script makes the bridge; the main script gets the same one.
    const first = pageBridge(scope);
    assert.equal(pageBridge(scope), first);
    const early = first.invokeOnce('get_state');
    const host = scope.__velmora as { resolve(id: number, ok: boolean, p: unknown): void; emit(n: string, p: unknown): void };
    host.emit('running-instances', ['a']);
    host.resolve(1, true, { dataPath: '/d' });
    host.emit('launch-progress', { stage: 'x' });
    host.emit('running-instances', ['b']);
    const seen: unknown[] = [];
    await first.listenEvent('running-instances', (p) => seen.push(['running', p]));
    await first.listenEvent('launch-progress', (p) => seen.push(['launch', p]));
    assert.deepEqual(seen, []);
    // The main script asks again and gets the first call's answer, without a second message.
    assert.equal(first.invokeOnce('get_state'), early);
    assert.deepEqual(await early, { dataPath: '/d' });
    assert.equal(posted.length, 1);
    first.releaseEvents();
    assert.deepEqual(seen, [['running', ['a']], ['launch', { stage: 'x' }], ['running', ['b']]]);
    host.emit('running-instances', ['c']);
    assert.deepEqual(seen.at(-1), ['running', ['c']]);
    // A failed first call is the answer of every later ask too: nothing asks twice at start.
    const failing = createBridge({ webkit: { messageHandlers: { invoke: { postMessage: () => { throw new Error('gone'); } } } } });
    await assert.rejects(failing.invokeOnce('get_state'));
    await assert.rejects(failing.invokeOnce('get_state'));
  });

  it('is the preview without the channel: calls and subscriptions fail', async () => {
    const bridge = createBridge({});
    assert.equal(bridge.isDesktop(), false);
    await assert.rejects(bridge.invokeCommand('get_state'));
    await assert.rejects(bridge.listenEvent('launch-progress', () => {}));
  });
});

describe('pages and history', () => {
  it('lists the sidebar in order, with game logs only while it is the page', () => {
    assert.deepEqual(sidebarEntries('home').map((e) => e.page), ['home', 'versions', 'mods', 'servers', 'news', 'locker', 'shop', 'settings']);
    assert.equal(sidebarEntries('logs').at(-1)?.label, 'Game logs');
  });

  it('accepts history entries only for known page ids', () => {
    assert.deepEqual(historyPage({ page: 'news', index: 3 }), { page: 'news', index: 3 });
    assert.deepEqual(historyPage({ page: 'inbox', index: 1 }), { page: 'inbox', index: 1 });
    for (const bad of [null, {}, { page: 'toString' }, { page: 'nowhere', index: 1 }, 'home']) assert.equal(historyPage(bad), null);
  });

  it('derives the document attributes from the settings', () => {
    const settings = deepCopy(defaultSettings) as Settings;
    settings.theme = 'dark';
    settings.fancyFont = false;
    settings.backgroundDim = 40;
    let d = documentSettings({ settings, restartRequired: false });
    assert.equal(d.attributes['data-theme'], 'dark');
    assert.equal(d.attributes['data-font'], 'minecraft');
    assert.equal(d.attributes['data-software-graphics'], 'false');
    assert.equal(d.properties['--world'], "url('/assets/classic_background.png')");
    assert.equal(d.properties['--background-dim'], '0.4');
    d = documentSettings({ settings, restartRequired: true });
    assert.equal(d.attributes['data-software-graphics'], 'true');
    // A window without a GPU draws in software even with acceleration on.
    d = documentSettings({ settings, restartRequired: false }, true);
    assert.equal(d.attributes['data-software-graphics'], 'true');
  });

  it('decodes the world picture at start only where the slideshow shows it', () => {
    const shown = ['velmora://app/assets/news.png', 'velmora://app/assets/icon.png'];
    const cases: [string, string, string[]][] = [
      ['animated', 'classic', shown],
      ['slideshow', 'classic', [...shown, '/assets/classic_background.png']],
      ['slideshow', 'cavern', [...shown, '/assets/cavern_background.png']],
    ];
    for (const [backgroundMode, background, expected] of cases) {
      assert.deepEqual([...startPictures(shown, { backgroundMode, background })], expected, `${backgroundMode} ${background}`);
    }
    // Pictures the window shows twice are decoded once.
    assert.deepEqual([...startPictures([shown[0]!, shown[0]!], { backgroundMode: 'animated', background: 'classic' })], [shown[0]]);
  });
});

describe('wheel easing and the splash', () => {
  it('lets the webview scroll small pixel deltas, Ctrl, Shift and sideways wheels', () => {
    const base = { deltaX: 0, deltaMode: 0, ctrlKey: false, shiftKey: false };
    assert.equal(wheelIsNative({ ...base, deltaY: 44 }), true);
    assert.equal(wheelIsNative({ ...base, deltaY: 100 }), false);
    assert.equal(wheelIsNative({ ...base, deltaY: 3, deltaMode: 1 }), false);
    assert.equal(wheelIsNative({ ...base, deltaY: 100, ctrlKey: true }), true);
    assert.equal(wheelIsNative({ ...base, deltaY: 50, deltaX: 60 }), true);
  });

  it('moves the target by lines, pages or pixels, clamped', () => {
    const base = { deltaX: 0, ctrlKey: false, shiftKey: false };
    assert.equal(wheelTarget({ ...base, deltaY: 3, deltaMode: 1 }, 100, 400, 2000), 166);
    assert.equal(wheelTarget({ ...base, deltaY: 1, deltaMode: 2 }, 100, 400, 2000), 500);
    assert.equal(wheelTarget({ ...base, deltaY: -120, deltaMode: 0 }, 100, 400, 2000), 0);
    assert.equal(wheelTarget({ ...base, deltaY: 5, deltaMode: 2 }, 100, 400, 2000), 1600);
  });

  it('eases by 1 - e^(-dt/52) and lands within 0.8 px', () => {
    const first = easeStep(0, 100, null);
    assert.ok(Math.abs(first.position - 100 * (1 - Math.exp(-16 / 52))) < 1e-9);
    const slow = easeStep(0, 100, 500);
    assert.ok(Math.abs(slow.position - 100 * (1 - Math.exp(-40 / 52))) < 1e-9);
    assert.deepEqual(easeStep(99.5, 100, 16), { position: 100, done: true });
  });

  it('waits for the turn to finish and rest 180 ms', () => {
    assert.equal(splashWait(1100, 0), 895);
    assert.equal(splashWait(null, 500), 395);
    assert.equal(splashWait(1100, 1000), 0);
    assert.equal(splashWait(1100, 2300), 795);
  });
});

describe('work after the next frame', () => {
  // A hand-driven clock: frames and timers fire only when the test says so.
  function clock() {
    const frames: (() => void)[] = [];
    const timers: { at: number; run: () => void }[] = [];
    let now = 0;
    return {
      timers: { frame: (f: () => void) => frames.push(f), timeout: (run: () => void, ms: number) => timers.push({ at: now + ms, run }) },
      paint: () => frames.splice(0).forEach((f) => f()),
      advance: (ms: number) => {
        now += ms;
        for (let due = timers.filter((t) => t.at <= now); due.length; due = timers.filter((t) => t.at <= now)) {
          for (const t of due) {
            timers.splice(timers.indexOf(t), 1);
            t.run();
          }
        }
      },
    };
  }

  it('runs once after the frame is painted, and not again when the fallback comes', () => {
    const c = clock();
    let runs = 0;
    afterNextFrame(() => runs++, 250, c.timers);
    c.advance(100);
    assert.equal(runs, 0, 'nothing before the frame');
    c.paint();
    assert.equal(runs, 0, 'not inside the frame itself');
    c.advance(0);
    assert.equal(runs, 1);
    c.advance(500);
    assert.equal(runs, 1);
  });

  it('runs once after the fallback time when no frame is painted', () => {
    const c = clock();
    let runs = 0;
    afterNextFrame(() => runs++, 250, c.timers);
    c.advance(249);
    assert.equal(runs, 0);
    c.advance(1);
    assert.equal(runs, 1);
    c.paint();
    c.advance(0);
    assert.equal(runs, 1, 'a late frame does not run it again');
  });
});

describe('file drop', () => {
  it('accepts exactly one modpack path in any letter case', () => {
    assert.deepEqual(judgeDrop(['/a.mrpack', '/b.zip']), { notify: 'Drop one modpack at a time.' });
    assert.deepEqual(judgeDrop([]), { notify: 'Drop one modpack at a time.' });
    assert.deepEqual(judgeDrop(['/pack.txt']), { notify: 'Choose a Modrinth .mrpack or CurseForge .zip modpack.' });
    assert.deepEqual(judgeDrop(['/home/u/PACK.MRPACK']), { open: '/home/u/PACK.MRPACK' });
    assert.deepEqual(judgeDrop(['/x/pack.Zip']), { open: '/x/pack.Zip' });
  });
});

describe('bedrock frames', () => {
  it('draws twenty 24 × 24 frames in their four colours', () => {
    const frames = new Map(bedrockFrames());
    assert.equal(frames.size, 20);
    const dark = frames.get('dark.svg')!;
    assert.equal(dark,
      '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" shape-rendering="crispEdges">' +
      '<path fill="#0b0910" d="M0 0L24 0L24 24L0 24Z"/><path fill="#332c42" d="M2 2L22 2L22 22L2 22Z"/>' +
      '<path fill="#564965" d="M2 2L22 2L22 4L2 4ZM2 4L4 4L4 22L2 22Z"/>' +
      '<path fill="#18131f" d="M20 4L22 4L22 22L20 22ZM4 20L20 20L20 22L4 22Z"/></svg>\n');
    const round = frames.get('input-classic-round.svg')!;
    assert.match(round, /<path fill="#454545" d="M4 0L20 0L20 2L22 2L22 4L24 4L24 20/);
    assert.match(round, /<path fill="#969696" d="M4 2L20 2L20 4L4 4ZM2 4L4 4L4 20L2 20Z"\/>/);
  });
});

describe('referral and rank texts', () => {
  it('describes rewards', () => {
    assert.equal(describeReward({ item: 'cape:night_sky', days: 30, coins: 50 }), '30 days of night sky + 50 coins');
    assert.equal(describeReward({ item: 'rank:velm+' }), 'Permanent Velm+');
    assert.equal(describeReward({ coins: 5 }), '5 coins');
    assert.equal(describeReward({}), 'No reward');
    assert.equal(describeReward(null), 'No reward');
  });

  it('shows the plain logo for unknown ranks', () => {
    assert.deepEqual(rankBadge('staff'), { src: '/assets/ranks/velmora_staff.png', alt: 'Velmora staff' });
    assert.deepEqual(rankBadge('normal'), { src: '/assets/icon.png', alt: 'Velmora' });
    assert.deepEqual(rankBadge('emperor'), { src: '/assets/icon.png', alt: 'Velmora' });
    assert.equal(accountKey('AB-cd-12'), 'abcd12');
  });
});

describe('click sound context', () => {
  // A context that records its calls and changes state as a browser's would.
  function fakeContext(state: string) {
    const calls: string[] = [];
    const context = {
      state,
      resume: async () => void (calls.push('resume'), (context.state = 'running')),
      suspend: async () => void (calls.push('suspend'), (context.state = 'suspended')),
    };
    return { context, calls };
  }
  const sound = () => ({ onended: null as ((event: Event) => void) | null });
  const end = (s: ReturnType<typeof sound>) => s.onended!(new Event('ended'));

  it('wakes a sleeping context for a sound and lets it sleep once the last overlapping sound has ended', () => {
    const { context, calls } = fakeContext('suspended');
    const first = sound(), second = sound();
    wakeForSound(context, first);
    wakeForSound(context, second);
    assert.deepEqual(calls, ['resume']);
    end(first);
    assert.deepEqual(calls, ['resume'], 'a sound still playing is not cut off');
    end(second);
    assert.deepEqual(calls, ['resume', 'suspend']);
    const third = sound();
    wakeForSound(context, third);
    end(third);
    assert.deepEqual(calls, ['resume', 'suspend', 'resume', 'suspend']);
  });

  it('leaves a running context running until its sound ends, and a failed suspend unthrown', async () => {
    const { context, calls } = fakeContext('running');
    context.suspend = async () => {
      calls.push('suspend');
      throw new Error('closed');
    };
    const one = sound();
    wakeForSound(context, one);
    assert.deepEqual(calls, []);
    end(one);
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(calls, ['suspend']);
  });
});
