// Page benchmarks in headless Chromium, measured inside the page so the harness's round trips do not
// count:
//  - first complete render (stage rendered by React, pixel font loaded, next frame painted) of the
//    staged page loaded from disk, and of the packed bundle opened from disk;
//  - what decoding the 33.5-megapixel knob filmstrip costs on its own;
//  - one knob-drag move (commit + synchronous re-render);
//  - the bundle's size and where its bytes go.
//   node page/bench/pageBenchmark.mjs [loads]
import { readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { launchBrowser, openPage, PAGE_DIR, LIBRARY_FILES, stagedFile } from '../tests/PageHarness.mjs';
import { ASSETS } from '../pack/pack.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const BUNDLE = resolve(process.env.MAVRISK_PAGE_BUNDLE || join(here, '../../build/page/Mavrisk.html'));
const loads = Number(process.argv[2] || 20);

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)}, p95 ${at(0.95).toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)}`;
}

async function completeRenderTimes(browser, address) {
  const mounted = [];
  const complete = [];
  for (let i = 0; i < loads; i++) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 781 } });
    await context.route('https://unpkg.com/**', (route) =>
      route.fulfill({ body: stagedFile(LIBRARY_FILES[route.request().url()]), contentType: 'text/javascript' }),
    );
    await context.addInitScript(() => {
      new PerformanceObserver((list, observer) => {
        if (!list.getEntriesByName('dc-first-render').length) return;
        observer.disconnect();
        document.fonts
          .load("16px 'VT323'", 'MAVRISK 0.50')
          .then(() => new Promise((resolve) => requestAnimationFrame(resolve)))
          .then(() => {
            window.__complete = performance.now();
          });
      }).observe({ type: 'mark' });
    });
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForFunction(() => window.__complete !== undefined, null, { timeout: 30000 });
    mounted.push(await page.evaluate(() => performance.getEntriesByName('dc-first-render')[0].startTime));
    complete.push(await page.evaluate(() => window.__complete));
    await context.close();
  }
  return { mounted, complete };
}

async function knobDecodeTimes(browser) {
  const page = await (await browser.newContext()).newPage();
  await page.goto('file://' + PAGE_DIR + '/Mavrisk.page.html');
  const times = [];
  for (let i = 0; i < loads; i++) {
    times.push(
      await page.evaluate(async (n) => {
        const start = performance.now();
        const image = new Image();
        image.src = 'pictures/knob.png?' + n;
        await image.decode();
        return performance.now() - start;
      }, i),
    );
  }
  return times;
}

async function dragMoveTimes(browser) {
  const view = await openPage(browser);
  return view.page.evaluate(() => {
    const knob = document.querySelector('[data-param="/Mavrisk/Global/Mix"]');
    const r = knob.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    knob.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: x, clientY: y, pointerId: 1 }));
    const times = [];
    for (let i = 0; i < 2000; i++) {
      const move = new PointerEvent('pointermove', { bubbles: true, clientX: x, clientY: y - 150 + (i % 300) });
      const start = performance.now();
      window.dispatchEvent(move);
      times.push(performance.now() - start);
    }
    window.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
    return times;
  });
}

function bundleBreakdown() {
  const text = readFileSync(BUNDLE, 'utf8');
  const open = '<script type="__bundler/manifest">';
  const start = text.indexOf(open) + open.length;
  const manifestJson = text.slice(start, text.indexOf('</script>', start));
  const manifest = JSON.parse(manifestJson);
  const lines = [`bundle ${BUNDLE}: ${Buffer.byteLength(text)} bytes, manifest ${manifestJson.length} of them`];
  Object.values(manifest).forEach((entry, i) => {
    const stored = Buffer.from(entry.data, 'base64');
    const raw = entry.compressed ? gunzipSync(stored).length : stored.length;
    lines.push(
      `  ${ASSETS[i].file.padEnd(40)} ${String(raw).padStart(9)} bytes, stored ${String(stored.length).padStart(9)}, base64 ${String(entry.data.length).padStart(9)}`,
    );
  });
  return lines.join('\n');
}

const browser = await launchBrowser();
const staged = await completeRenderTimes(browser, 'file://' + PAGE_DIR + '/Mavrisk.page.html');
const bundled = await completeRenderTimes(browser, 'file://' + BUNDLE);
const knob = await knobDecodeTimes(browser);
const moves = await dragMoveTimes(browser);
await browser.close();

console.log(`staged page, stage rendered by React (ms, ${loads} loads): ${stats(staged.mounted)}`);
console.log(`staged page, first complete render (ms): ${stats(staged.complete)}`);
console.log(`bundle, stage rendered by React (ms, ${loads} loads): ${stats(bundled.mounted)}`);
console.log(`bundle, first complete render (ms): ${stats(bundled.complete)}`);
console.log(`knob filmstrip load + decode (ms, ${loads} loads): ${stats(knob)}`);
console.log(`knob-drag move (ms, ${moves.length} moves): ${stats(moves)}`);
console.log(bundleBreakdown());
