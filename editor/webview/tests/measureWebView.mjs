// Figures of the web-view layer (not a test): time from creating the component to the page's first
// event, CPU of an idle page and of a 60 fps canvas, resident memory of one open view.
//   xvfb-run -a -s "-screen 0 1280x800x24" node editor/webview/tests/measureWebView.mjs
// with MAVRISK_WEBVIEW_TEST_APP set to the built test app.
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { WebViewApp } from './WebViewApp.mjs';

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString());

// The helper and every process below it (WebKit's web and network processes).
function viewTree(root) {
  const rows = execFileSync('ps', ['-eo', 'pid=,ppid=']).toString().trim().split('\n').map((l) => l.trim().split(/\s+/).map(Number));
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of rows) if (tree.has(ppid) && !tree.has(pid)) { tree.add(pid); grew = true; }
  }
  return [...tree];
}

const cpuTicks = (pids) => pids.reduce((sum, pid) => {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return sum + Number(fields[11]) + Number(fields[12]);
  } catch { return sum; }
}, 0);

const residentKb = (pids) => pids.reduce((sum, pid) => {
  try {
    return sum + Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch { return sum; }
}, 0);

async function cpuOver(pids, seconds) {
  const start = cpuTicks(pids);
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return ((cpuTicks(pids) - start) / ticksPerSecond / seconds) * 100;
}

const app = new WebViewApp();
await app.waitFor(/^EVENT ready /);
const openTimes = [];
for (let i = 0; i < 5; i++) {
  const from = app.lines.length;
  app.send('close');
  await app.waitFor(/^CLOSED$/, { from });
  const start = Date.now();
  app.send('open');
  await app.waitFor(/^EVENT ready /, { from });
  openTimes.push(Date.now() - start);
}
const helper = Number(execFileSync('pgrep', ['-P', String(app.process.pid), '-x', 'MavriskWebView']).toString().trim());
await new Promise((resolve) => setTimeout(resolve, 2000)); // let the first paint settle before measuring
const pids = viewTree(helper);
const idle = await cpuOver(pids, 5);
app.send('eval spin()');
await app.waitFor(/^EVAL/);
const animated = await cpuOver(pids, 5);
const rss = residentKb(viewTree(helper));
await app.quit();

openTimes.sort((a, b) => a - b);
console.log(`component created → page's first event: median ${openTimes[2]} ms (5 opens: ${openTimes.join(', ')})`);
console.log(`CPU, idle page: ${idle.toFixed(1)} % of one core (helper + WebKit processes, 5 s)`);
console.log(`CPU, 60 fps canvas: ${animated.toFixed(1)} % of one core`);
console.log(`resident memory of one open view: ${(rss / 1024).toFixed(0)} MB (${pids.length} processes)`);
