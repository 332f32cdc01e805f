// Drives a test app under an X server (Xvfb in the tests): commands on its stdin, its report lines on
// stdout, screenshots and clicks through ImageMagick and xdotool.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

export const APP = process.env.MAVRISK_WEBVIEW_TEST_APP;
export const WINDOW = { x: 40, y: 40, width: 800, height: 500 };

export class WebViewApp {
  constructor(executable = APP, env = process.env, args = []) {
    this.lines = [];
    this.waiters = [];
    this.process = spawn(executable, args, { stdio: ['pipe', 'pipe', 'inherit'], env });
    let partial = '';
    this.process.stdout.on('data', (chunk) => {
      partial += chunk.toString();
      const complete = partial.split('\n');
      partial = complete.pop();
      for (const line of complete) this.receive(line);
    });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
  }

  receive(line) {
    this.lines.push(line);
    this.waiters = this.waiters.filter(({ pattern, resolve, from }) => {
      if (this.lines.length - 1 < from || !pattern.test(line)) return true;
      resolve(line);
      return false;
    });
  }

  // The first line matching `pattern` from now on (or from line index `from`).
  waitFor(pattern, { timeout = 30000, from = this.lines.length } = {}) {
    const seen = this.lines.slice(from).find((line) => pattern.test(line));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`no line matching ${pattern} within ${timeout} ms; got:\n${this.lines.join('\n')}`)),
        timeout,
      );
      this.waiters.push({
        pattern,
        from,
        resolve: (line) => {
          clearTimeout(timer);
          resolve(line);
        },
      });
    });
  }

  send(command) {
    this.process.stdin.write(command + '\n');
  }

  async quit() {
    this.send('quit');
    await this.exited;
  }
}

export function eventPayload(line) {
  return JSON.parse(line.split(' ').slice(2).join(' '));
}

// Colour of one screen pixel as [r, g, b].
export function pixel(x, y) {
  const text = execFileSync('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']).toString();
  const match = /\((\d+),(\d+),(\d+)/.exec(text.split('\n')[1]);
  return match.slice(1, 4).map(Number);
}

// How many pixels of an area have exactly the colour "#rrggbb".
export function countColour(area, hex) {
  const histogram = execFileSync('import', [
    '-window',
    'root',
    '-crop',
    `${area.width}x${area.height}+${area.x}+${area.y}`,
    '-depth',
    '8',
    '-format',
    '%c',
    'histogram:info:-',
  ]).toString();
  const line = histogram.split('\n').find((l) => l.toUpperCase().includes(hex.toUpperCase()));
  return line ? Number(line.trim().split(':')[0]) : 0;
}

export function screenshot(folder, name) {
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  execFileSync('import', ['-window', 'root', path]);
  return path;
}

export function click(x, y) {
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
}

export function press(x, y) {
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'mousedown', '1']);
}

export function release() {
  execFileSync('xdotool', ['mouseup', '1']);
}

// Live (not zombie) processes of the view: the helper and WebKit's own.
export function viewProcesses() {
  const out = execFileSync('ps', ['-eo', 'pid=,stat=,comm=']).toString();
  return out
    .split('\n')
    .map((l) => l.trim().split(/\s+/))
    .filter(
      ([, stat, comm]) =>
        comm && !stat.startsWith('Z') && /^(MavriskWebView|WebKitWebProces|WebKitNetworkPr|WebKitGPUProces)/.test(comm),
    );
}

// `what` names the condition in the error, or is a function that describes it when the time is up.
export async function until(condition, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}
