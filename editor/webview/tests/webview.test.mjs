// The web-view component in a real window under Xvfb: page served by the provider, events both
// ways, evaluation, resizing, processes cleaned up, and the fallback when the helper dies.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebViewApp, WINDOW, eventPayload, pixel, countColour, screenshot, click, until } from './WebViewApp.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ARTEFACTS = resolve(process.env.MAVRISK_ARTEFACTS || join(here, '../../../build/test-artefacts/webview'));
const PAGE_BLUE = [0x12, 0x34, 0x56];

describe('web view under X', () => {
  let app;
  before(() => {
    app = new WebViewApp();
  });
  after(async () => app.quit());

  it('serves the page through the provider, integration and user script first', async () => {
    const started = Date.now();
    const ready = eventPayload(await app.waitFor(/^EVENT ready /));
    console.log(`component created → first page event: ${Date.now() - started} ms (includes starting the app)`);
    assert.deepEqual(ready, {
      userScriptFirst: true,
      secure: true,
      href: 'juce://juce.backend/',
      big: 6500000,
      missing: 404,
      size: ready.size,
    });
    await until(() => String(pixel(WINDOW.x + 300, WINDOW.y + 200)) === String(PAGE_BLUE), {
      what: 'the page on screen',
    });
    screenshot(ARTEFACTS, 'webview-page.png');
  });

  it('delivers a click on the page to the host listener', async () => {
    const from = app.lines.length;
    click(WINDOW.x + 200, WINDOW.y + 120);
    const { x, y } = eventPayload(await app.waitFor(/^EVENT clicked /, { from }));
    assert.ok(Math.abs(x - 200) <= 2 && Math.abs(y - 120) <= 2, `clicked at ${x}, ${y}`);
  });

  it('evaluates script in the page and returns its value', async () => {
    app.send('eval document.body.style.background = "rgb(255, 0, 0)"; 6 * 7');
    assert.equal(await app.waitFor(/^EVAL/), 'EVAL 42');
    await until(() => String(pixel(WINDOW.x + 300, WINDOW.y + 200)) === '255,0,0', { what: 'the red page' });
    app.send('eval throw new Error("nope")');
    assert.match(await app.waitFor(/^EVAL/), /^EVAL-ERROR /);
    app.send('emit fromHost {"value":[1,"two"]}');
    assert.deepEqual(eventPayload(await app.waitFor(/^EVENT echo /)), { value: [1, 'two'] });
  });

  // The shape automation sends thousands of times a minute takes a path of its own in the helper.
  it('evaluates a call of a page function as any other script', async () => {
    const evaluate = async (script) => {
      const from = app.lines.length;
      app.send('eval ' + script);
      return app.waitFor(/^EVAL/, { from });
    };
    assert.equal(await evaluate('window.__pair = (a, b) => [a, b * 2]; 1'), 'EVAL 1');
    assert.equal(await evaluate('window.__pair("/Mavrisk/1-8/Prob", 0.250000);'), 'EVAL ["/Mavrisk/1-8/Prob", 0.5]');
    assert.equal(await evaluate('window.Math.max(3, 5)'), 'EVAL 5');
    assert.equal(await evaluate('window.__pair(2 + 2, 1)'), 'EVAL [4, 2]'); // arguments that are not JSON
    assert.match(await evaluate('window.__missing(1);'), /^EVAL-ERROR TypeError/);
  });

  it('follows a resize of the component', async () => {
    app.send('resize 600 360');
    const { width, height } = eventPayload(await app.waitFor(/^EVENT resized /));
    assert.ok(Math.abs(width - 600) <= 2 && Math.abs(height - 360) <= 2, `${width} × ${height}`);
    await until(() => String(pixel(WINDOW.x + 590, WINDOW.y + 350)) === '255,0,0', {
      what: 'the page filling the new size',
    });
    app.send('resize 800 500');
    await app.waitFor(/^EVENT resized /);
  });

  // A round trip made outside JUCE's reading of its X connection leaves the events it read in the
  // queue, and on a quiet display nothing else wakes JUCE to read them: an embedded view's request to
  // be mapped waited there, and the editor stayed blank.
  it('wakes the host to read X events left waiting in its queue', async () => {
    const from = app.lines.length;
    app.send('strand');
    const [, waiting, state] = (await app.waitFor(/^STRANDED /, { from })).split(' ');
    assert.ok(Number(waiting) >= 1, 'an event waits in the queue');
    assert.equal(state, 'WOKEN');
  });

  it('closes and reopens three times, leaving no helper or WebKit process behind', async () => {
    for (let round = 0; round < 3; round++) {
      const from = app.lines.length;
      app.send('close');
      await app.waitFor(/^CLOSED$/, { from });
      await until(() => app.tree.viewProcesses().length === 0, { what: 'the view processes to leave' });
      app.send('open');
      await app.waitFor(/^EVENT ready /, { from });
    }
  });

  it('shows a message instead of the page when the helper dies, and the app works on', async () => {
    const helperPid = execFileSync('pgrep', ['-P', String(app.process.pid), '-x', 'MavriskWebView'])
      .toString()
      .trim();
    const from = app.lines.length;
    process.kill(Number(helperPid), 'SIGKILL');
    await app.waitFor(/^STOPPED$/, { from });
    await until(() => countColour({ ...WINDOW, width: 600, height: 300 }, '#E8D9B8') > 20, {
      what: 'the fallback message',
    });
    screenshot(ARTEFACTS, 'webview-fallback.png');
    await until(() => app.tree.viewProcesses().length === 0, { what: 'the view processes to leave' });
    app.send('eval 1');
    assert.match(await app.waitFor(/^EVAL/), /^EVAL-ERROR /);
  });

  it('takes the helper and its WebKit processes down when the host dies', async () => {
    const doomed = new WebViewApp();
    try {
      await doomed.waitFor(/^EVENT ready /);
      assert.ok(doomed.tree.viewProcesses().length >= 2, 'helper and WebKit processes run');
      doomed.process.kill('SIGKILL');
      await doomed.exited;
      await until(() => doomed.tree.viewProcesses().length === 0, { what: 'the orphaned view processes to leave' });
    } finally {
      doomed.process.kill('SIGKILL');
      doomed.tree.remove();
    }
  });
});

