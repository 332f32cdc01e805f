// The LV2 plug-in and its editor in jalv, a third-party host from Debian, under Xvfb with a window
// manager and JACK's dummy driver: the page is drawn whole at the host's size and after the window
// manager resizes the window smaller and larger, the factory presets are listed and one that jalv loads
// reaches the page and shows there, a click on the page reaches the plug-in's control in jalv (heard in
// what jalv plays) and a control set on jalv's command line shows on the page, the JACK transport's tempo
// reaches the page through the plug-in's time port, and nothing is left running after jalv quits.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, existsSync, realpathSync, statSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { TestTree, mappedFiles, until } from '../../editor/webview/tests/WebViewApp.mjs';
import { FrameGrabber, analyseOpening, clientArea, describeOpening } from '../../editor/tests/Opening.mjs';
import {
  Process,
  STAGE,
  amberBox,
  capture as captureTo,
  expectedBox,
  geometry,
  meanColour,
  near,
  press,
  run,
  startJack,
  startWindowManager,
  traceReader,
} from './HostWindow.mjs';

const BUNDLE = process.env.MAVRISK_LV2_BUNDLE;
const PRESETS = process.env.MAVRISK_LV2_PRESETS;
const URI = process.env.MAVRISK_LV2_URI;
const ARTEFACTS = resolve(process.env.MAVRISK_ARTEFACTS || join(tmpdir(), 'mavrisk-jalv-artefacts'));
const capture = (id, name) => captureTo(id, name, ARTEFACTS);

// The samples of a 16-bit PCM WAV file (jack_rec's), first channel.
function wavSamples(file) {
  const bytes = readFileSync(file);
  let channels = 1;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = Math.min(bytes.readUInt32LE(at + 4), bytes.length - at - 8);
    if (id === 'fmt ') channels = bytes.readUInt16LE(at + 10);
    if (id === 'data') {
      const samples = [];
      for (let i = at + 8; i + 2 <= at + 8 + size; i += 2 * channels) samples.push(bytes.readInt16LE(i));
      return samples;
    }
    at += 8 + size + (size % 2);
  }
  throw new Error(`${file} has no data`);
}

