// Measures what a musician sees while the editor opens, as the opening tests do but over several
// openings each: a second editor in the editor test host while the helper runs (when given), then cold
// starts of the LV2 editor in jalv.gtk3, of the standalone application and, when given, of the web
// engine's floor (a bare GTK + WebKitGTK program showing the same page, as it is and with its window and
// view painted in the stage colour). For each: window up → page complete and program start → page
// complete (medians and ranges; the floor loads WebKit before it shows its window, a plug-in's helper only
// once the host shows the editor's), and the distinct pictures on the way. Run under a virtual X server of
// its own:
//
//   MAVRISK_FRAME_GRABBER=build/editor/tests/mavrisk_frame_grabber MAVRISK_LV2_BUNDLE=build/lv2/Mavrisk.lv2 \
//   MAVRISK_STANDALONE=build/plugin/Mavrisk_artefacts/Release/Standalone/Mavrisk \
//   [MAVRISK_EDITOR_TEST_HOST=build/editor/tests/mavrisk_editor_test_host] \
//   [MAVRISK_FLOOR=path/to/floor MAVRISK_PAGE_BUNDLE=build/page/Mavrisk.html] \
//     xvfb-run -a -s "-screen 0 1920x1700x24" node editor/tests/measureOpening.mjs 5
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { TestTree, WebViewApp, until } from '../webview/tests/WebViewApp.mjs';
import { FrameGrabber, analyseOpening, clientArea, largestWindowArea } from './Opening.mjs';

const rounds = Number(process.argv[2] || 5);
const { MAVRISK_LV2_BUNDLE, MAVRISK_STANDALONE, MAVRISK_EDITOR_TEST_HOST, MAVRISK_FLOOR, MAVRISK_PAGE_BUNDLE } =
  process.env;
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
  const startedMs = grabber.lastGrabMs();
  const program = launch();
  try {
    await until(areaOf, { timeout: 60000, what: `${name}'s window` });
    await until(ready, { timeout: 60000, what: `${name}'s page` });
    await grabber.stopAfter(5000, until);
    // Where the window is once the window manager has placed it (the standalone restores its last place).
    const result = analyseOpening(grabber.folder, await until(areaOf, { what: `${name}'s window` }));
    return { ...result, fromStartMs: result.appearedMs + result.completeMs - startedMs };
  } finally {
    await grabber.stop().catch(() => {});
    await stop(program);
    await until(() => tree.viewProcesses().length === 0, { timeout: 30000, what: 'the view processes to leave' });
  }
}

const spread = (values) => `median ${median(values)} ms (${Math.min(...values)}–${Math.max(...values)})`;

function report(name, results) {
  const pictures = results.map((r) => r.pictures.length);
  const light = results.reduce((n, r) => n + r.light.length, 0);
  const fromStart =
    results[0].fromStartMs === undefined ? '' : `, start → complete ${spread(results.map((r) => r.fromStartMs))}`;
  console.log(
    `${name}: window up → page complete ${spread(results.map((r) => r.completeMs))}${fromStart}; ` +
      `pictures on the way ${Math.min(...pictures)}–${Math.max(...pictures)} (${results.map((r) => r.pictures.join('→')).join(', ')}); light grabs ${light}`,
  );
}

const tree = new TestTree();
const trace = () => {
  const file = join(tree.tmp, 'Corvelle_Mavrisk', 'ui_trace.log');
  return existsSync(file) ? readFileSync(file, 'latin1') : '';
};
const readyCount = () => (trace().match(/\[UI READY\]/g) || []).length;

// A second editor beside a first, in the editor test host as editor_under_x runs it (no window manager,
// the second window 800 pixels down).
async function secondEditors() {
  const results = [];
  const host = new WebViewApp(MAVRISK_EDITOR_TEST_HOST, tree);
  try {
    await host.waitFor(/^OPENED 0$/);
    await until(() => readyCount() === 1, { timeout: 60000, what: 'the first page' });
    for (let round = 0; round < rounds; round++) {
      const syncs = readyCount();
      const grabber = new FrameGrabber(join(tree.root, 'frames-second'), tree.env);
      await until(() => grabber.lastGrabMs() >= 0, { what: 'the first grab' });
      host.send('1:open');
      await until(() => readyCount() > syncs, { timeout: 60000, what: 'the second page' });
      await grabber.stopAfter(3000, until);
      results.push(analyseOpening(grabber.folder, { x: 0, y: 800, width: 1400, height: 781 }));
      host.send('1:close');
      await host.waitFor(/^CLOSED 1$/);
    }
  } finally {
    await host.quit();
  }
  return results;
}
const seconds = MAVRISK_EDITOR_TEST_HOST ? await secondEditors() : [];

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
try {
  if (seconds.length > 0) report('second editor (editor test host)', seconds);
  const results = { jalv: [], standalone: [], floor: [], 'floor in the stage colour': [] };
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
      for (const [name, background] of [
        ['floor', undefined],
        ['floor in the stage colour', '#08161c'],
      ])
        results[name].push(
          await opening(
            name.replaceAll(' ', '-'),
            tree,
            () => start(MAVRISK_FLOOR, [MAVRISK_PAGE_BUNDLE], background ? { ...env, FLOOR_BG: background } : env),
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
