// Figures of the web-view layer and the editor (not a test):
//  - with the web-view test app: time from creating the component to the page's first event, CPU of
//    an idle page and of a 60 fps canvas;
//  - with the editor test host and the real page: time from creating an editor to its page's full
//    sync, for the first editor of a process (the helper starts) and a second one beside it, the
//    proportional memory (PSS) of the helper and all its WebKit processes 3 s and 15 s after each,
//    an idle editor's CPU over 30 s, and how that memory moves over `minutes` of host automation
//    with the editor open.
//   xvfb-run -a -s "-screen 0 1600x1700x24" node editor/webview/tests/measureWebView.mjs [minutes]
// with MAVRISK_WEBVIEW_TEST_APP and MAVRISK_EDITOR_TEST_HOST set to the built programs.
import { readFileSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { TestTree, WebViewApp, until } from './WebViewApp.mjs';

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const automationMinutes = Number(process.argv[2] || 1);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The helper and every process below it (WebKit's web and network processes).
function viewTree(root) {
  const rows = execFileSync('ps', ['-eo', 'pid=,ppid='])
    .toString()
    .trim()
    .split('\n')
    .map((l) => l.trim().split(/\s+/).map(Number));
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of rows)
      if (tree.has(ppid) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
  }
  return [...tree];
}

const helperOf = (parent) =>
  Number(
    execFileSync('pgrep', ['-P', String(parent), '-x', 'MavriskWebView'])
      .toString()
      .trim(),
  );

const cpuTicks = (pids) =>
  pids.reduce((sum, pid) => {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return sum + Number(fields[11]) + Number(fields[12]);
    } catch {
      return sum;
    }
  }, 0);

// Proportional set size: shared pages (WebKit's libraries) counted once across the processes.
const pssKb = (pids) =>
  pids.reduce((sum, pid) => {
    try {
      return sum + Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
    } catch {
      return sum;
    }
  }, 0);

async function cpuOver(pids, seconds) {
  const start = cpuTicks(pids);
  await sleep(seconds * 1000);
  return ((cpuTicks(pids) - start) / ticksPerSecond / seconds) * 100;
}

const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

async function measureLayer() {
  const app = new WebViewApp(process.env.MAVRISK_WEBVIEW_TEST_APP);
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
  await sleep(2000); // let the first paint settle before measuring
  const pids = viewTree(helperOf(app.process.pid));
  const idle = await cpuOver(pids, 5);
  app.send('eval spin()');
  await app.waitFor(/^EVAL/);
  const animated = await cpuOver(pids, 5);
  await app.quit();
  console.log(
    `web-view layer: component created → page's first event: median ${median(openTimes)} ms (5 opens, helper warm: ${openTimes.join(', ')})`,
  );
  console.log(
    `web-view layer: CPU, idle page ${idle.toFixed(1)} %, 60 fps canvas ${animated.toFixed(1)} % of one core (helper + WebKit)`,
  );
}

async function measureEditors() {
  const tree = new TestTree();
  const traceFile = join(tree.tmp, 'Corvelle_Mavrisk', 'ui_trace.log');
  const syncs = () =>
    existsSync(traceFile) ? (readFileSync(traceFile, 'latin1').match(/\[UI READY\]/g) || []).length : 0;
  const host = new WebViewApp(process.env.MAVRISK_EDITOR_TEST_HOST, tree);
  await host.waitFor(/^OPENED 0$/);
  await until(() => syncs() === 1, { timeout: 60000, what: 'the first page' });

  // Editor created → page fully synced: the first editor of a process (helper cold), then a second.
  const first = [];
  const second = [];
  // PSS twice: soon after the page synced, and once WebKit has let go of what the loading used
  // (the first editor's helper gives back about 4 MB some ten seconds after the page was handed over).
  const firstPss = { soon: [], settled: [] };
  const secondPss = { soon: [], settled: [] };
  const samplePss = async (into) => {
    await sleep(3000);
    into.soon.push(pssKb(viewTree(helperOf(host.process.pid))));
    await sleep(12000);
    into.settled.push(pssKb(viewTree(helperOf(host.process.pid))));
  };
  for (let round = 0; round < 5; round++) {
    const closing = host.lines.length;
    host.send('close');
    await host.waitFor(/^CLOSED 0$/, { from: closing });
    await until(
      () => {
        try {
          helperOf(host.process.pid);
          return false;
        } catch {
          return true;
        }
      },
      { timeout: 30000, what: 'the helper to leave' },
    );
    let from = host.lines.length;
    let start = Date.now();
    host.send('open');
    await host.waitFor(/^OPENED 0$/, { from });
    await until(() => syncs() === 2 + 2 * round, { timeout: 60000, interval: 5, what: 'the first editor' });
    first.push(Date.now() - start);
    await samplePss(firstPss);

    from = host.lines.length;
    start = Date.now();
    host.send('1:open');
    await host.waitFor(/^OPENED 1$/, { from });
    await until(() => syncs() === 3 + 2 * round, { timeout: 60000, interval: 5, what: 'the second editor' });
    second.push(Date.now() - start);
    await samplePss(secondPss);
    host.send('1:close');
    await host.waitFor(/^CLOSED 1$/, { from });
  }
  console.log(
    `editor created → page synced: first editor median ${median(first)} ms (${first.join(', ')}), second editor median ${median(second)} ms (${second.join(', ')})`,
  );
  for (const when of ['soon', 'settled'])
    console.log(
      `PSS of the helper and its WebKit processes, ${when === 'soon' ? '3 s' : '15 s'} after the page synced: first editor median ${mb(median(firstPss[when]))}, with a second editor ${mb(median(secondPss[when]))} (+${mb(median(secondPss[when]) - median(firstPss[when]))})`,
    );

  // Long enough that one clock tick (10 ms) is a small fraction of the reading.
  const pids = viewTree(helperOf(host.process.pid));
  console.log(`CPU, idle editor: ${(await cpuOver(pids, 30)).toFixed(2)} % of one core over 30 s (helper + WebKit)`);

  if (automationMinutes > 0) {
    host.send('automate on');
    const samples = [];
    for (let minute = 1; minute <= automationMinutes; minute++) {
      await sleep(60000);
      samples.push(pssKb(viewTree(helperOf(host.process.pid))));
    }
    host.send('automate off');
    const growth = (samples[samples.length - 1] / samples[0] - 1) * 100;
    console.log(
      `PSS under automation, minute by minute: ${samples.map(mb).join(', ')} (${growth >= 0 ? '+' : ''}${growth.toFixed(1)} % after the first minute)`,
    );
  }
  await host.quit();
  tree.remove();
}

if (process.env.MAVRISK_WEBVIEW_TEST_APP) await measureLayer();
if (process.env.MAVRISK_EDITOR_TEST_HOST) await measureEditors();
