// What the stage shows: geometry of every control, the defaults, scaling, screenshots.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, saveScreenshot, param, M } from './PageHarness.mjs';

const LANES = ['1-32', '1-16', '1-8T', '1-8', '1-4T', '1-4', '1-4D', '1-2', '1-1'];
const GLOBAL_KNOBS = [
  ['Global/Mix', 836, 402],
  ['Global/Fade', 962, 402],
  ['Global/Reverse_Prob', 1088, 402],
  ['Global/Rearrange_Prob', 1214, 402],
  ['Global/Slow_Prob', 962, 548],
  ['Global/Slow_Amount', 1088, 548],
  ['Global/Stop_Prob', 1214, 548],
];

// Border boxes at scale 1: [selector, left, top, width, height]; a 1-px border adds 2 to the size.
const CONTROL_BOXES = [
  [param(M('Global/BPM')), 460, 96, 122, 46],
  ...[2, 4, 8, 16, 32].map((v, i) => [`[data-value="${v}"]`, 625 + 47 * i, 96, 43, 44]),
  [param(M('Global/Quantize')), 950, 96, 40, 40],
  [param(M('Global/Slow')), 1078, 96, 40, 40],
  [param(M('Global/Stop')), 1188, 96, 40, 40],
  [param(M('Global/Stop_Mode')), 1244, 96, 66, 42],
  ...LANES.map((id, i) => [param(M(id + '/Prob')), 464 + 98 * i, 206, 52, 52]),
  ...LANES.map((id, i) => [param(M(id + '/Trig')), 460 + 98 * i, 278, 60, 60]),
  ['[data-param-x]', 461, 398, 290, 290],
  [param(M('Pad/Hold')), 846, 566, 64, 64],
  ...GLOBAL_KNOBS.map(([sub, left, top]) => [param(M(sub)), left + 6, top + 16, 72, 72]),
];

// Texts by their content: [text, left, top, width].
const TEXT_BOXES = [
  ['MAVRISK', 44, 6, 330],
  ['CORVELLE', 390, 736, 980],
  ['TRANSPORT // CLOCK', 452, 57, null],
  ['REPEAT LANES // PROB + TRIG', 452, 171, null],
  ['PAD // X:INTERVAL Y:RESLICE', 452, 368, null],
  ['GLOBAL ENGINE', 812, 368, null],
  ['BPM · HOST', 460, 82, 120],
  ['GRANULARITY', 625, 82, 226],
  ['QUANTIZE', 930, 82, 80],
  ['SLOW', 1060, 82, 76],
  ['STOP', 1170, 82, 76],
  ['HOLD X-Y', 836, 548, 84],
  ...LANES.map((id, i) => [id.replace('-', '/'), 460 + 98 * i, 190, 60]),
  ...['MIX', 'XY FADE', 'REVERSE PROB', 'REARR PROB', 'SLOW PROB', 'SLOW AMT', 'STOP PROB'].map((label, i) => [
    label,
    GLOBAL_KNOBS[i][1],
    GLOBAL_KNOBS[i][2],
    84,
  ]),
];

function boxes(page, selectors) {
  return page.evaluate(
    (list) =>
      list.map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
      }),
    selectors,
  );
}

function textBoxes(page, texts) {
  return page.evaluate((list) => {
    const all = Array.from(document.querySelectorAll('#dc-root div, #dc-root span'));
    return list.map((text) => {
      const el = all.find((e) => e.childNodes.length === 1 && e.textContent === text);
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return [r.left, r.top, r.width];
    });
  }, texts);
}

function styleOf(page, selector, properties) {
  return page.evaluate(
    ([s, props]) => {
      const style = getComputedStyle(document.querySelector(s));
      return Object.fromEntries(props.map((p) => [p, style.getPropertyValue(p)]));
    },
    [selector, properties],
  );
}

