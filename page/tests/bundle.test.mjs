// The packed page: opened from disk it unpacks itself and shows the same stage, with no request
// leaving the browser; broken bundles fail the way the loader promises.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, PAGE_DIR, ARTEFACTS } from './PageHarness.mjs';
import { pack } from '../pack/pack.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const BUNDLE = resolve(process.env.MAVRISK_PAGE_BUNDLE || join(here, '../../build/page/Mavrisk.html'));
const LIBRARIES = [
  'https://unpkg.com/react@18.3.1/umd/react.production.min.js',
  'https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js',
];

const bundleText = readFileSync(BUNDLE, 'utf8');
const blockText = (text, type) => {
  const open = `<script type="${type}">`;
  const start = text.indexOf(open) + open.length;
  return text.slice(start, text.indexOf('</script>', start));
};
const manifest = JSON.parse(blockText(bundleText, '__bundler/manifest'));
const idsByMime = (mime) => Object.keys(manifest).filter((id) => manifest[id].mime === mime);
const template = JSON.parse(blockText(bundleText, '__bundler/template'));

// Opens a bundle from a file; only file, blob and data addresses are let through.
async function openBundle(browser, file, { initScript } = {}) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 781 } });
  const network = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (/^(file|blob|data):/.test(url)) return route.continue();
    network.push(url);
    return route.abort();
  });
  await context.addInitScript(() => {
    window.__statuses = [];
    document.addEventListener(
      'DOMContentLoaded',
      () => {
        const line = document.getElementById('__bundler_loading');
        window.__thumbnail = !!document.querySelector('#__bundler_thumbnail svg');
        if (!line) return;
        window.__statuses.push(line.textContent);
        new MutationObserver(() => window.__statuses.push(line.textContent)).observe(line, {
          childList: true,
          characterData: true,
          subtree: true,
        });
      },
      { capture: true, once: true },
    );
    // The page's document replaces this one before its template runtime has run.
    new MutationObserver((_, observer) => {
      const template = document.querySelector('x-dc');
      if (!template) return;
      window.__templateDisplayAtSwap = getComputedStyle(template).display;
      observer.disconnect();
    }).observe(document, { childList: true });
  });
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  const console_ = [];
  page.on('console', (m) => console_.push(`${m.type()}: ${m.text()}`));
  await page.goto('file://' + file);
  return { page, context, network, console: console_ };
}

const mounted = (page) => page.waitForFunction(() => typeof window.setParam === 'function', null, { timeout: 30000 });

