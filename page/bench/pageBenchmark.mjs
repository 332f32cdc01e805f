// Page benchmark in headless Chromium: time from navigation to the first complete render (stage
// rendered, pixel font loaded, frame painted), what decoding the 33.5-megapixel knob filmstrip costs on
// its own, and the cost of one knob-drag move (commit + synchronous re-render).
//   node page/bench/pageBenchmark.mjs [runs]
import { launchBrowser, openPage, PAGE_DIR, LIBRARY_FILES, stagedFile } from '../tests/PageHarness.mjs';

const runs = Number(process.argv[2] || 20);
const browser = await launchBrowser();
// Loaded from the staged files on disk; only the two library addresses are answered by the harness.
const firstRender = [];
const mounted = [];
const knobDecode = [];
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 781 } });
  await context.route('https://unpkg.com/**', (route) =>
    route.fulfill({ body: stagedFile(LIBRARY_FILES[route.request().url()]), contentType: 'text/javascript' }));
  // Measured inside the page, so the harness's own round trips do not count.
  await context.addInitScript(() => {
    new PerformanceObserver((list, observer) => {
      if (!list.getEntriesByName('dc-first-render').length) return;
      observer.disconnect();
      document.fonts.load("16px 'VT323'", 'MAVRISK 0.50')
        .then(() => new Promise((resolve) => requestAnimationFrame(resolve)))
        .then(() => { window.__complete = performance.now(); });
    }).observe({ type: 'mark' });
  });
  const page = await context.newPage();
  await page.goto('file://' + PAGE_DIR + '/Mavrisk.page.html');
  await page.waitForFunction(() => window.__complete !== undefined);
  mounted.push(await page.evaluate(() => performance.getEntriesByName('dc-first-render')[0].startTime));
  firstRender.push(await page.evaluate(() => window.__complete));
  knobDecode.push(await page.evaluate(async () => {
    const start = performance.now();
    const image = new Image();
    image.src = 'pictures/knob.png?fresh';
    await image.decode();
    return performance.now() - start;
  }));
  await context.close();
}


const view = await openPage(browser);
const moves = await view.page.evaluate(() => {
  const knob = document.querySelector('[data-param="/Mavrisk/Global/Mix"]');
  const r = knob.getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  knob.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: x, clientY: y, pointerId: 1 }));
  const times = [];
  for (let i = 0; i < 2000; i++) {
    const move = new PointerEvent('pointermove', { bubbles: true, clientX: x, clientY: y - 150 + (i % 300) });
    const t0 = performance.now();
    window.dispatchEvent(move);
    times.push(performance.now() - t0);
  }
  window.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
  return times;
});
await browser.close();

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
};
const r = stats(mounted);
const f = stats(firstRender);
const k = stats(knobDecode);
const m = stats(moves);
console.log(`stage rendered by React (ms, ${runs} loads): median ${r.median.toFixed(1)}, p95 ${r.p95.toFixed(1)}`);
console.log(`first complete render (ms, ${runs} loads): median ${f.median.toFixed(1)}, p95 ${f.p95.toFixed(1)}, max ${f.max.toFixed(1)}`);
console.log(`knob filmstrip load + decode (ms, ${runs} loads): median ${k.median.toFixed(1)}, p95 ${k.p95.toFixed(1)}`);
console.log(`knob-drag move (ms, ${moves.length} moves): median ${m.median.toFixed(3)}, p95 ${m.p95.toFixed(3)}, max ${m.max.toFixed(3)}`);