// A page can load under a cover of one colour: every surface of the view shows that colour until the host
// reveals the page (once the page says it is complete), or until the reveal's timeout.
describe('a covered page', () => {
  const COVER = [0x20, 0x40, 0x60];
  const shows = (colour) => String(pixel(WINDOW.x + 300, WINDOW.y + 200)) === String(colour);

  it('shows the cover colour, not the loaded page, until it is revealed', async () => {
    const app = new WebViewApp(undefined, undefined, ['--covered']);
    try {
      await app.waitFor(/^EVENT ready /);
      await until(() => shows(COVER), { what: 'the cover on screen' });
      // Loaded, laid out and painted underneath, the page still does not show.
      app.send('eval 6 * 7');
      assert.equal(await app.waitFor(/^EVAL/), 'EVAL 42');
      assert.ok(shows(COVER), 'the cover stays');
      app.send('reveal');
      await until(() => shows(PAGE_BLUE), { what: 'the page once revealed' });
      assert.ok(!app.lines.includes('REVEALED BY TIMEOUT'));
    } finally {
      await app.quit();
    }
  });

  it('shows the page as it is when it is not revealed in time, and says so', async () => {
    const app = new WebViewApp(undefined, undefined, ['--covered']);
    try {
      await app.waitFor(/^EVENT ready /);
      await app.waitFor(/^REVEALED BY TIMEOUT$/, { timeout: 30000 });
      await until(() => shows(PAGE_BLUE), { what: 'the page after the timeout' });
    } finally {
      await app.quit();
    }
  });
});
