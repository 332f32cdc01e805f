// The script the editors inject into every document of the page, run in a bare script context with
// stand-ins for the page and the native backend: what it gives the page and what it sends to the host.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const script = execFileSync(process.env.MAVRISK_EDITOR_TEST_HOST, ['--print-bridge-script']).toString();

// A page of `elements` (each with its background image), whose pictures decode unless listed in `broken`.
function page({ elements = [], broken = [], emitThrows = false } = {}) {
  const sent = [];
  const errors = [];
  const listeners = [];
  const intervals = new Map();
  const frames = [];
  let nextTimer = 1;
  let fontsReady;
  const images = [];
  const context = {
    window: {
      addEventListener: (type, listener, capture) => listeners.push({ type, listener, capture: capture === true }),
      __JUCE__: {
        backend: {
          emitEvent(id, payload) {
            if (emitThrows) throw new Error('no backend');
            sent.push([id, payload]);
          },
        },
      },
    },
    console: { error: (...args) => errors.push(args) },
    setInterval(f) {
      intervals.set(nextTimer, f);
      return nextTimer++;
    },
    clearInterval: (id) => intervals.delete(id),
    requestAnimationFrame: (f) => frames.push(f),
    document: {
      fonts: { ready: new Promise((resolve) => (fontsReady = resolve)) },
      querySelectorAll: () => elements,
    },
    getComputedStyle: (element) => ({ backgroundImage: element.backgroundImage }),
    Image: class {
      set src(value) {
        this.source = value;
        images.push(value);
      }
      decode() {
        return broken.includes(this.source) ? Promise.reject(new Error('undecodable')) : Promise.resolve();
      }
    },
    Promise,
    Set,
    Array,
  };
  context.window.window = context.window;
  vm.createContext(context);
  // The page's own globals are the window's: the script sees window.setParam as the page defines it.
  vm.runInContext('var window = this.window;', context);
  vm.runInContext(script, context);
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return {
    window: context.window,
    // Dispatches a pointer event as the page sees it: the window's capturing listeners, then the page's
    // own handler, then the window's bubbling ones.
    pointer: (type, pageHandler = () => {}) => {
      for (const l of listeners.filter((l) => l.type === type && l.capture)) l.listener({ type });
      pageHandler();
      for (const l of listeners.filter((l) => l.type === type && !l.capture)) l.listener({ type });
    },
    sent,
    errors,
    images,
    tick: () => [...intervals.values()].forEach((f) => f()),
    intervals,
    fontsReady: () => fontsReady(),
    frame: async () => {
      await settle();
      frames.splice(0).forEach((f) => f());
      await settle();
    },
    settle,
  };
}

describe('the bridge script', () => {
  it('gives the page onParamChange, which sends each change to the host', () => {
    const p = page();
    p.window.onParamChange('/Mavrisk/1-8/Trig', 1);
    assert.deepEqual(JSON.parse(JSON.stringify(p.sent)), [['uiParamChange', { path: '/Mavrisk/1-8/Trig', value: 1 }]]);
  });

  it('reports a backend that cannot send on the console, and goes on', () => {
    const p = page({ emitThrows: true });
    p.window.onParamChange('/Mavrisk/Global/Mix', 0.5);
    assert.equal(p.errors.length, 1);
    assert.equal(p.errors[0][0], 'Mavrisk native bridge failed:');
  });

  it('holds a gesture from a press, before the page sees it, to a release, after the page saw it', () => {
    const p = page();
    p.pointer('pointerdown', () => p.window.onParamChange('/Mavrisk/1-8/Trig', 1));
    p.pointer('pointerup', () => p.window.onParamChange('/Mavrisk/1-8/Trig', 0));
    p.pointer('pointerdown');
    p.pointer('pointercancel');
    assert.deepEqual(JSON.parse(JSON.stringify(p.sent)), [
      ['uiGesture', { value: 1 }],
      ['uiParamChange', { path: '/Mavrisk/1-8/Trig', value: 1 }],
      ['uiParamChange', { path: '/Mavrisk/1-8/Trig', value: 0 }],
      ['uiGesture', { value: 0 }],
      ['uiGesture', { value: 1 }],
      ['uiGesture', { value: 0 }],
    ]);
  });

  it('says the page is ready once, as soon as the page has defined setParam', () => {
    const p = page();
    p.tick();
    assert.deepEqual(p.sent, []);
    p.window.setParam = () => {};
    p.tick();
    p.tick();
    assert.deepEqual(
      p.sent.map(([id]) => id),
      ['uiReady'],
    );
    assert.equal(p.intervals.size, 0, 'the poll stops');
  });

  it('says the page is complete after its fonts, every picture and two frames', async () => {
    const elements = [
      { backgroundImage: 'url("blob:knob")' },
      { backgroundImage: 'url("blob:button")' },
      { backgroundImage: 'url("blob:button")' },
      { backgroundImage: 'none' },
      { backgroundImage: 'url("blob:background"), url("blob:knob")' },
    ];
    const p = page({ elements, broken: ['blob:button'] });
    p.window.__mavriskPageSynced();
    p.window.__mavriskPageSynced(); // a second full sync of the same document changes nothing
    assert.deepEqual([...new Set(p.images)].sort(), ['blob:background', 'blob:button', 'blob:knob']);
    await p.frame();
    assert.deepEqual(p.sent, [], 'not before the fonts are in');
    p.fontsReady();
    await p.settle();
    assert.deepEqual(p.sent, [], 'not before a frame is painted');
    await p.frame();
    assert.deepEqual(p.sent, [], 'not before the frame after it');
    await p.frame();
    assert.deepEqual(JSON.parse(JSON.stringify(p.sent)), [['uiComplete', { pictures: 3, undecoded: 1 }]]);
  });
});
