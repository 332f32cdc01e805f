// The plug-in's editor end to end: a test host owns two processors and shows the real editors under
// Xvfb; the page appears, a click on a TRIG button reaches the parameter, host-side changes reach the
// page, two editors share one helper process and stay independent, a hidden editor gives its web view
// back and brings the page back, the shared web process may die, and closing leaves nothing behind.
// The host reports every start of the helper.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  WebViewApp,
  pixel,
  countColour,
  screenshot,
  press,
  release,
  TestTree,
  until,
} from '../webview/tests/WebViewApp.mjs';
import { FrameGrabber, analyseOpening, describeOpening } from './Opening.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ARTEFACTS = resolve(process.env.MAVRISK_ARTEFACTS || join(here, '../../build/test-artefacts/editor'));
const HOST = process.env.MAVRISK_EDITOR_TEST_HOST;
const SECOND = 800; // instance 1's window starts this far down the screen

describe('editors in a host window', () => {
  let host;
  let tree;
  let traceFile;
  const trace = () => (existsSync(traceFile) ? readFileSync(traceFile, 'latin1') : '');
  const helperStarts = () => host.lines.filter((line) => line === 'HELPER STARTED').length;
  const prefix = (instance) => (instance === 1 ? '1:' : '');
  const evaluate = async (script, instance = 0) => {
    const from = host.lines.length;
    host.send(prefix(instance) + 'eval ' + script);
    const line = await host.waitFor(new RegExp(`^EVAL(-ERROR)? ${instance} `), { from });
    return line.startsWith('EVAL ') ? JSON.parse(line.split(' ').slice(2).join(' ')) : undefined;
  };
  const value = async (path, instance = 0) => {
    const from = host.lines.length;
    host.send(prefix(instance) + 'get ' + path);
    return Number((await host.waitFor(new RegExp(`^VALUE ${instance} `), { from })).split(' ')[3]);
  };
  const selectedCell = (instance) =>
    evaluate(
      "[...document.querySelectorAll('[data-value]')].find((c) => c.style.background === 'rgba(200, 122, 60, 0.85)')?.dataset.value",
      instance,
    );
  const readySyncs = () => (trace().match(/\[UI READY\]/g) || []).length;
  const viewProcesses = () => tree.viewProcesses();
  const helpers = () => viewProcesses().filter(([, , comm]) => comm === 'MavriskWebView');

  before(() => {
    tree = new TestTree();
    traceFile = join(tree.tmp, 'Corvelle_Mavrisk', 'ui_trace.log');
    host = new WebViewApp(HOST, tree);
  });
  after(async () => {
    await host.quit();
    tree.remove();
  });

  it('shows the page and sends the full state once it is ready', async () => {
    const started = Date.now();
    await host.waitFor(/^OPENED 0$/);
    await until(() => trace().includes('[UI READY] full state sync sent (35 params + BPM)'), {
      timeout: 30000,
      what: 'the full sync',
    });
    console.log(`editor opened → full sync: ${Date.now() - started} ms (includes starting the host)`);
    assert.equal((trace().match(/\[DSP->UI\] /g) || []).length, 35);
    // The selected Granularity cell (16) is amber on screen.
    await until(
      () => {
        const [r, g, b] = pixel(766 + 20, 96 + 10);
        return r > 150 && g > 90 && g < 140 && b < 90;
      },
      { what: 'the stage on screen' },
    );
    screenshot(ARTEFACTS, 'editor-default.png');
  });

  it('holds the 1/8 TRIG parameter while its button is held', async () => {
    press(754 + 30, 278 + 30);
    await until(() => trace().includes('[UI->DSP] path=/Mavrisk/1-8/Trig realValue=1.0000 normalised=1.0000'), {
      what: 'the press',
    });
    assert.equal(await value('/Mavrisk/1-8/Trig'), 1);
    screenshot(ARTEFACTS, 'editor-trig-held.png');
    release();
    await until(() => trace().includes('[UI->DSP] path=/Mavrisk/1-8/Trig realValue=0.0000 normalised=0.0000'), {
      what: 'the release',
    });
    assert.equal(await value('/Mavrisk/1-8/Trig'), 0);
  });

  it('moves the page when the host changes Granularity and the tempo', async () => {
    const started = Date.now();
    host.send('set /Mavrisk/Global/Granularity 1');
    await until(
      async () =>
        (await evaluate('document.querySelector(\'[data-value="4"]\').style.background')) ===
        'rgba(200, 122, 60, 0.85)',
      { interval: 10, what: 'the selected cell to follow' },
    );
    console.log(`host Granularity change → page cell selected: ${Date.now() - started} ms`);
    assert.match(trace(), /\[DSP->UI\] path=\/Mavrisk\/Global\/Granularity value=4\.0000/);

    host.send('tempo 133.4');
    await until(
      async () =>
        (await evaluate('document.querySelector(\'[data-param="/Mavrisk/Global/BPM"]\').textContent')) === '133',
      { what: 'the BPM readout' },
    );
    screenshot(ARTEFACTS, 'editor-host-changes.png');
  });

  it('runs two editors in one helper, each with its own processor', async () => {
    const syncs = readySyncs();
    const grabber = new FrameGrabber(join(ARTEFACTS, 'second-opening'), tree.env);
    await until(() => grabber.lastGrabMs() >= 0, { what: 'the first grab' });
    host.send('1:open');
    await host.waitFor(/^OPENED 1$/);
    await until(() => readySyncs() === syncs + 1, { timeout: 30000, what: 'the second page to be ready' });
    assert.equal(helpers().length, 1, 'one helper serves both');
    // A page can be ready before its view is on screen: wait for the stage there before touching it.
    await until(
      () => {
        const [r, g, b] = pixel(766 + 20, SECOND + 96 + 10);
        return r > 150 && g > 90 && g < 140 && b < 90;
      },
      { what: 'the second stage on screen' },
    );
    // A second editor while the helper runs opens in one step too: the stage colour, then the whole page.
    await grabber.stopAfter(2500, until);
    const opening = analyseOpening(grabber.folder, { x: 0, y: SECOND, width: 1400, height: 781 });
    console.log(`second editor: window up → page complete ${opening.completeMs} ms (${opening.pictures.join(' → ')})`);
    assert.equal(opening.light.length + opening.others.length, 0, describeOpening(opening));
    assert.ok(['page', 'stage,page'].includes(opening.pictures.join()), describeOpening(opening));

    // A gesture on the second page changes only the second processor.
    press(754 + 30, SECOND + 278 + 30);
    await until(async () => (await value('/Mavrisk/1-8/Trig', 1)) === 1, {
      what: 'the second processor to follow its page',
    });
    assert.equal(await value('/Mavrisk/1-8/Trig', 0), 0);
    release();
    await until(async () => (await value('/Mavrisk/1-8/Trig', 1)) === 0, { what: 'the release' });

    // A host change reaches only its own page.
    host.send('1:set /Mavrisk/Global/Granularity 4');
    await until(async () => (await selectedCell(1)) === '32', { what: 'the second page to follow its processor' });
    assert.equal(await selectedCell(0), '4');
    screenshot(ARTEFACTS, 'editor-two.png');

    // Closing one leaves the other working.
    host.send('1:close');
    await host.waitFor(/^CLOSED 1$/);
    host.send('set /Mavrisk/Global/Granularity 2');
    await until(async () => (await selectedCell(0)) === '8', { what: 'the first page to work on' });
    assert.equal(helpers().length, 1);
  });

  for (const how of ['hides its window', 'unmaps the window the editor is in']) {
    it(`gives the web view back when the host ${how}, and brings the page back`, async () => {
      const window = execFileSync('xdotool', ['search', '--name', '^Mavrisk 0$']).toString().trim().split('\n')[0];
      const syncs = readySyncs();
      if (how === 'hides its window') host.send('hide');
      else execFileSync('xdotool', ['windowunmap', window]);
      await until(() => viewProcesses().length === 0, { timeout: 30000, what: 'the view processes to leave' });

      host.send('set /Mavrisk/Global/Mix 0.42'); // changed while nothing shows it
      if (how === 'hides its window') host.send('show');
      else execFileSync('xdotool', ['windowmap', window]);
      await until(() => readySyncs() === syncs + 1, { timeout: 30000, what: 'the page to come back' });
      await until(async () => (await evaluate("window.getParam('/Mavrisk/Global/Mix')")) === 0.42, {
        what: 'the current value on the page',
      });
      await until(async () => (await selectedCell(0)) === '8', { what: 'the granularity shown again' });
    });
  }

  it('shows the fallback in every editor when the shared web process dies, and opens anew', async () => {
    host.send('1:open');
    await host.waitFor(/^OPENED 1$/);
    await until(() => trace().split('[UI READY]').length - 1 >= 2 && viewProcesses().length >= 2, {
      timeout: 30000,
      what: 'both pages',
    });
    const webProcess = viewProcesses().find(([, , comm]) => comm === 'WebKitWebProces');
    assert.ok(webProcess, 'a web process runs');
    assert.equal(
      viewProcesses().filter(([, , comm]) => comm === 'WebKitWebProces').length,
      1,
      'one web process serves both',
    );
    process.kill(Number(webProcess[0]), 'SIGKILL');
    // The fallback message: light text on the plain stage colour, in both windows.
    const fallback = (top) => {
      const area = { x: 0, y: top, width: 1400, height: 781 };
      return countColour(area, '#08161C') > 0.9 * area.width * area.height && countColour(area, '#E8D9B8') > 20;
    };
    await until(() => fallback(0) && fallback(SECOND), { timeout: 20000, what: 'the fallback in both editors' });
    screenshot(ARTEFACTS, 'editor-web-process-died.png');
    assert.equal(await value('/Mavrisk/1-8/Trig', 0), 0, 'the host lives');

    const syncs = readySyncs();
    for (const instance of [0, 1]) {
      host.send(prefix(instance) + 'close');
      await host.waitFor(new RegExp(`^CLOSED ${instance}$`));
    }
    await until(() => viewProcesses().length === 0, { timeout: 30000, what: 'the helper to leave' });
    host.send('open');
    await host.waitFor(/^OPENED 0$/);
    await until(() => readySyncs() === syncs + 1, { timeout: 30000, what: 'a new page after reopening' });
    host.send('close');
    await host.waitFor(/^CLOSED 0$/);
  });

  it('leaves no helper process when closed, and syncs again when reopened', async () => {
    for (let round = 0; round < 2; round++) {
      await until(() => viewProcesses().length === 0, { timeout: 30000, what: 'the view processes to leave' });
      const syncs = readySyncs();
      const from = host.lines.length;
      host.send('open');
      await host.waitFor(/^OPENED 0$/, { from });
      await until(() => readySyncs() === syncs + 1, { timeout: 30000, what: 'the next full sync' });
      host.send('close');
      await host.waitFor(/^CLOSED 0$/, { from });
    }
  });

  it('started the helper once for each stretch of time with an editor open', () => {
    // Opened at start, kept through the second editor; after each time everything went away: the
    // page back from hiding twice, after the web process died, and twice more.
    assert.equal(helperStarts(), 1 + 2 + 1 + 2);
    assert.ok((trace().match(/Mavrisk UI<->DSP trace/g) || []).length >= 6, 'one banner per editor opened');
  });

  // An editor left open under automation writes a line for every value it pushes: the log stays small,
  // cut down to its last part whenever it passes its bound, with the latest values at its end.
  it('keeps its trace log within its bound under a minute of automation', async () => {
    const bound = 1024 * 1024;
    const syncs = readySyncs();
    host.send('open');
    await host.waitFor(/^OPENED 0$/);
    await until(() => readySyncs() === syncs + 1, { timeout: 30000, what: 'the page' });
    const started = Date.now();
    let largest = 0;
    let cuts = 0;
    let written = 0;
    let size = statSync(traceFile).size;
    host.send('automate on');
    await until(
      () => {
        const now = statSync(traceFile).size;
        if (now < size) cuts++;
        else written += now - size;
        size = now;
        largest = Math.max(largest, now);
        return cuts >= 2 && Date.now() - started >= 60000;
      },
      { timeout: 120000, interval: 50, what: () => `a minute of automation and two cuts (${cuts} so far)` },
    );
    host.send('automate off');
    const lineBytes = trace().split('\n').slice(-1000).join('\n').length / 1000;
    console.log(
      `automation: about ${Math.round(written / lineBytes / ((Date.now() - started) / 1000))} trace lines a second, the log at most ${largest} bytes, cut ${cuts} times`,
    );
    assert.ok(largest <= bound, `the log reached ${largest} bytes`);

    // The last line for a parameter is its value now, once the poll has caught up.
    const mix = await value('/Mavrisk/Global/Mix');
    await until(
      () => {
        const lines = trace()
          .split('\n')
          .filter((l) => l.startsWith('[DSP->UI] path=/Mavrisk/Global/Mix '));
        return Math.abs(Number(lines[lines.length - 1].split('value=')[1]) - mix) < 0.0001;
      },
      { what: `the last Mix line to say ${mix}` },
    );
    // And the editor works on.
    host.send('set /Mavrisk/Global/Granularity 2');
    await until(async () => (await selectedCell(0)) === '8', { what: 'the page to follow the host' });
    host.send('close');
    await host.waitFor(/^CLOSED 0$/);
  });
});
