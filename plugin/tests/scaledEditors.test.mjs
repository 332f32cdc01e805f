// The editors on a screen at a scale of 2, under a large Xvfb with a window manager: the LV2 editor in
// jalv and the standalone application under GDK_SCALE=2 (as KDE Plasma exports it), and the VST3 editor in
// our host, which gives it an interface scale of 2 the way Ardour does. In each, every window from the
// host's area down to the web view has the area's size, the page covers that area (a picture's corners
// are the page's, not the host's), the page is drawn whole at twice the stage's size, and a press at a
// control's scaled position reaches its parameter.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { TestTree, until } from '../../editor/webview/tests/WebViewApp.mjs';
import {
  Process,
  STAGE,
  amberBox,
  capture as captureTo,
  geometry,
  meanColour,
  press,
  run,
  startJack,
  startWindowManager,
  traceReader,
} from './HostWindow.mjs';

const BUNDLE = process.env.MAVRISK_LV2_BUNDLE;
const URI = process.env.MAVRISK_LV2_URI;
const STANDALONE = process.env.MAVRISK_STANDALONE;
const VST3_HOST = process.env.MAVRISK_VST3_EDITOR_HOST;
const VST3_BUNDLE = process.env.MAVRISK_VST3_BUNDLE;
const ARTEFACTS = resolve(process.env.MAVRISK_ARTEFACTS || join(tmpdir(), 'mavrisk-scaled-artefacts'));
const capture = (id, name) => captureTo(id, name, ARTEFACTS);
const TRIG_1_8 = { x: 754 + 30, y: 278 + 30 }; // the 1/8 lane's TRIG, in stage pixels

// The windows inside `id`, as the X server has them, without the 1 × 1 ones GTK and WebKit keep out of sight.
function windowsInside(id) {
  const tree = execFileSync('xwininfo', ['-tree', '-id', String(id)], {
    stdio: ['ignore', 'pipe', 'ignore'],
  }).toString();
  const children = tree.slice(tree.indexOf('child'));
  return [...children.matchAll(/(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+/g)]
    .map(([, window, width, height]) => ({ window, width: Number(width), height: Number(height) }))
    .filter((w) => w.width > 1 || w.height > 1);
}

function parentOf(id) {
  const tree = execFileSync('xwininfo', ['-tree', '-id', String(id)], {
    stdio: ['ignore', 'pipe', 'ignore'],
  }).toString();
  return /Parent window id: (0x[0-9a-f]+)/.exec(tree)[1];
}

// The largest window of the web-view helper's, by name.
function webViewWindow() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  const found = tree
    .split('\n')
    .filter((l) => l.includes('"MavriskWebView"'))
    .map((l) => ({ id: /(0x[0-9a-f]+)/.exec(l)[1], size: /(\d+)x(\d+)\+/.exec(l) }))
    .filter((w) => w.size && Number(w.size[1]) > 100)
    .sort((a, b) => b.size[1] * b.size[2] - a.size[1] * a.size[2]);
  return found[0]?.id;
}

// Every window from the area down has the area's size, and the web view is among them.
function assertFilled(area, id, what) {
  const inside = windowsInside(id);
  assert.ok(inside.length > 0, `${what}: windows inside the area`);
  for (const w of inside)
    assert.deepEqual([w.width, w.height], [area.width, area.height], `${what}: window ${w.window} inside the area`);
}

// The page's corners are its own dark teal, not a host's grey, a banner's yellow or an empty black.
function assertPageCorners(file, area, what) {
  const side = 8;
  for (const [x, y] of [
    [0, 0],
    [area.width - side, 0],
    [0, area.height - side],
    [area.width - side, area.height - side],
  ]) {
    const c = meanColour(file, { x, y, width: side, height: side });
    const isPage = c.b >= c.r && c.b > 0.05 && c.b < 0.2 && c.r < 0.1;
    assert.ok(isPage, `${what}: the corner at ${x},${y} is ${JSON.stringify(c)}, not the page's`);
  }
}

