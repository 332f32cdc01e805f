// Drives a test app under an X server (Xvfb in the tests): commands on its stdin, its report lines on
// stdout, screenshots and clicks through ImageMagick and xdotool.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

export const APP = process.env.MAVRISK_WEBVIEW_TEST_APP;
export const WINDOW = { x: 40, y: 40, width: 800, height: 500 };

// A private home, temporary folder and LV2 path for the programs a test starts, so that nothing installed
// for the user (~/.lv2, ~/.vst3, a trace log in /tmp) takes part; and a tag in the environment, which
// every process started below inherits. The helper and WebKit's processes are counted by that tag: a
// program elsewhere on the machine (another editor, another test) never counts, and a process orphaned
// by its host's death still does.
export class TestTree {
  constructor({ lv2Path } = {}) {
    this.root = mkdtempSync(join(tmpdir(), 'mavrisk-test-'));
    this.home = join(this.root, 'home');
    this.tmp = join(this.root, 'tmp');
    mkdirSync(this.home);
    mkdirSync(this.tmp);
    this.tag = basename(this.root);
    this.env = {
      ...process.env,
      HOME: this.home,
      TMPDIR: this.tmp,
      XDG_CONFIG_HOME: join(this.home, '.config'),
      XDG_CACHE_HOME: join(this.home, '.cache'),
      XDG_DATA_HOME: join(this.home, '.local', 'share'),
      XDG_STATE_HOME: join(this.home, '.local', 'state'),
      LV2_PATH: lv2Path ?? join(this.home, '.lv2'),
      MAVRISK_TEST_TREE: this.tag,
    };
  }

  // Live (not zombie) processes of the view started in this tree: the helper and WebKit's own, each as
  // [pid, state, command].
  viewProcesses() {
    const marker = `MAVRISK_TEST_TREE=${this.tag}`;
    const found = [];
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
        const command = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const state = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[0];
        if (state === 'Z' || !/^(MavriskWebView|WebKitWebProces|WebKitNetworkPr|WebKitGPUProces)/.test(command))
          continue;
        if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(marker))
          found.push([pid, state, command]);
      } catch {
        // gone while we looked
      }
    }
    return found;
  }

  remove() {
    rmSync(this.root, { recursive: true, force: true });
  }
}

// The path of every file the process maps whose name ends with `suffix`: which binary a host loaded.
export function mappedFiles(pid, suffix) {
  const paths = readFileSync(`/proc/${pid}/maps`, 'latin1')
    .split('\n')
    .map((line) => line.split(/\s+/).slice(5).join(' '))
    .filter((path) => path.endsWith(suffix));
  return [...new Set(paths)];
}

export class WebViewApp {
  // Runs in a test tree of its own (removed when it quits) unless given one.
  constructor(executable = APP, tree = undefined, args = []) {
    this.lines = [];
    this.waiters = [];
    this.ownsTree = tree === undefined;
    this.tree = tree ?? new TestTree();
    this.process = spawn(executable, args, { stdio: ['pipe', 'pipe', 'inherit'], env: this.tree.env });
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
    if (this.ownsTree) this.tree.remove();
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
