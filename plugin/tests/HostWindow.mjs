// What the tests of the editors in hosts' windows share: processes they start, and what they see of a
// window: its geometry, the box the page's amber texts span, a region's colour, a press on a point of
// the stage.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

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

// The jalv window: its id and, from the X server, where its client area is on the screen.
export function geometry(id) {
  const shell = run('xdotool', ['getwindowgeometry', '--shell', id]);
  const value = (key) => Number(new RegExp(`${key}=(-?\\d+)`).exec(shell)[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

// The bounding box, in window pixels, of the page's amber texts and lit controls (title, captions,
// lane labels, the selected cells, the footer): they span the stage from its title to its footer, so
// a page that is cut off or misplaced moves or shrinks it. A picture of a large window is looked at one
// pixel in `every` each way (ImageMagick's -fx takes seconds a megapixel).
export function amberBox(file, { every = 1 } = {}) {
  const sample = every > 1 ? ['-sample', `${100 / every}%`] : [];
  const box = run('convert', [
    file,
    ...sample,
    '-fx',
    '(r>0.59&&g>0.31&&g<0.59&&b<0.39)?1:0',
    '-format',
    '%@',
    'info:',
  ]).trim();
  const [, w, h, x, y] = /(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(box).map(Number);
  return { x: x * every, y: y * every, width: w * every, height: h * every };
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