describe('the LV2 editor in jalv', () => {
  let tree;
  let env;
  let windowManager;
  let jack;
  let jalv;
  let window;
  let reference;
  let grabber;
  const frames = join(ARTEFACTS, 'opening');
  const trace = () => traceReader(tree)();

  before(async () => {
    // jalv sees the bundle and presets just built, whatever the user has installed.
    tree = new TestTree();
    const lv2 = join(tree.root, 'lv2');
    mkdirSync(lv2);
    symlinkSync(BUNDLE, join(lv2, 'Mavrisk.lv2'));
    symlinkSync(PRESETS, join(lv2, 'Mavrisk.preset.lv2'));
    env = {
      ...tree.env,
      LV2_PATH: lv2,
      JACK_NO_AUDIO_RESERVATION: '1',
      JACK_DEFAULT_SERVER: `mavrisk-${process.pid}`,
    };

    windowManager = await startWindowManager(env);
    jack = await startJack(env);

    // What the screen shows from before jalv starts (see "opens in one step").
    grabber = new FrameGrabber(frames, env);
    await until(() => grabber.lastGrabMs() >= 0, { what: 'the first grab' });
    // Line-buffered, so that what jalv prints arrives as it happens.
    jalv = new Process(
      'stdbuf',
      ['-oL', '-eL', 'jalv.gtk3', '--no-menu', '--preset', `${URI}/presets/pad-wash`, URI],
      env,
    );
    window = await until(
      () => {
        try {
          return run('xdotool', ['search', '--onlyvisible', '--name', '^Mavrisk']).trim().split('\n')[0];
        } catch {
          return false;
        }
      },
      { timeout: 60000, what: 'the jalv window' },
    );
    await until(() => trace().includes('[UI READY] full state sync sent (35 params + BPM)'), {
      timeout: 60000,
      what: () => `the page to be ready; jalv said:\n${jalv.output}`,
    });
  });

  after(async () => {
    await grabber?.stop();
    await jalv?.stop();
    await jack?.stop();
    await windowManager?.stop();
    tree?.remove();
  });

  it('runs the plug-in just built', () => {
    const built = realpathSync(BUNDLE);
    const loaded = mappedFiles(jalv.process.pid, '.so').filter((file) => file.includes('Mavrisk'));
    assert.ok(loaded.length > 0, 'jalv maps a Mavrisk binary');
    for (const file of loaded) assert.ok(file.startsWith(built + '/'), `${file} is not from ${built}`);
  });

  it('lists every factory preset by name, as jalv builds its preset menu', async () => {
    // jalv's console asks for its presets the way its window builds the Presets menu: each line is
    // the preset's address and its name.
    const listings = readdirSync(PRESETS)
      .filter((f) => f !== 'manifest.ttl')
      .map((f) => {
        const text = readFileSync(join(PRESETS, f), 'utf8');
        return `<${/<([^>]+)>\s+a pset:Preset/.exec(text)[1]}> (${/rdfs:label "([^"]+)"/.exec(text)[1]})`;
      });
    assert.ok(listings.length >= 12, listings.join('\n'));
    const jalvConsole = new Process('stdbuf', ['-oL', '-eL', 'jalv', '-n', 'presets', URI], env, { input: 'pipe' });
    try {
      await until(() => jalvConsole.output.includes('Update rate'), {
        timeout: 60000,
        what: () => `jalv to start; it said:\n${jalvConsole.output}`,
      });
      jalvConsole.process.stdin.write('presets\n');
      // Each listing a line of its own (after the prompt, if any): a name that is only part of a
      // longer one does not count.
      const listed = () =>
        new Set(jalvConsole.output.split('\n').map((line) => line.trim().replace(/^(> )?(\S+) \(/, '<$2> (')));
      await until(() => listings.every((listing) => listed().has(listing)), {
        timeout: 60000,
        what: () => `every preset listed; jalv said:\n${jalvConsole.output}`,
      });
    } finally {
      await jalvConsole.stop();
    }
  });

  it('loads the factory preset jalv was given into the page', () => {
    const sync = trace().split('[UI READY]')[0];
    assert.match(sync, /\[DSP->UI\] path=\/Mavrisk\/Global\/Mix value=0\.6000/);
    assert.match(sync, /\[DSP->UI\] path=\/Mavrisk\/Global\/Fade value=0\.8000/);
    assert.match(sync, /\[DSP->UI\] path=\/Mavrisk\/Pad\/X value=0\.3000/);
    assert.match(sync, /\[DSP->UI\] path=\/Mavrisk\/Pad\/Hold value=1\.0000/);
  });

  it('shows the whole stage at the size jalv opens it', async () => {
    const area = geometry(window);
    assert.deepEqual([area.width, area.height], [STAGE.width, STAGE.height]);
    // The title at the top left, the footer at the bottom: the whole stage, at scale 1; and the same in
    // two pictures a while apart, so that it is the finished page (its fonts and pictures in), not one
    // still loading.
    let previous;
    reference = await until(
      () => {
        const box = amberBox(capture(window, 'jalv-default.png'));
        const whole = box.x > 30 && box.x < 60 && box.y < 20 && box.y + box.height > 740 && box.y + box.height <= 781;
        const settled = whole && JSON.stringify(box) === JSON.stringify(previous);
        previous = box;
        return settled ? box : false;
      },
      { timeout: 60000, interval: 500, what: 'the finished stage on screen' },
    );
  });

  // From the window's appearance to the complete page, a musician sees the stage colour and then the page
  // whole, never a light flash, a half-drawn page or a font that changes.
  it('opens in one step: the stage colour, then the whole page', async () => {
    await grabber.stopAfter(2500, until); // grabs of the settled page, for its moving parts
    const result = analyseOpening(frames, clientArea(window));
    console.log(`jalv.gtk3: window up → page complete ${result.completeMs} ms (${result.pictures.join(' → ')})`);
    assert.equal(result.light.length, 0, describeOpening(result));
    assert.equal(result.others.length, 0, describeOpening(result));
    assert.ok(['page', 'stage,page'].includes(result.pictures.join()), describeOpening(result));
  });

  it('shows the preset on the page once it has drawn its values', async () => {
    // Pad Wash holds the pad: the HOLD button is lit amber (off, it is dark teal).
    const hold = { x: 850, y: 573, width: 56, height: 50 };
    let seen;
    await until(
      () => {
        seen = meanColour(capture(window, 'jalv-preset.png'), hold);
        return seen.r > 2 * seen.b;
      },
      { timeout: 60000, what: () => `the HOLD button lit: its mean colour is ${JSON.stringify(seen)}` },
    );
  });

  for (const size of [
    { width: 900, height: 700 },
    { width: 1800, height: 900 },
    { width: 1000, height: 600 },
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
          seen = amberBox(capture(window, `jalv-${size.width}x${size.height}.png`));
          return near(seen, expected, 4);
        },
        {
          timeout: 60000,
          what: () => `the page to fit: expected ${JSON.stringify(expected)}, saw ${JSON.stringify(seen)}`,
        },
      );
    });
  }

  it('sends a click on a TRIG button to the host', async () => {
    press(window, { x: 754 + 30, y: 278 + 30 });
    await until(() => trace().includes('[UI->DSP] path=/Mavrisk/1-8/Trig realValue=1.0000'), {
      what: 'the press in the trace',
    });
    run('xdotool', ['mouseup', '1']);
    await until(() => trace().includes('[UI->DSP] path=/Mavrisk/1-8/Trig realValue=0.0000'), {
      what: 'the release in the trace',
    });
  });

  // The transport jalv reports to the plug-in's time port: its tempo is the one the engine follows, and
  // the one the page shows.
  it("shows the JACK transport's tempo on the page", async () => {
    const transport = new Process('jack_transport', [], env, { input: 'pipe' });
    try {
      transport.process.stdin.write('master\ntempo 133\nplay\n');
      await until(() => trace().includes('[DSP->UI] path=/Mavrisk/Global/BPM value=133.0000'), {
        timeout: 30000,
        what: () => `the host tempo on the page; jack_transport said:\n${transport.output}`,
      });
      transport.process.stdin.write('stop\nrelease\n');
    } finally {
      await transport.stop();
    }
  });

  it('leaves nothing running after jalv quits', async () => {
    const { signal, code } = await jalv.stop();
    assert.ok(code === 0 || signal === 'SIGTERM', `jalv ended with ${code ?? signal}`);
    await until(() => tree.viewProcesses().length === 0, { timeout: 20000, what: 'the view processes to leave' });
  });

  // The page's gesture changes jalv's own control: heard in what jalv plays. A metronome runs through a
  // fresh jalv with Stop Mode set on jalv's command line to CUT (which the page shows); STOP held on the
  // page cuts the output to silence for as long as it is held, and the clicks come back after.
  it("changes jalv's control from the page, audibly, and shows a control set in jalv", async () => {
    const syncs = trace().split('[UI READY]').length - 1;
    const stopper = new Process(
      'stdbuf',
      ['-oL', '-eL', 'jalv.gtk3', '--no-menu', '-c', 'global_stop_mode=0', '--jack-name', 'MavriskStop', URI],
      env,
    );
    const metronome = new Process('jack_metro', ['-b', '240', '-n', 'metro'], env);
    let recorder;
    try {
      const stopperWindow = await until(
        () => {
          try {
            return run('xdotool', ['search', '--onlyvisible', '--name', '^Mavrisk']).trim().split('\n')[0];
          } catch {
            return false;
          }
        },
        { timeout: 60000, what: 'the second jalv window' },
      );
      await until(() => trace().split('[UI READY]').length - 1 > syncs, {
        timeout: 60000,
        what: () => `the second page to be ready; jalv said:\n${stopper.output}`,
      });
      const sync = trace().split('[UI READY]')[syncs];
      assert.match(sync, /\[DSP->UI\] path=\/Mavrisk\/Global\/Stop_Mode value=0\.0000/);
      // The page on screen, where a press can reach it.
      await until(
        () => {
          const box = amberBox(capture(stopperWindow, 'jalv-stop-mode-cut.png'));
          return box.y < 20 && box.y + box.height > 740;
        },
        { timeout: 60000, what: 'the second stage on screen' },
      );

      await until(
        () => {
          try {
            return run('jack_lsp', [], env).includes('metro:240_bpm');
          } catch {
            return false; // ended after 30 s: ask again
          }
        },
        { timeout: 120000, what: 'the metronome' },
      );
      for (const input of ['MavriskStop:in_l', 'MavriskStop:in_r']) run('jack_connect', ['metro:240_bpm', input], env);
      const recording = join(tree.tmp, 'jalv-output.wav');
      recorder = new Process('jack_rec', ['-f', recording, '-d', '8', 'MavriskStop:out_l'], env);
      const recorded = () => (existsSync(recording) ? statSync(recording).size / 2 / 48000 : 0); // seconds
      await until(() => recorded() > 2, { timeout: 30000, what: 'two seconds of clicks' });
      press(stopperWindow, { x: 1188 + 20, y: 96 + 20 });
      await until(() => trace().includes('[UI->DSP] path=/Mavrisk/Global/Stop realValue=1.0000'), {
        what: 'STOP held',
      });
      const held = recorded();
      await until(() => recorded() > held + 2.5, { timeout: 30000, what: 'STOP held for two and a half seconds' });
      run('xdotool', ['mouseup', '1']);
      await recorder.exited;

      const samples = wavSamples(recording);
      let longest = 0;
      let run0 = 0;
      for (const v of samples) {
        run0 = v === 0 ? run0 + 1 : 0;
        longest = Math.max(longest, run0);
      }
      const clicks = samples.filter((v) => v !== 0).length;
      assert.ok(clicks > 48000 * 0.1, `the metronome is heard (${clicks} samples)`);
      // Between clicks the metronome is silent for under a quarter of a second; held, STOP cut seconds.
      assert.ok(longest > 48000 * 1.5, `silence of ${(longest / 48000).toFixed(2)} s while STOP was held`);
      const last = samples.length - 1 - [...samples].reverse().findIndex((v) => v !== 0);
      assert.ok(last > samples.length - 48000 * 0.5, 'the clicks come back after STOP is let go');
    } finally {
      await recorder?.stop();
      await metronome.stop();
      await stopper.stop();
    }
    await until(() => tree.viewProcesses().length === 0, { timeout: 20000, what: 'the view processes to leave' });
  });
});
