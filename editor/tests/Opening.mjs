// What a musician sees while an editor opens: the screen grabbed every 100 ms (mavrisk_frame_grabber)
// from before the host starts, and each grab of the editor's area classed as the stage colour, the
// complete page, a light picture or something else. An opening passes when, from the window's appearance
// on, it shows nothing but the stage colour and then the complete page.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

export const GRABBER = process.env.MAVRISK_FRAME_GRABBER;
const STAGE = [0x08, 0x16, 0x1c];

// A window's client area on the screen, as the X server has it.
export function clientArea(id) {
  const info = execFileSync('xwininfo', ['-id', String(id)], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  const value = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    x: value('Absolute upper-left X'),
    y: value('Absolute upper-left Y'),
    width: value('Width'),
    height: value('Height'),
  };
}

// The area of the largest window of that name (the web view's is named after its helper, "MavriskWebView"),
// or nothing while there is none larger than 100 × 100 (or it went between the two looks).
export function largestWindowArea(name) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  const windows = tree
    .split('\n')
    .filter((l) => l.includes(`"${name}"`))
    .map((l) => ({ id: /(0x[0-9a-f]+)/.exec(l)[1], size: /(\d+)x(\d+)\+/.exec(l) }))
    .filter((w) => w.size)
    .sort((a, b) => b.size[1] * b.size[2] - a.size[1] * a.size[2]);
  if (windows.length === 0) return undefined;
  let area;
  try {
    area = clientArea(windows[0].id);
  } catch {
    return undefined;
  }
  return area.width > 100 && area.height > 100 ? area : undefined;
}

export class FrameGrabber {
  constructor(folder, env = process.env) {
    this.folder = folder;
    rmSync(folder, { recursive: true, force: true });
    this.process = spawn(GRABBER, [folder, '100'], { env, stdio: 'inherit' });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
  }

  // The milliseconds since the grabber started of its latest grab, or -1 before the first.
  lastGrabMs() {
    const index = join(this.folder, 'index.csv');
    if (!existsSync(index)) return -1;
    const lines = readFileSync(index, 'utf8').trim().split('\n');
    return lines.length > 1 ? Number(lines[lines.length - 1].split(',')[0]) : -1;
  }

  // Grabs on until it has `ms` more of them (of the settled page, for instance), then stops.
  async stopAfter(ms, until) {
    const from = this.lastGrabMs();
    await until(() => this.lastGrabMs() > from + ms, { what: `${ms} ms more of grabs` });
    this.process.kill('SIGTERM');
    await this.exited;
  }

  async stop() {
    this.process.kill('SIGTERM');
    await this.exited;
  }
}

function readPicture(file) {
  const bytes = readFileSync(file);
  // "P6\nW H\n255\n" then RGB
  const header = bytes.toString('latin1', 0, 32).split('\n');
  const [width, height] = header[1].split(' ').map(Number);
  const offset = header[0].length + header[1].length + header[2].length + 3;
  return { width, height, pixels: bytes.subarray(offset) };
}

// `area` in screen pixels; the grabs hold every other pixel of every other row.
function pixelsOf(picture, area) {
  const x0 = Math.floor(area.x / 2);
  const y0 = Math.floor(area.y / 2);
  const w = Math.floor(area.width / 2);
  const h = Math.floor(area.height / 2);
  const out = new Uint8Array(w * h * 3);
  for (let y = 0; y < h; y++) {
    const from = ((y0 + y) * picture.width + x0) * 3;
    out.set(picture.pixels.subarray(from, from + w * 3), y * w * 3);
  }
  return out;
}

const near = (a, i, b, j, tolerance) =>
  Math.abs(a[i] - b[j]) <= tolerance &&
  Math.abs(a[i + 1] - b[j + 1]) <= tolerance &&
  Math.abs(a[i + 2] - b[j + 2]) <= tolerance;

// Reads a grabbing of `area` and says what each grab showed once the window was up:
// { grabs: [{ ms, kind }], appearedMs, completeMs, light, others, pictures }, kind being 'stage', 'page',
// 'light' or 'other'. The last grab is taken as the complete page; pixels that moved during the last
// `settleMs` (the page's own animations: the scope, the meters) are left out of the comparisons with it.
export function analyseOpening(folder, area, { settleMs = 2000, tolerance = 24 } = {}) {
  const index = readFileSync(join(folder, 'index.csv'), 'utf8')
    .trim()
    .split('\n')
    .slice(1)
    .map((line) => {
      const [ms, file] = line.split(',');
      return { ms: Number(ms), file };
    });
  const cache = new Map();
  const area_ = (file) => {
    if (!cache.has(file)) cache.set(file, pixelsOf(readPicture(join(folder, file)), area));
    return cache.get(file);
  };
  const first = area_(index[0].file);
  const last = index[index.length - 1];
  const final = area_(last.file);
  const count = final.length / 3;

  // The page's moving parts: pixels that differ from the final grab in any grab of the last settleMs.
  const moving = new Uint8Array(count);
  for (const grab of index.filter((g) => g.ms >= last.ms - settleMs)) {
    const pixels = area_(grab.file);
    for (let p = 0; p < count; p++) if (!near(pixels, p * 3, final, p * 3, tolerance)) moving[p] = 1;
  }
  const still = count - moving.reduce((a, b) => a + b, 0);

  const classify = (pixels) => {
    let brightness = 0;
    let stage = 0;
    let page = 0;
    for (let p = 0; p < count; p++) {
      const i = p * 3;
      brightness += (0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2]) / 255;
      if (near(pixels, i, STAGE, 0, tolerance)) stage++;
      if (!moving[p] && near(pixels, i, final, i, tolerance)) page++;
    }
    if (brightness / count > 0.5) return 'light';
    if (page >= 0.98 * still) return 'page';
    if (stage >= 0.98 * count) return 'stage';
    return 'other';
  };

  const grabs = [];
  let appearedMs;
  for (const grab of index) {
    const pixels = area_(grab.file);
    if (appearedMs === undefined) {
      let changed = 0;
      for (let p = 0; p < count; p++) if (!near(pixels, p * 3, first, p * 3, 0)) changed++;
      if (changed < 0.5 * count) continue; // the window is not up yet
      appearedMs = grab.ms;
    }
    grabs.push({ ms: grab.ms, file: grab.file, kind: classify(pixels) });
  }
  const completeAt = grabs.find((g) => g.kind === 'page');
  const pictures = grabs.filter((g, i) => i === 0 || g.kind !== grabs[i - 1].kind).map((g) => g.kind);
  return {
    grabs,
    appearedMs,
    completeMs: completeAt ? completeAt.ms - appearedMs : undefined,
    pictures,
    light: grabs.filter((g) => g.kind === 'light'),
    others: grabs.filter((g) => g.kind === 'other'),
  };
}

// What was seen, run by run: "606–1101 ms stage, 1201–1603 ms light, …".
export function describeOpening(result) {
  const runs = [];
  for (const grab of result.grabs) {
    const run = runs[runs.length - 1];
    if (run && run.kind === grab.kind) run.to = grab;
    else runs.push({ kind: grab.kind, from: grab, to: grab });
  }
  return (
    `window up at ${result.appearedMs} ms, complete ${result.completeMs} ms later: ` +
    runs.map((r) => `${r.from.ms}–${r.to.ms} ms ${r.kind} (${r.from.file})`).join(', ')
  );
}
