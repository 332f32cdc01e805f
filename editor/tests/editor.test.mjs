// The plug-in's editor end to end: a test host owns the processor and shows the real editor under
// Xvfb; the page appears, a click on a TRIG button reaches the parameter, host-side changes reach the
// page, and closing leaves no helper behind.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebViewApp, pixel, screenshot, press, release, viewProcesses, until } from '../webview/tests/WebViewApp.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ARTEFACTS = resolve(process.env.MAVRISK_ARTEFACTS || join(here, '../../artefacts/editor'));
const HOST = process.env.MAVRISK_EDITOR_TEST_HOST;

describe('editor in a host window', () => {
  let host;
  let scratch;
  let traceFile;
  const trace = () => (existsSync(traceFile) ? readFileSync(traceFile, 'latin1') : '');
  const evaluate = async (script) => {
    const from = host.lines.length;
    host.send('eval ' + script);
    const line = await host.waitFor(/^EVAL/, { from });
    return line.startsWith('EVAL ') ? JSON.parse(line.slice(5)) : undefined;
  };
  const value = async (path) => {
    const from = host.lines.length;
    host.send('get ' + path);
    return Number((await host.waitFor(/^VALUE /, { from })).split(' ')[2]);
  };

  before(() => {
    scratch = mkdtempSync(join(tmpdir(), 'mavrisk-editor-'));
    traceFile = join(scratch, 'Corvelle_Mavrisk', 'ui_trace.log');
    host = new WebViewApp(HOST, { ...process.env, TMPDIR: scratch });
  });
  after(async () => {
    await host.quit();
    rmSync(scratch, { recursive: true, force: true });
  });

  it('shows the page and sends the full state once it is ready', async () => {
    const started = Date.now();
    await host.waitFor(/^OPENED$/);
    await until(() => trace().includes('[UI READY] full state sync sent (35 params + BPM)'), { timeout: 30000, what: 'the full sync' });
    console.log(`editor opened → full sync: ${Date.now() - started} ms (includes starting the host)`);
    assert.equal((trace().match(/\[DSP->UI\] /g) || []).length, 35);
    // The selected Granularity cell (16) is amber on screen.
    await until(() => {
      const [r, g, b] = pixel(766 + 20, 96 + 10);
      return r > 150 && g > 90 && g < 140 && b < 90;
    }, { what: 'the stage on screen' });
    screenshot(ARTEFACTS, 'editor-default.png');
  });

  it('holds the 1/8 TRIG parameter while its button is held', async () => {
    press(754 + 30, 278 + 30);
    await until(() => trace().includes('[UI->DSP] path=/Mavrisk/1-8/Trig realValue=1.0000 normalised=1.0000'), { what: 'the press' });
    assert.equal(await value('/Mavrisk/1-8/Trig'), 1);
    screenshot(ARTEFACTS, 'editor-trig-held.png');
    release();
    await until(() => trace().includes('[UI->DSP] path=/Mavrisk/1-8/Trig realValue=0.0000 normalised=0.0000'), { what: 'the release' });
    assert.equal(await value('/Mavrisk/1-8/Trig'), 0);
  });

  it('moves the page when the host changes Granularity and the tempo', async () => {
    const started = Date.now();
    host.send('set /Mavrisk/Global/Granularity 1');
    await until(async () => (await evaluate("document.querySelector('[data-value=\"4\"]').style.background")) === 'rgba(200, 122, 60, 0.85)',
      { interval: 10, what: 'the selected cell to follow' });
    console.log(`host Granularity change → page cell selected: ${Date.now() - started} ms`);
    assert.match(trace(), /\[DSP->UI\] path=\/Mavrisk\/Global\/Granularity value=4\.0000/);

    host.send('tempo 133.4');
    await until(async () => (await evaluate("document.querySelector('[data-param=\"/Mavrisk/Global/BPM\"]').textContent")) === '133',
      { what: 'the BPM readout' });
    screenshot(ARTEFACTS, 'editor-host-changes.png');
  });

  it('leaves no helper process when closed, and syncs again when reopened', async () => {
    for (let round = 0; round < 2; round++) {
      let from = host.lines.length;
      host.send('close');
      await host.waitFor(/^CLOSED$/, { from });
      await until(() => viewProcesses().length === 0, { what: 'the view processes to leave' });
      const syncs = (trace().match(/\[UI READY\]/g) || []).length;
      from = host.lines.length;
      host.send('open');
      await host.waitFor(/^OPENED$/, { from });
      await until(() => (trace().match(/\[UI READY\]/g) || []).length === syncs + 1, { timeout: 30000, what: 'the next full sync' });
    }
    assert.equal((trace().match(/Mavrisk UI<->DSP trace/g) || []).length, 3, 'one banner per editor opened');
  });
});