describe('stage', () => {
  let browser;
  let view;
  before(async () => {
    browser = await launchBrowser();
    view = await openPage(browser);
  });
  after(async () => browser.close());

  it('places every control and text where the layout says, at scale 1', async () => {
    const actual = await boxes(
      view.page,
      CONTROL_BOXES.map((row) => row[0]),
    );
    CONTROL_BOXES.forEach(([selector, ...expected], i) => assert.deepEqual(actual[i], expected, selector));
    const texts = await textBoxes(
      view.page,
      TEXT_BOXES.map((row) => row[0]),
    );
    TEXT_BOXES.forEach(([text, left, top, width], i) => {
      assert.ok(texts[i], `text "${text}" is on the stage`);
      assert.deepEqual(
        texts[i].slice(0, width === null ? 2 : 3),
        width === null ? [left, top] : [left, top, width],
        text,
      );
    });
  });

  it('shows the defaults', async () => {
    const knobOffset = (sub) => styleOf(view.page, param(M(sub)), ['background-position']);
    const expectedKnobs = [
      ...LANES.map((id) => [id + '/Prob', '0px 0px']),
      ['Global/Mix', '0px -9144px'],
      ['Global/Fade', '0px -2736px'],
      ['Global/Slow_Amount', '0px -8064px'],
      ['Global/Reverse_Prob', '0px 0px'],
    ];
    for (const [sub, offset] of expectedKnobs)
      assert.equal((await knobOffset(sub))['background-position'], offset, sub);

    const texts = await view.page.evaluate(() =>
      document
        .querySelector('#dc-root')
        .innerText.split('\n')
        .map((t) => t.trim())
        .filter(Boolean),
    );
    for (const expected of ['120', 'X 0.50', 'Y 0.00', 'T 0', '1.00', '0.30', '0.89'])
      assert.ok(texts.includes(expected), expected);
    assert.equal(texts.filter((t) => t === '0.00').length, 9 + 4, 'nine lane values and four global knobs at 0.00');

    const selected = 'rgba(200, 122, 60, 0.85)';
    for (const v of [2, 4, 8, 16, 32]) {
      const cell = await styleOf(view.page, `[data-value="${v}"]`, ['background-color', 'color']);
      assert.equal(cell['background-color'] === selected, v === 16, `cell ${v}`);
      assert.equal(cell.color, v === 16 ? 'rgb(10, 26, 32)' : 'rgb(143, 176, 181)');
    }
    const [cut, brake] = await view.page.evaluate(() =>
      Array.from(document.querySelectorAll('[data-param="/Mavrisk/Global/Stop_Mode"] > div')).map((e) => [
        e.textContent,
        getComputedStyle(e).backgroundColor,
      ]),
    );
    assert.deepEqual(cut, ['CUT', 'rgba(8, 24, 32, 0.6)']);
    assert.deepEqual(brake, ['BRAKE', selected]);

    for (const sub of [
      'Global/Quantize',
      'Global/Slow',
      'Global/Stop',
      'Pad/Hold',
      ...LANES.map((id) => id + '/Trig'),
    ]) {
      const button = await styleOf(view.page, param(M(sub)), ['background-position']);
      const text = await styleOf(view.page, param(M(sub)) + ' > span', ['color']);
      assert.equal(button['background-position'], '0px 0px', sub);
      assert.equal(text.color, 'rgb(143, 176, 181)', sub);
    }

    // The marker's 12 × 12 box (14 × 14 with its border) sits 6 px up and left of the point (0.5, 0).
    const marker = await view.page.evaluate(() => {
      const r = document.querySelector('[data-param-x] > div').getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    });
    assert.deepEqual(marker, [461 + 1 + 144 - 6, 398 + 1 + 288 - 6, 14, 14]);
    assert.deepEqual(view.blocked, [], 'no request left the page');
    assert.deepEqual(view.errors, []);
    await saveScreenshot(view.page, 'stage-default.png');
  });

  it('carries the tooltips on exactly three elements', async () => {
    const titles = await view.page.evaluate(() =>
      Array.from(document.querySelectorAll('#dc-root [title]')).map((e) => e.getAttribute('data-param')),
    );
    assert.deepEqual(titles.sort(), [M('Global/Quantize'), M('Global/Reverse_Prob'), M('Global/Stop_Mode')].sort());
  });

  it('never opens the context menu', async () => {
    const prevented = await view.page.evaluate(() =>
      ['#stage', '[data-param-x]', '[data-value="8"]', 'body'].map((s) => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        document.querySelector(s).dispatchEvent(event);
        return event.defaultPrevented;
      }),
    );
    assert.deepEqual(prevented, [true, true, true, true]);
  });

  it('shows a busy state', async () => {
    const values = {
      'Global/BPM': 128.4,
      'Global/Granularity': 8,
      'Global/Quantize': 1,
      'Global/Slow': 1,
      'Global/Stop_Mode': 0,
      '1-8/Trig': 1,
      '1-8/Prob': 0.62,
      '1-4T/Prob': 0.25,
      '1-2/Prob': 1,
      'Global/Reverse_Prob': 0.4,
      'Pad/Hold': 1,
    };
    for (const [sub, v] of Object.entries(values)) await view.set(M(sub), v);
    const pad = await view.page.locator('[data-param-x]').boundingBox();
    await view.page.mouse.move(pad.x + pad.width * 0.3, pad.y + pad.height * 0.35);
    await view.page.mouse.down();
    await view.page.waitForFunction(() => window.__dcRuntime.logic.particles.length >= 3, null, { timeout: 20000 });
    const texts = await view.page.evaluate(() => document.querySelector('#dc-root').innerText);
    assert.match(texts, /128/);
    assert.match(texts, /T 1/);
    await saveScreenshot(view.page, 'stage-busy.png');
    await view.page.mouse.up();
  });
});

describe('scale', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => browser.close());

  const cases = [
    { window: [700, 500], scale: 0.5, stage: [0, (500 - 781 / 2) / 2, 700, 781 / 2] },
    { window: [2800, 1562], scale: 2, stage: [0, 0, 2800, 1562] },
    { window: [1400, 1000], scale: 1, stage: [0, (1000 - 781) / 2, 1400, 781] },
    { window: [1000, 781], scale: 1000 / 1400, stage: [0, (781 - 781 * (1000 / 1400)) / 2, 1000, 781 * (1000 / 1400)] },
  ];
  for (const {
    window: [width, height],
    scale,
    stage,
  } of cases) {
    it(`fits ${width} × ${height} at ${scale.toFixed(3)}, centred`, async () => {
      const view = await openPage(browser, { width, height });
      const actual = await view.page.evaluate(() => {
        const r = document.querySelector('#stage').getBoundingClientRect();
        return {
          scale: window.__dcRuntime.logic.state.scale,
          box: [r.left, r.top, r.width, r.height],
          scrollable:
            document.scrollingElement.scrollWidth > innerWidth || document.scrollingElement.scrollHeight > innerHeight,
        };
      });
      assert.ok(Math.abs(actual.scale - scale) < 1e-9);
      actual.box.forEach((v, i) => assert.ok(Math.abs(v - stage[i]) < 0.01, `box ${actual.box} vs ${stage}`));
      assert.equal(actual.scrollable, false);
      await view.close();
    });
  }

  it('follows a resize of the window', async () => {
    const view = await openPage(browser, { width: 1400, height: 781 });
    await view.page.setViewportSize({ width: 700, height: 500 });
    await view.page.waitForFunction(() => window.__dcRuntime.logic.state.scale === 0.5, null, { timeout: 10000 });
    await view.close();
  });
});
