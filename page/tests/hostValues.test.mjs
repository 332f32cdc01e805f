// Values pushed by the host through window.setParam: clamped and snapped, never reported back, shown
// from the next frame.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, M } from './PageHarness.mjs';

// [sub-path, value sent, value kept]
const CLAMPING = [
  ['Global/Granularity', 3, 2],
  ['Global/Granularity', 6, 4],
  ['Global/Granularity', 12, 8],
  ['Global/Granularity', 24, 16],
  ['Global/Granularity', 0, 2],
  ['Global/Granularity', 100, 32],
  ['Global/Granularity', 'sixteen', 2],
  ['Global/Granularity', null, 2],
  ['Global/Granularity', 17, 16],
  ['Global/Granularity', 25, 32],
  ['Global/Granularity', '8', 8],
  ['Global/Quantize', 0.5, 1],
  ['Global/Quantize', 0.49, 0],
  ['1-4D/Trig', 0.5, 1],
  ['Pad/Touch', 0.49, 0],
  ['Global/Stop_Mode', -3, 0],
  ['Pad/Hold', 7, 1],
  ['Global/BPM', 10, 20],
  ['Global/BPM', 400, 300],
  ['Global/BPM', 99.5, 99.5],
  ['Global/BPM', 'fast', 20],
  ['Global/BPM', undefined, 20],
  ['Global/BPM', Infinity, 300],
  ['Global/Mix', 1.7, 1],
  ['Global/Mix', -0.2, 0],
  ['Global/Mix', '0.25', 0.25],
  ['Pad/X', 0.123456, 0.123456],
  ['Global/Fade', NaN, 0],
  ['Global/Fade', [], 0],
  ['Global/Fade', {}, 0],
];

describe('host values', () => {
  let browser;
  let view;
  before(async () => {
    browser = await launchBrowser();
    view = await openPage(browser);
  });
  after(async () => browser.close());

  it('clamps, snaps and keeps values as the control kinds say, without reporting them', async () => {
    for (const [sub, sent, kept] of CLAMPING) {
      const got = await view.page.evaluate(
        ([path, value]) => {
          window.setParam(path, value === '__NaN__' ? NaN : value === '__Inf__' ? Infinity : value);
          return window.getParam(path);
        },
        [M(sub), Number.isNaN(sent) ? '__NaN__' : sent === Infinity ? '__Inf__' : sent],
      );
      assert.equal(got, kept, `${sub} ← ${String(sent)}`);
    }
    assert.deepEqual(await view.calls(), [], 'window.setParam never calls window.onParamChange');
  });

  it('shows a pushed BPM rounded half up and granularity as its selected cell', async () => {
    await view.set(M('Global/BPM'), 99.5);
    await view.set(M('Global/Granularity'), 5);
    const shown = await view.page.evaluate(() => [
      document.querySelector('[data-param="/Mavrisk/Global/BPM"]').textContent,
      Array.from(document.querySelectorAll('[data-value]'))
        .filter((e) => getComputedStyle(e).color === 'rgb(10, 26, 32)')
        .map((e) => e.dataset.value),
    ]);
    assert.deepEqual(shown, ['100', ['4']]);
  });

  it('renders a burst of host values once, before the next frame, showing the last', async () => {
    // Automation pushes hundreds of values a second; a render for each one is wasted work and garbage.
    const seen = await view.page.evaluate(
      () =>
        new Promise((done) => {
          const logic = window.__dcRuntime.logic;
          let renders = 0;
          logic.renderVals = function () {
            renders++;
            return Object.getPrototypeOf(this).renderVals.call(this);
          };
          for (let bpm = 101; bpm <= 200; bpm++) window.setParam('/Mavrisk/Global/BPM', bpm);
          const beforeFrame = renders;
          requestAnimationFrame(() => {
            delete logic.renderVals;
            done({
              beforeFrame,
              atFrame: renders,
              shown: document.querySelector('[data-param="/Mavrisk/Global/BPM"]').textContent,
            });
          });
        }),
    );
    assert.deepEqual(seen, { beforeFrame: 0, atFrame: 1, shown: '200' });
  });

  it('warns about unknown paths and changes nothing', async () => {
    const before = await view.page.evaluate(() => JSON.stringify(window.__dcRuntime.logic.state.vals));
    for (const path of [M('Host/Beat_Phase'), '/Mavrisk/Global/bpm', '', '__proto__']) await view.set(path, 1);
    const after = await view.page.evaluate(() => JSON.stringify(window.__dcRuntime.logic.state.vals));
    assert.equal(after, before);
    for (const path of [M('Host/Beat_Phase'), '/Mavrisk/Global/bpm', '', '__proto__']) {
      assert.ok(view.warnings.includes('setParam: unknown param ' + path), path);
    }
    assert.equal(await view.get(M('Host/Beat_Phase')), undefined);
  });

  it('keeps every value legal under random pushes of odd values', async () => {
    const report = await view.page.evaluate(() => {
      let seed = 12345;
      const random = () => {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        return seed / 4294967296;
      };
      const paths = Object.keys(window.__dcRuntime.logic.state.vals);
      const odd = [
        NaN,
        Infinity,
        -Infinity,
        -0,
        1e308,
        -1e308,
        5e-324,
        '',
        ' ',
        '1e3',
        '0x10',
        'ö',
        null,
        undefined,
        true,
        false,
        [],
        [0.7],
        {},
        {
          valueOf() {
            return 0.6;
          },
        },
        {
          valueOf() {
            throw new Error('no');
          },
        },
        Symbol('s'),
        10n,
        () => 1,
      ];
      const pick = (list) => list[Math.floor(random() * list.length)];
      for (let i = 0; i < 5000; i++) {
        const path =
          random() < 0.9 ? pick(paths) : pick(['/Mavrisk/', '/Mavrisk/Pad/X/', 'ü/🎛', 'x'.repeat(10000), 42]);
        const value = random() < 0.5 ? pick(odd) : (random() - 0.3) * 10 ** Math.floor(random() * 8);
        window.setParam(path, value);
      }
      const defs = window.__dcRuntime.logic.defs;
      const illegal = [];
      for (const [path, v] of Object.entries(window.__dcRuntime.logic.state.vals)) {
        const d = defs.get(path);
        const ok =
          typeof v === 'number' &&
          v >= d.min &&
          v <= d.max &&
          (d.kind !== 'menu' || [2, 4, 8, 16, 32].includes(v)) &&
          ((d.kind !== 'toggle' && d.kind !== 'momentary') || v === 0 || v === 1);
        if (!ok) illegal.push([path, String(v)]);
      }
      return { illegal, count: Object.keys(window.__dcRuntime.logic.state.vals).length };
    });
    assert.deepEqual(report, { illegal: [], count: 35 });
    assert.deepEqual(view.errors, []);
    assert.deepEqual(await view.calls(), []);
  });
});
