// The standalone application opening under Xvfb: from the moment its window is up, its editor shows the
// stage colour and then the whole page, nothing else; the time it takes is printed.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { TestTree, until } from '../../editor/webview/tests/WebViewApp.mjs';
import { FrameGrabber, analyseOpening, describeOpening, largestWindowArea } from '../../editor/tests/Opening.mjs';

const STANDALONE = process.env.MAVRISK_STANDALONE;
const ARTEFACTS = resolve(process.env.MAVRISK_ARTEFACTS || join(tmpdir(), 'mavrisk-standalone-artefacts'));

describe('the standalone application', () => {
  let tree;
  let app;
  before(() => {
    tree = new TestTree();
  });
  after(async () => {
    if (app && app.exitCode === null) {
      app.kill('SIGTERM');
      await new Promise((done) => app.on('exit', done));
    }
    await until(() => tree.viewProcesses().length === 0, { what: 'the view processes to leave' });
    tree.remove();
  });

  it('opens in one step: the stage colour, then the whole page', async () => {
    const grabber = new FrameGrabber(join(ARTEFACTS, 'opening'), tree.env);
    await until(() => grabber.lastGrabMs() >= 0, { what: 'the first grab' });
    app = spawn(STANDALONE, [], { env: tree.env, stdio: 'ignore' });
    const traceFile = join(tree.tmp, 'Corvelle_Mavrisk', 'ui_trace.log');
    await until(() => existsSync(traceFile) && readFileSync(traceFile, 'latin1').includes('[UI READY]'), {
      timeout: 60000,
      what: 'the page to be ready',
    });
    const area = await until(() => largestWindowArea('MavriskWebView'), {
      timeout: 30000,
      what: 'the web view on screen',
    });
    await grabber.stopAfter(4000, until); // the page completes, then settles for its moving parts
    const opening = analyseOpening(grabber.folder, area);
    console.log(`standalone: window up → page complete ${opening.completeMs} ms (${opening.pictures.join(' → ')})`);
    assert.equal(opening.light.length + opening.others.length, 0, describeOpening(opening));
    assert.ok(['page', 'stage,page'].includes(opening.pictures.join()), describeOpening(opening));
  });
});
