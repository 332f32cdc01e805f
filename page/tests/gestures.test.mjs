// Every gesture commits through window.onParamChange with the values and in the order the page promises.
import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, centreOf, param, M } from './PageHarness.mjs';

const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} vs ${expected}`);

describe('gestures at scale 1', () => {
  let browser;
  let view;
  let mouse;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => browser.close());
  beforeEach(async () => {
    view = await openPage(browser);
    mouse = view.page.mouse;
  });
  afterEach(async () => view.close());

  it('drags a knob: up raises, 150 px is the whole range, bounds hold, Shift divides by ten', async () => {
    const knob = M('1-8/Prob');
    const { x, y } = await centreOf(view.page, param(knob));
    await mouse.move(x, y);
    await mouse.down();
    const steps = [
      // [pixels above the press, shift, expected value]
      [75, false, 0.5],
      [300, false, 1],
      [150, false, 1], // back to where the bound was reached: still at the bound
      [120, false, 0.8], // leaves the bound only below that point: nothing accumulated
      [-40, false, 0],
      [100, true, 100 / 1500],
      [30, false, 0.2],
    ];
    for (const [up, shift, expected] of steps) {
      if (shift) await view.page.keyboard.down('Shift');
      await view.clearCalls();
      await mouse.move(x, y - up);
      const calls = await view.calls();
      if (shift) await view.page.keyboard.up('Shift');
      assert.equal(calls.length, 1, `one commit for the move to ${up}`);
      assert.equal(calls[0][0], knob);
      near(calls[0][1], expected, `${up} px up`);
      near(await view.get(knob), expected, 'page state');
    }
    await mouse.up();
    await view.clearCalls();
    await mouse.move(x, y - 10);
    assert.deepEqual(await view.calls(), [], 'the drag ends at pointer up');
  });

  it('steps a knob with the wheel: up, down, sideways, Shift', async () => {
    const knob = M('Global/Fade');
    const { x, y } = await centreOf(view.page, param(knob));
    await mouse.move(x, y);
    const cases = [
      // [deltaX, deltaY, shift, change]
      [0, -100, false, 0.01],
      [0, -3, false, 0.01],
      [0, 250, false, -0.01],
      [120, 0, false, -0.01],
      [0, -100, true, 0.0025],
    ];
    let expected = 0.3;
    for (const [dx, dy, shift, change] of cases) {
      if (shift) await view.page.keyboard.down('Shift');
      await view.clearCalls();
      await mouse.wheel(dx, dy);
      await view.page.waitForFunction(() => window.__calls.length > 0, null, { timeout: 5000 });
      if (shift) await view.page.keyboard.up('Shift');
      expected += change;
      const calls = await view.calls();
      assert.equal(calls.length, 1);
      near(calls[0][1], expected, `wheel ${dx},${dy}`);
    }
  });

  it('resets a knob to its default on double click', async () => {
    for (const [sub, def] of [
      ['Global/Mix', 1],
      ['Global/Slow_Amount', 0.885],
      ['1-1/Prob', 0],
    ]) {
      await view.set(M(sub), 0.42);
      const { x, y } = await centreOf(view.page, param(M(sub)));
      await view.clearCalls();
      await mouse.dblclick(x, y);
      assert.deepEqual(await view.calls(), [[M(sub), def]], sub);
    }
  });

  it('holds a momentary button while pressed, with any mouse button, releasing anywhere', async () => {
    for (const [sub, button] of [
      ['1-8/Trig', 'left'],
      ['Global/Slow', 'right'],
      ['Global/Stop', 'middle'],
    ]) {
      const path = M(sub);
      const { x, y } = await centreOf(view.page, param(path));
      await view.clearCalls();
      await mouse.move(x, y);
      await mouse.down({ button });
      assert.deepEqual(await view.calls(), [[path, 1]], `${sub} down`);
      const shown = await view.page.evaluate((s) => {
        const el = document.querySelector(s);
        return [getComputedStyle(el).backgroundPositionY, getComputedStyle(el.firstChild).color];
      }, param(path));
      assert.deepEqual(shown, [`-${sub.endsWith('Trig') ? 60 : 40}px`, 'rgb(240, 192, 128)']);
      await mouse.move(x + 300, y + 200); // off the button: the capture keeps the release on it
      await mouse.up({ button });
      assert.deepEqual(
        await view.calls(),
        [
          [path, 1],
          [path, 0],
        ],
        `${sub} up`,
      );
    }
  });

  it('toggles Quantize, Hold and Stop Mode, and picks Granularity cells', async () => {
    const clicks = [
      [param(M('Global/Quantize')), [[M('Global/Quantize'), 1]]],
      [param(M('Global/Quantize')), [[M('Global/Quantize'), 0]]],
      [param(M('Pad/Hold')), [[M('Pad/Hold'), 1]]],
      [param(M('Global/Stop_Mode')), [[M('Global/Stop_Mode'), 0]]],
      [param(M('Global/Stop_Mode')) + ' > div:first-child', [[M('Global/Stop_Mode'), 1]]],
      ['[data-value="4"]', [[M('Global/Granularity'), 4]]],
      ['[data-value="4"]', [[M('Global/Granularity'), 4]]],
      ['[data-value="32"]', [[M('Global/Granularity'), 32]]],
    ];
    for (const [selector, expected] of clicks) {
      const { x, y } = await centreOf(view.page, selector);
      await view.clearCalls();
      await mouse.click(x, y);
      assert.deepEqual(await view.calls(), expected, selector);
    }
    const texts = await view.page.evaluate(() => document.querySelector('#dc-root').innerText);
    assert.match(texts, /T 1/, 'Hold lights the T readout');
  });

  it('reports pad presses, moves and releases, pinned to the edges, Hold or not', async () => {
    const { box } = await centreOf(view.page, '[data-param-x]');
    for (const hold of [0, 1]) {
      await view.set(M('Pad/Hold'), hold);
      await view.clearCalls();
      await mouse.move(box.x, box.y);
      await mouse.down();
      assert.deepEqual(
        await view.calls(),
        [
          [M('Pad/X'), 0],
          [M('Pad/Y'), 1],
          [M('Pad/Touch'), 1],
        ],
        'top-left press',
      );
      await view.clearCalls();
      await mouse.move(box.x + box.width * 0.25, box.y + box.height * 0.75);
      await mouse.move(box.x + box.width + 80, box.y + box.height + 80);
      assert.deepEqual(await view.calls(), [
        [M('Pad/X'), 0.25],
        [M('Pad/Y'), 0.25],
        [M('Pad/X'), 1],
        [M('Pad/Y'), 0],
      ]);
      await view.clearCalls();
      await mouse.up();
      assert.deepEqual(await view.calls(), [[M('Pad/Touch'), 0]], `release with Hold ${hold}`);
      await view.clearCalls();
      await mouse.move(box.x + 10, box.y + 10);
      assert.deepEqual(await view.calls(), [], 'moves after the release report nothing');
    }
    const marker = await view.page.evaluate(() => {
      const r = document.querySelector('[data-param-x] > div').getBoundingClientRect();
      return [r.left, r.top];
    });
    assert.deepEqual(marker, [461 + 1 + 288 - 6, 398 + 1 + 288 - 6], 'the marker follows X 1, Y 0 at the bottom right');
  });

  it('animates particles only while the pad is held or particles remain', async () => {
    const frames = () => view.page.evaluate(() => window.__dcRuntime.logic.raf);
    for (const sub of ['Global/Mix', 'Pad/X', 'Pad/Touch']) await view.set(M(sub), 0.7);
    const { x, y } = await centreOf(view.page, param(M('1-4/Prob')));
    await mouse.move(x, y);
    await mouse.wheel(0, -100);
    assert.equal(await frames(), null, 'idle: no animation frame requested');

    const { box } = await centreOf(view.page, '[data-param-x]');
    await mouse.move(box.x + 100, box.y + 100);
    await mouse.down();
    await view.page.waitForFunction(() => window.__dcRuntime.logic.particles.length >= 2, null, { timeout: 20000 });
    await mouse.up();
    await view.page.waitForFunction(() => window.__dcRuntime.logic.raf === null, null, {
      timeout: 30000,
      polling: 100,
    });
    assert.equal(await view.page.evaluate(() => window.__dcRuntime.logic.particles.length), 0);
  });

  it('stops the particle loop when the page is taken down', async () => {
    const { box } = await centreOf(view.page, '[data-param-x]');
    await mouse.move(box.x + 100, box.y + 100);
    await mouse.down();
    await view.page.waitForFunction(() => window.__dcRuntime.logic.particles.length >= 1, null, { timeout: 20000 });
    const after = await view.page.evaluate(async () => {
      window.__dcRuntime.unmount();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return [window.__dcRuntime.logic.raf, document.querySelector('canvas')];
    });
    assert.deepEqual(after, [null, null]);
  });
});

describe('gestures at scale 0.5', () => {
  it("covers a knob's whole range in 75 screen pixels", async () => {
    const browser = await launchBrowser();
    try {
      const view = await openPage(browser, { width: 700, height: 500 });
      const { x, y } = await centreOf(view.page, param(M('Global/Stop_Prob')));
      await view.page.mouse.move(x, y);
      await view.page.mouse.down();
      await view.page.mouse.move(x, y - 75);
      await view.page.mouse.up();
      assert.deepEqual(await view.calls(), [[M('Global/Stop_Prob'), 1]]);
    } finally {
      await browser.close();
    }
  });
});
