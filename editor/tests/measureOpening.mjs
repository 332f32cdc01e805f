// Measures what a musician sees while the editor opens, as the opening tests do but over several cold
// openings each: the LV2 editor in jalv.gtk3, the standalone application, and, when given, the engine's
// own floor (a bare GTK + WebKitGTK program showing the same page). For each: window up → page complete,
// median and range, and the distinct pictures on the way. Run under a virtual X server of its own:
//
//   MAVRISK_FRAME_GRABBER=build/editor/tests/mavrisk_frame_grabber MAVRISK_LV2_BUNDLE=build/lv2/Mavrisk.lv2 \
//   MAVRISK_STANDALONE=build/plugin/Mavrisk_artefacts/Release/Standalone/Mavrisk \
//   [MAVRISK_FLOOR=path/to/floor MAVRISK_PAGE_BUNDLE=build/page/Mavrisk.html] \
//     xvfb-run -a -s "-screen 0 1920x1200x24" node editor/tests/measureOpening.mjs 5
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { TestTree, until } from '../webview/tests/WebViewApp.mjs';
import { FrameGrabber, analyseOpening, clientArea, largestWindowArea } from './Opening.mjs';

const rounds = Number(process.argv[2] || 5);
const { MAVRISK_LV2_BUNDLE, MAVRISK_STANDALONE, MAVRISK_FLOOR, MAVRISK_PAGE_BUNDLE } = process.env;
const URI = 'https://corvelle.audio/plugins/mavrisk';
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function start(command, args, env) {
  const child = spawn(command, args, { env, stdio: 'ignore' });
  child.exited = new Promise((done) => child.on('exit', done));
  return child;
}

async function stop(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  await child.exited;
}

const windowNamed = (name) => () => {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', name]).toString().trim().split('\n')[0];
  } catch {
    return false;
  }
};

// One opening: starts the program, waits for its page and the settled frames after it, and reads them.
async function opening(name, tree, launch, areaOf, ready) {
  const grabber = new FrameGrabber(join(tree.root, `frames-${name}`), tree.env);
  await until(() => grabber.lastGrabMs() >= 0, { what: 'the first grab' });
  const program = launch();
  try {
    const area = await until(areaOf, { timeout: 60000, what: `${name}'s window` });
    await until(ready, { timeout: 60000, what: `${name}'s page` });
    await grabber.stopAfter(5000, until);
    return analyseOpening(grabber.folder, area);
  } finally {
    await grabber.stop().catch(() => {});
    await stop(program);
    await until(() => tree.viewProcesses().length === 0, { timeout: 30000, what: 'the view processes to leave' });
  }
}

function report(name, results) {
  const times = results.map((r) => r.completeMs);
  const pictures = results.map((r) => r.pictures.length);
  const light = results.reduce((n, r) => n + r.light.length, 0);
  console.log(
    `${name}: window up → page complete median ${median(times)} ms (${Math.min(...times)}–${Math.max(...times)}); ` +
      `pictures on the way ${Math.min(...pictures)}–${Math.max(...pictures)} (${results.map((r) => r.pictures.join('→')).join(', ')}); light grabs ${light}`,
  );
}

const tree = new TestTree();
const lv2 = join(tree.root, 'lv2');
mkdirSync(lv2);
symlinkSync(MAVRISK_LV2_BUNDLE, join(lv2, 'Mavrisk.lv2'));
const env = {
  ...tree.env,
  LV2_PATH: lv2,
  JACK_NO_AUDIO_RESERVATION: '1',
  JACK_DEFAULT_SERVER: `measure-${process.pid}`,
};
const windowManager = start('openbox', ['--sm-disable'], env);
const jack = start('jackd', ['--no-realtime', '-d', 'dummy', '-r', '48000', '-p', '256'], env);
await until(
  () => {
    try {
      execFileSync('jack_lsp', [], { env, stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  },
  { timeout: 30000, what: 'JACK' },
);
const trace = () => {
  const file = join(tree.tmp, 'Corvelle_Mavrisk', 'ui_trace.log');
  return existsSync(file) ? readFileSync(file, 'latin1') : '';
};
const readyCount = () => (trace().match(/\[UI READY\]/g) || []).length;

try {
  const results = { jalv: [], standalone: [], floor: [] };
  for (let round = 0; round < rounds; round++) {
    let syncs = readyCount();
    let window;
    results.jalv.push(
      await opening(
        'jalv',
        tree,
        () => start('jalv.gtk3', ['--no-menu', URI], env),
        () => (window = windowNamed('^Mavrisk')()) && clientArea(window),
        () => readyCount() > syncs,
      ),
    );
    syncs = readyCount();
    results.standalone.push(
      await opening(
        'standalone',
        tree,
        () => start(MAVRISK_STANDALONE, [], env),
        () => largestWindowArea('MavriskWebView'),
        () => readyCount() > syncs,
      ),
    );
    if (MAVRISK_FLOOR && MAVRISK_PAGE_BUNDLE)
      results.floor.push(
        await opening(
          'floor',
          tree,
          () => start(MAVRISK_FLOOR, [MAVRISK_PAGE_BUNDLE], env),
          () => (window = windowNamed('^floor$')()) && clientArea(window),
          () => true,
        ),
      );
  }
  for (const [name, list] of Object.entries(results)) if (list.length > 0) report(name, list);
} finally {
  await stop(jack);
  await stop(windowManager);
  tree.remove();
}
