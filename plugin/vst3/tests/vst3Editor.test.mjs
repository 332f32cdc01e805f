// The VST3's editor in a host window under Xvfb with a window manager: the host is ours
// (mavrisk_vst3_editor_host), which lends the editor a run loop and resizes as Ardour does. The editor opens in one step at its natural size, follows the window manager's resizes, shows what
// the host sets, and a press on the page reaches the host's parameter; nothing is left running after.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { TestTree, mappedFiles, until } from '../../../editor/webview/tests/WebViewApp.mjs';
import { FrameGrabber, analyseOpening, clientArea, describeOpening } from '../../../editor/tests/Opening.mjs';
import {
  Process,
  STAGE,
  amberBox,
  capture as captureTo,
  expectedBox,
  geometry,
  near,
  press,
  run,
  startWindowManager,
  traceReader,
} from '../../tests/HostWindow.mjs';

const HOST = process.env.MAVRISK_VST3_EDITOR_HOST;
const BUNDLE = process.env.MAVRISK_VST3_BUNDLE;
const ARTEFACTS = resolve(process.env.MAVRISK_ARTEFACTS || join(tmpdir(), 'mavrisk-vst3-artefacts'));
const capture = (id, name) => captureTo(id, name, ARTEFACTS);

describe('the VST3 editor in a host window', () => {
  let tree;
  let windowManager;
  let host;
  let window;
  let reference;
  let grabber;
  const frames = join(ARTEFACTS, 'opening');
  const trace = () => traceReader(tree)();
  const send = (line) => host.process.stdin.write(`${line}\n`);
  const value = async (path) => {
    const before = host.output.length;
    send(`get ${path}`);
    const line = await until(() => host.output.slice(before).match(new RegExp(`VALUE ${path} (\\S+)`)), {
      what: `the value of ${path}`,
    });
    return Number(line[1]);
  };

  before(async () => {
    tree = new TestTree();
    windowManager = await startWindowManager(tree.env);
    grabber = new FrameGrabber(frames, tree.env);
    await until(() => grabber.lastGrabMs() >= 0, { what: 'the first grab' });
    host = new Process('stdbuf', ['-oL', '-eL', HOST, BUNDLE], tree.env, { input: 'pipe' });
    window = await until(
      () => {
        try {
          return run('xdotool', ['search', '--onlyvisible', '--name', '^Mavrisk VST3$']).trim().split('\n')[0];
        } catch {
          return false;
        }
      },
      { timeout: 60000, what: () => `the host window; the host said:\n${host.output}` },
    );
    await until(() => trace().includes('[UI READY] full state sync sent (35 params + BPM)'), {
      timeout: 60000,
      what: () => `the page to be ready; the host said:\n${host.output}`,
    });
  });

  after(async () => {
    await grabber?.stop();
    await host?.stop();
    await windowManager?.stop();
    tree?.remove();
  });

  it('runs the plug-in just built', () => {
    const built = realpathSync(BUNDLE);
    const loaded = mappedFiles(host.process.pid, '.so').filter((file) => file.includes('Mavrisk.vst3'));
    assert.ok(loaded.length > 0, 'the host maps the VST3');
    for (const file of loaded) assert.ok(file.startsWith(built + '/'), `${file} is not from ${built}`);
  });

  it('shows the whole stage at its natural size', async () => {
    const area = geometry(window);
    assert.deepEqual([area.width, area.height], [STAGE.width, STAGE.height]);
    let previous;
    reference = await until(
      () => {
        const box = amberBox(capture(window, 'vst3-default.png'));
        const whole = box.x > 30 && box.x < 60 && box.y < 20 && box.y + box.height > 740 && box.y + box.height <= 781;
        const settled = whole && JSON.stringify(box) === JSON.stringify(previous);
        previous = box;
        return settled ? box : false;
      },
      { timeout: 60000, interval: 500, what: 'the finished stage on screen' },
    );
  });

  it('opens in one step: the stage colour, then the whole page', async () => {
    await grabber.stopAfter(2500, until);
    const result = analyseOpening(frames, clientArea(window));
    console.log(`VST3 host: window up → page complete ${result.completeMs} ms (${result.pictures.join(' → ')})`);
    assert.equal(result.light.length, 0, describeOpening(result));
    assert.equal(result.others.length, 0, describeOpening(result));
    assert.ok(['page', 'stage,page'].includes(result.pictures.join()), describeOpening(result));
  });

  it('shows on the page what the host sets', async () => {
    send('set /Mavrisk/Global/Mix 0.25');
    send('set /Mavrisk/Global/Granularity 1');
    await until(() => trace().includes('[DSP->UI] path=/Mavrisk/Global/Mix value=0.2500'), { what: 'Mix on the page' });
    await until(() => trace().includes('[DSP->UI] path=/Mavrisk/Global/Granularity value=4.0000'), {
      what: 'Granularity on the page, as the page counts it',
    });
  });

  it("changes the host's parameter from the page, for as long as a button is held", async () => {
    press(window, { x: 754 + 30, y: 278 + 30 }); // the 1/8 lane's TRIG
    await until(async () => (await value('/Mavrisk/1-8/Trig')) === 1, { what: 'the press in the host' });
    run('xdotool', ['mouseup', '1']);
    await until(async () => (await value('/Mavrisk/1-8/Trig')) === 0, { what: 'the release in the host' });
  });

  for (const size of [
    { width: 900, height: 700 },
    { width: 1800, height: 900 },
  ]) {
    it(`scales the whole stage into a ${size.width}×${size.height} window and centres it`, async () => {
      run('xdotool', ['windowsize', window, String(size.width), String(size.height)]);
      await until(
        () => {
          const g = geometry(window);
          return g.width === size.width && g.height === size.height;
        },
        { timeout: 60000, what: 'the window manager to resize the window' },
      );
      const expected = expectedBox(reference, size);
      let seen;
      await until(
        () => {
          seen = amberBox(capture(window, `vst3-${size.width}x${size.height}.png`));
          return near(seen, expected, 4);
        },
        {
          timeout: 60000,
          what: () => `the page to fit: expected ${JSON.stringify(expected)}, saw ${JSON.stringify(seen)}`,
        },
      );
    });
  }

  it('leaves nothing running after the host quits', async () => {
    send('quit');
    const { code, signal } = await host.exited;
    assert.equal(code, 0, `the host ended with ${code ?? signal}:\n${host.output}`);
    await until(() => tree.viewProcesses().length === 0, { timeout: 20000, what: 'the view processes to leave' });
  });
});
