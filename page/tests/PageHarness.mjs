// Opens the staged page in Debian's Chromium with every request answered locally: the page's files
// from the staged folder, the two library addresses from npm's files. Anything else is refused and
// recorded, so a test can assert that the page never reaches the network.
import { chromium } from 'playwright-core';
import { readFileSync, existsSync, mkdirSync } from 'node:fs';
import { join, extname, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const PAGE_DIR = resolve(process.env.MAVRISK_PAGE_DIR || join(here, '../../build/page/stage'));
export const ARTEFACTS = resolve(process.env.MAVRISK_ARTEFACTS || join(here, '../../build/test-artefacts/page'));
export const ORIGIN = 'https://mavrisk.test';
export const PAGE_URL = ORIGIN + '/Mavrisk.page.html';
export const LIBRARY_FILES = {
  'https://unpkg.com/react@18.3.1/umd/react.production.min.js': 'lib/react.production.min.js',
  'https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js': 'lib/react-dom.production.min.js',
};

const MIME = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

if (!existsSync(join(PAGE_DIR, 'Mavrisk.page.html'))) {
  throw new Error(`no staged page in ${PAGE_DIR}: build the mavrisk_page target first`);
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--font-render-hinting=none'],
  });
}

export function stagedFile(relative) {
  return readFileSync(join(PAGE_DIR, relative));
}

// Serves local answers for the page's addresses; records and refuses everything else.
export async function routeLocally(context, blocked) {
  await context.route('**/*', (route) => {
    const url = route.request().url();
    const library = LIBRARY_FILES[url];
    if (library) return route.fulfill({ body: stagedFile(library), contentType: 'text/javascript' });
    if (url.startsWith(ORIGIN + '/')) {
      const relative = decodeURIComponent(new URL(url).pathname.slice(1));
      const file = join(PAGE_DIR, relative);
      if (file.startsWith(PAGE_DIR) && existsSync(file)) {
        return route.fulfill({
          body: readFileSync(file),
          contentType: MIME[extname(file)] || 'application/octet-stream',
        });
      }
      return route.fulfill({ status: 404, body: '' });
    }
    blocked.push(url);
    return route.abort();
  });
}

// Opens the page at a viewport size and waits until it has mounted (window.setParam exists) and its
// fonts have loaded. `calls` receives every window.onParamChange(path, value) of the page.
export async function openPage(browser, { width = 1400, height = 781, bridge = true } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const blocked = [];
  const warnings = [];
  const errors = [];
  await routeLocally(context, blocked);
  if (bridge) {
    await context.addInitScript(() => {
      window.__calls = [];
      window.onParamChange = (path, value) => window.__calls.push([path, value]);
    });
  }
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => typeof window.setParam === 'function', null, { timeout: 30000 });
  await page.evaluate(() => document.fonts.ready);
  return {
    page,
    context,
    blocked,
    warnings,
    errors,
    calls: () => page.evaluate(() => window.__calls),
    clearCalls: () =>
      page.evaluate(() => {
        window.__calls.length = 0;
      }),
    get: (path) => page.evaluate((p) => window.getParam(p), path),
    // A host value is on the page from its next frame.
    set: (path, value) =>
      page.evaluate(
        ([p, v]) => {
          window.setParam(p, v);
          return new Promise((shown) => requestAnimationFrame(() => shown()));
        },
        [path, value],
      ),
    close: () => context.close(),
  };
}

export async function saveScreenshot(page, name) {
  mkdirSync(ARTEFACTS, { recursive: true });
  const path = join(ARTEFACTS, name);
  await page.screenshot({ path });
  return path;
}

// The centre of an element in viewport pixels.
export async function centreOf(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

export const param = (path) => `[data-param="${path}"]`;

// A control path from its part after "/Mavrisk/".
export const M = (sub) => '/Mavrisk/' + sub;