// The page's amber texts span the stage from its title to its footer, at the area's scale.
async function assertWholePage(id, area, name) {
  const s = Math.min(area.width / STAGE.width, area.height / STAGE.height);
  let box;
  let file;
  await until(
    () => {
      file = capture(id, name);
      box = amberBox(file, { every: Math.max(1, Math.round(s)) });
      return box.x > 30 * s && box.x < 60 * s && box.y < 20 * s && box.y + box.height > 740 * s;
    },
    {
      timeout: 60000,
      interval: 500,
      what: () => `the whole page at ${s.toFixed(2)} times, saw ${JSON.stringify(box)}`,
    },
  );
  return file;
}

// One window manager for every host: between hosts it keeps a client on the X server, which would reset
// itself when its last client left and refuse the next host while it did.
let managerTree;
let manager;
before(async () => {
  managerTree = new TestTree();
  manager = await startWindowManager(managerTree.env);
});
after(async () => {
  await manager?.stop();
  managerTree?.remove();
});

const findWindow = (name) => () => {
  try {
    return run('xdotool', ['search', '--onlyvisible', '--name', name]).trim().split('\n')[0];
  } catch {
    return false;
  }
};

// A press on the 1/8 lane's TRIG at its place on the scaled page reaches the parameter, and so does the
// release.
async function pressReachesTheParameter(window, trace) {
  press(window, TRIG_1_8);
  await until(() => trace().includes('[UI->DSP] path=/Mavrisk/1-8/Trig realValue=1.0000'), {
    what: 'the press in the trace',
  });
  run('xdotool', ['mouseup', '1']);
  await until(() => trace().includes('[UI->DSP] path=/Mavrisk/1-8/Trig realValue=0.0000'), {
    what: 'the release in the trace',
  });
}

describe('the LV2 editor in jalv under GDK_SCALE=2', () => {
  let tree;
  let env;
  let jack;
  let jalv;
  let window;
  let trace;

  before(async () => {
    tree = new TestTree();
    trace = traceReader(tree);
    const lv2 = join(tree.root, 'lv2');
    mkdirSync(lv2);
    symlinkSync(BUNDLE, join(lv2, 'Mavrisk.lv2'));
    env = {
      ...tree.env,
      GDK_SCALE: '2',
      LV2_PATH: lv2,
      JACK_NO_AUDIO_RESERVATION: '1',
      JACK_DEFAULT_SERVER: `mavrisk-scaled-${process.pid}`,
    };
    jack = await startJack(env);
    jalv = new Process('stdbuf', ['-oL', '-eL', 'jalv.gtk3', '--no-menu', URI], env);
    window = await until(findWindow('^Mavrisk'), {
      timeout: 60000,
      what: () => `the jalv window; jalv said:\n${jalv.output}`,
    });
    await until(() => trace().includes('[UI READY]'), {
      timeout: 60000,
      what: () => `the page; jalv said:\n${jalv.output}`,
    });
  });

  after(async () => {
    await jalv?.stop();
    await jack?.stop();
    tree?.remove();
  });

  it('opens its area at twice the stage, and fills it down to the web view', async () => {
    const area = geometry(window);
    // jalv scales what the editor asks for; its own rounding may take a pixel.
    assert.ok(
      Math.abs(area.width - 2 * STAGE.width) <= 2 && Math.abs(area.height - 2 * STAGE.height) <= 2,
      JSON.stringify(area),
    );
    await until(
      () => {
        try {
          assertFilled(area, window, 'jalv');
          return true;
        } catch {
          return false;
        }
      },
      {
        timeout: 30000,
        what: () => `every window at ${area.width}×${area.height}: ${JSON.stringify(windowsInside(window))}`,
      },
    );
    assertPageCorners(await assertWholePage(window, area, 'jalv-scaled.png'), area, 'jalv');
  });

  it('takes a press at the scaled position of a control', () => pressReachesTheParameter(window, trace));
});

