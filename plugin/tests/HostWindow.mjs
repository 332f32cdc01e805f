// What the tests of the editors in hosts' windows share: processes they start, and what they see of a
// window: its geometry, the box the page's amber texts span, a region's colour, a press on a point of
// the stage.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { until } from '../../editor/webview/tests/WebViewApp.mjs';

export const STAGE = { width: 1400, height: 781 };

export class Process {
  constructor(command, args, env, { input = 'ignore' } = {}) {
    this.output = '';
    this.process = spawn(command, args, { env, stdio: [input, 'pipe', 'pipe'] });
    for (const stream of [this.process.stdout, this.process.stderr])
      stream.on('data', (chunk) => {
        this.output += chunk.toString();
      });
    this.exited = new Promise((done) => this.process.on('exit', (code, signal) => done({ code, signal })));
  }

  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM');
    return this.exited;
  }
}

// A tool that hangs (a JACK client on a busy machine) is ended after 30 s and counts as failing once, so
// a condition waiting on it asks again instead of hanging the whole test.
export const run = (command, args, env = process.env) =>
  execFileSync(command, args, { env, stdio: ['ignore', 'pipe', 'ignore'], timeout: 30000 }).toString();

// openbox on the test's X server, once it says it manages the screen.
export async function startWindowManager(env) {
  const started = new Process('openbox', ['--sm-disable'], env);
  await until(
    () => {
      try {
        return run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id');
      } catch {
        return false;
      }
    },
    { timeout: 30000, what: 'the window manager' },
  );
  return started;
}

// JACK's dummy driver under the server name `env` gives, once a client can connect.
export async function startJack(env) {
  const started = new Process('jackd', ['--no-realtime', '-d', 'dummy', '-r', '48000', '-p', '256'], env);
  await until(
    () => {
      try {
        run('jack_wait', ['--check'], env);
        return true;
      } catch {
        return false;
      }
    },
    { timeout: 30000, what: 'the JACK server' },
  );
  return started;
}

// The editors' trace log in a test tree's temporary folder as it is now ('' until it exists).
export const traceReader = (tree) => () => {
  const file = join(tree.tmp, 'Corvelle_Mavrisk', 'ui_trace.log');
  return existsSync(file) ? readFileSync(file, 'latin1') : '';
};

// The jalv window: its id and, from the X server, where its client area is on the screen.
export function geometry(id) {
  const shell = run('xdotool', ['getwindowgeometry', '--shell', id]);
  const value = (key) => Number(new RegExp(`${key}=(-?\\d+)`).exec(shell)[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

// The bounding box, in window pixels, of the page's amber texts and lit controls (title, captions,
// lane labels, the selected cells, the footer): they span the stage from its title to its footer, so
// a page that is cut off or misplaced moves or shrinks it. A picture of a large window may be looked at
// one pixel in `every` each way. The pixels are read here, not by ImageMagick's -fx, which takes seconds
// a megapixel and tens of seconds on a busy machine.
export function amberBox(file, { every = 1 } = {}) {
  const sample = every > 1 ? ['-sample', `${100 / every}%`] : [];
  const ppm = execFileSync('convert', [file, ...sample, '-depth', '8', 'ppm:-'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    timeout: 30000,
    maxBuffer: 1 << 28,
  });
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString('latin1'));
  const [width, height] = [Number(header[1]), Number(header[2])];
  let left = width,
    top = height,
    right = -1,
    bottom = -1;
  for (let y = 0, i = header[0].length; y < height; y++) {
    for (let x = 0; x < width; x++, i += 3) {
      const [r, g, b] = [ppm[i] / 255, ppm[i + 1] / 255, ppm[i + 2] / 255];
      if (r > 0.59 && g > 0.31 && g < 0.59 && b < 0.39) {
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
  }
  if (right < 0) return { x: 0, y: 0, width: 0, height: 0 };
  return { x: left * every, y: top * every, width: (right - left + 1) * every, height: (bottom - top + 1) * every };
}

// The mean colour, 0…1 per channel, of a rectangle of a picture.
export function meanColour(file, { x, y, width, height }) {
  const crop = `${width}x${height}+${x}+${y}`;
  const text = run('convert', [
    file,
    '-crop',
    crop,
    '+repage',
    '-format',
    '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]',
    'info:',
  ]);
  const [r, g, b] = text.trim().split(' ').map(Number);
  return { r, g, b };
}

export function capture(id, name, artefacts) {
  mkdirSync(artefacts, { recursive: true });
  const file = join(artefacts, name);
  execFileSync('import', ['-window', id, file]);
  return file;
}

// Presses the mouse on a point of the stage (in stage pixels) in a window the page fills: placed within
// the window itself, since the screen position xdotool reports for a framed window is off by its title bar.
export function press(id, point) {
  const area = geometry(id);
  const s = Math.min(area.width / STAGE.width, area.height / STAGE.height);
  const x = (area.width - STAGE.width * s) / 2 + point.x * s;
  const y = (area.height - STAGE.height * s) / 2 + point.y * s;
  run('xdotool', ['mousemove', '--window', id, String(Math.round(x)), String(Math.round(y)), 'mousedown', '1']);
}

// Where the box lands when the page scales the stage to fit an area and centres it there.
export function expectedBox(reference, area) {
  const s = Math.min(area.width / STAGE.width, area.height / STAGE.height);
  const left = (area.width - STAGE.width * s) / 2;
  const top = (area.height - STAGE.height * s) / 2;
  return {
    x: left + reference.x * s,
    y: top + reference.y * s,
    width: reference.width * s,
    height: reference.height * s,
  };
}

export const near = (a, b, tolerance) => ['x', 'y', 'width', 'height'].every((k) => Math.abs(a[k] - b[k]) <= tolerance);