describe('bundle', () => {
  let browser;
  let scratch;
  before(async () => {
    browser = await launchBrowser();
    scratch = mkdtempSync(join(tmpdir(), 'mavrisk-bundle-'));
  });
  after(async () => {
    await browser.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  const variant = (name, text) => {
    const file = join(scratch, name);
    writeFileSync(file, text);
    return file;
  };

  it('packs the same bytes every time', () => {
    assert.equal(pack(PAGE_DIR), bundleText);
    assert.equal(pack(PAGE_DIR), bundleText);
  });

  it('lays out its blocks: nine assets, scripts compressed, ids as lower-case UUIDs, no "</" in the template block', () => {
    const ids = Object.keys(manifest);
    assert.equal(ids.length, 9);
    for (const id of ids) assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    assert.deepEqual(
      ids.map((id) => [manifest[id].mime, manifest[id].compressed]),
      [
        ...Array(3).fill(['text/javascript', true]),
        ...Array(3).fill(['font/woff2', false]),
        ...Array(3).fill(['image/png', false]),
      ],
    );
    assert.ok(!blockText(bundleText, '__bundler/template').includes('</'));
    const external = JSON.parse(blockText(bundleText, '__bundler/ext_resources'));
    assert.deepEqual(
      external.map((e) => e.id),
      LIBRARIES,
    );
    for (const { uuid } of external) assert.ok(!template.includes(uuid), 'library ids never occur in the template');
    const [button, knob] = idsByMime('image/png').slice(1);
    assert.equal(template.split(button).length - 1, 5);
    assert.equal(template.split(knob).length - 1, 2);
  });

  it('shows the thumbnail and the status texts, then the same stage as the unbundled page, offline', async () => {
    const bundled = await openBundle(browser, BUNDLE);
    await mounted(bundled.page);
    const state = await bundled.page.evaluate(async () => {
      await document.fonts.ready;
      const scripts = Array.from(document.scripts);
      return {
        statuses: window.__statuses,
        thumbnail: window.__thumbnail,
        thumbnailGone: !document.getElementById('__bundler_thumbnail'),
        resources: window.__resources,
        firstScript: scripts[0].textContent.startsWith('window.__resources = '),
        runtimeAddress: scripts[1].src,
        fontRules:
          Array.from(document.head.querySelectorAll('style'))
            .map((s) => s.textContent)
            .join('')
            .split('url(data:font/woff2;base64,').length - 1,
        stageBackground: getComputedStyle(document.querySelector('#stage')).backgroundImage,
        templateDisplayAtSwap: window.__templateDisplayAtSwap,
        leftoverIds: [],
      };
    });
    const html = await bundled.page.evaluate(() => document.documentElement.outerHTML);
    state.leftoverIds = Object.keys(manifest).filter((id) => html.includes(id));
    assert.deepEqual(state.statuses, ['Unpacking...', 'Unpacking 9 assets...', 'Rendering...']);
    assert.equal(state.thumbnail, true);
    assert.equal(state.thumbnailGone, true);
    assert.deepEqual(Object.keys(state.resources), LIBRARIES);
    for (const address of Object.values(state.resources)) assert.match(address, /^blob:/);
    assert.equal(state.firstScript, true, 'the address map is the first script of the page');
    assert.match(state.runtimeAddress, /^blob:/);
    assert.equal(state.fontRules, 3, 'fonts get data addresses');
    assert.match(state.stageBackground, /url\("blob:/);
    assert.deepEqual(state.leftoverIds, [], 'every asset id was replaced');
    assert.equal(state.templateDisplayAtSwap, 'none', 'the raw template is never shown while the scripts load');
    assert.deepEqual(bundled.network, []);

    const plain = await openPage(browser);
    const [a, b] = [await bundled.page.screenshot(), await plain.page.screenshot()];
    mkdirSync(ARTEFACTS, { recursive: true });
    writeFileSync(join(ARTEFACTS, 'bundle-stage.png'), a);
    assert.ok(a.equals(b), 'the bundled stage looks exactly like the unbundled one');
    await plain.close();
    await bundled.context.close();
  });

  // [name, how the bundle is broken, what must be seen]
  const FAILURES = [
    [
      'missing manifest',
      (t) => t.replace('<script type="__bundler/manifest">', '<script type="x/none">'),
      async (v) => {
        await v.page.waitForFunction(() => window.__statuses.includes('Error: missing bundle data'));
        assert.equal(
          await v.page.evaluate(() => !!document.querySelector('#__bundler_thumbnail svg')),
          true,
          'the thumbnail stays',
        );
        assert.ok(
          v.console.includes('error: [bundler] Missing script tags — manifestEl: false templateEl: true'),
          v.console.join('\n'),
        );
      },
    ],
    [
      'a manifest that is not JSON',
      (t) => t.replace('<script type="__bundler/manifest">{', '<script type="__bundler/manifest">{{'),
      async (v) => {
        await v.page.waitForFunction(() => window.__statuses.some((s) => s.startsWith('Error unpacking: ')));
        assert.ok(
          v.console.some((line) => line.startsWith('error: Bundle unpack error:')),
          v.console.join('\n'),
        );
      },
    ],
    [
      'a picture with invalid base64',
      (t) => {
        const button = idsByMime('image/png')[1];
        return t.replace(manifest[button].data, '!!not base64!!');
      },
      async (v) => {
        await mounted(v.page);
        const button = idsByMime('image/png')[1];
        assert.ok(
          v.console.some((line) => line.startsWith(`error: Failed to decode asset ${button}:`)),
          v.console.join('\n'),
        );
        const sizes = await v.page.evaluate(async () => {
          const quantize = getComputedStyle(
            document.querySelector('[data-param="/Mavrisk/Global/Quantize"]'),
          ).backgroundImage;
          const stage = getComputedStyle(document.querySelector('#stage')).backgroundImage;
          const size = async (css) => (await (await fetch(css.slice(5, -2))).blob()).size;
          return [await size(quantize), await size(stage)];
        });
        assert.equal(sizes[0], 0, 'the broken picture is an empty blob');
        assert.ok(sizes[1] > 1000, 'the other pictures load');
      },
    ],
    [
      'no gzip decompression stream',
      (t) => t,
      async (v) => {
        await v.page.waitForFunction(() => document.getElementById('__bundler_err'), null, { timeout: 30000 });
        for (const id of idsByMime('text/javascript')) {
          assert.ok(v.console.includes(`warning: DecompressionStream not available, asset ${id} may not render`), id);
        }
      },
      () => {
        delete window.DecompressionStream;
      },
    ],
  ];
  for (const [name, breakIt, check, initScript] of FAILURES) {
    it(`handles ${name}`, async () => {
      const view = await openBundle(browser, variant(name.replace(/\W+/g, '-') + '.html', breakIt(bundleText)), {
        initScript,
      });
      await check(view);
      assert.deepEqual(view.network, []);
      await view.context.close();
    });
  }

  it('shows a script error after the swap in the red banner', async () => {
    const view = await openBundle(browser, BUNDLE);
    await mounted(view.page);
    const longName = 'https://example.invalid/' + 'a-script-whose-name-runs-well-past-sixty-characters.js';
    await view.page.evaluate(async (fileName) => {
      const inline = document.createElement('script');
      inline.textContent = 'throw new Error("knob exploded")';
      document.body.appendChild(inline);
      window.dispatchEvent(
        new ErrorEvent('error', { message: 'Uncaught TypeError: x is null', filename: fileName, lineno: 3 }),
      );
    }, longName);
    const banner = await view.page.evaluate(() => {
      const el = document.getElementById('__bundler_err');
      const style = getComputedStyle(el);
      return {
        text: el.textContent,
        color: style.color,
        background: style.backgroundColor,
        z: style.zIndex,
        parent: el.parentElement.tagName,
      };
    });
    const [first, second] = banner.text.split('\n');
    assert.equal(first, '[bundle] Uncaught Error: knob exploded');
    assert.equal(second, `[bundle] Uncaught TypeError: x is null (${longName.slice(0, 60)}:3)`);
    assert.deepEqual(
      [banner.color, banner.background, banner.z, banner.parent],
      ['rgb(255, 138, 128)', 'rgb(42, 18, 21)', '99999', 'BODY'],
    );
    await view.context.close();
  });
});