describe('the standalone application under GDK_SCALE=2', () => {
  let tree;
  let app;
  let view;
  let trace;

  before(async () => {
    tree = new TestTree();
    trace = traceReader(tree);
    const env = { ...tree.env, GDK_SCALE: '2' };
    app = spawn(STANDALONE, [], { env, stdio: 'ignore' });
    await until(() => trace().includes('[UI READY]'), { timeout: 60000, what: 'the page' });
    view = await until(webViewWindow, { timeout: 30000, what: 'the web view' });
  });

  after(async () => {
    if (app && app.exitCode === null) {
      app.kill('SIGTERM');
      await new Promise((done) => app.on('exit', done));
    }
    await until(() => tree.viewProcesses().length === 0, { what: 'the view processes to leave' });
    tree.remove();
  });

  it("opens the editor at the desktop's scale, its whole area the page's", async () => {
    const editorArea = parentOf(view); // the window JUCE keeps for the web view, the editor's size
    // JUCE's window settles its size in a few steps after the page is ready.
    let area;
    await until(
      () => {
        area = geometry(editorArea);
        return area.width === 2 * STAGE.width && area.height === 2 * STAGE.height;
      },
      {
        timeout: 30000,
        what: () => `the editor at ${2 * STAGE.width}×${2 * STAGE.height}; it is ${area.width}×${area.height}`,
      },
    );
    assertFilled(area, editorArea, 'standalone');
    // The page is not under the banner ("Audio input is muted…"): its top corners are the page's.
    assertPageCorners(await assertWholePage(editorArea, area, 'standalone-scaled.png'), area, 'standalone');
  });

  it('takes a press at the scaled position of a control', () => pressReachesTheParameter(view, trace));
});

describe('the VST3 editor given an interface scale of 2 by its host', () => {
  let tree;
  let host;
  let window;
  let trace;

  before(async () => {
    tree = new TestTree();
    trace = traceReader(tree);
    host = new Process('stdbuf', ['-oL', '-eL', VST3_HOST, VST3_BUNDLE, '--scale', '2'], tree.env, { input: 'pipe' });
    window = await until(findWindow('^Mavrisk VST3$'), {
      timeout: 60000,
      what: () => `the host window; it said:\n${host.output}`,
    });
    await until(() => trace().includes('[UI READY]'), {
      timeout: 60000,
      what: () => `the page; the host said:\n${host.output}`,
    });
  });

  after(async () => {
    await host?.stop();
    await until(() => tree.viewProcesses().length === 0, { what: 'the view processes to leave' });
    tree?.remove();
  });

  it('asks for twice the stage, and fills it down to the web view', async () => {
    const area = geometry(window);
    assert.deepEqual([area.width, area.height], [2 * STAGE.width, 2 * STAGE.height]);
    assertFilled(area, window, 'VST3');
    assertPageCorners(await assertWholePage(window, area, 'vst3-scaled.png'), area, 'VST3');
  });

  it('takes a press at the scaled position of a control', () => pressReachesTheParameter(window, trace));

  it('follows a new scale from the host: half the size, the page whole in it', async () => {
    host.process.stdin.write('scale 1\n');
    const area = await until(
      () => {
        const g = geometry(window);
        return g.width === STAGE.width && g.height === STAGE.height ? g : false;
      },
      { timeout: 30000, what: () => `the window at the stage's size, it is ${JSON.stringify(geometry(window))}` },
    );
    await until(
      () => {
        try {
          assertFilled(area, window, 'VST3 at scale 1');
          return true;
        } catch {
          return false;
        }
      },
      { timeout: 30000, what: () => `every window at the stage's size: ${JSON.stringify(windowsInside(window))}` },
    );
    assertPageCorners(await assertWholePage(window, area, 'vst3-rescaled.png'), area, 'VST3 at scale 1');
  });
});
