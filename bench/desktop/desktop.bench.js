// The desktop program's start, hand-over and memory against the floor: a bare GTK window
// with one web view loading a one-line page from a custom scheme (build/ruvo-floor), measured
// in the same run, in turns. Both windows take their page's title, so each is seen arriving by
// its window's name: a cold start by polling the display's window names (xwininfo) every
// 10 ms, the hand-over by the display's own word of the first window's name changing
// (xprop -spy), once that window has gone idle (its processes use no processor time for a
// while). The editor's title names the sheet once its tab is open, a step before it is ready.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO } from '../../tests/support/browser.js';
import { display, workspace, PROGRAM } from '../../tests/support/desktop.js';
import { bigSheet } from './sheet.js';

const RUNS = Number(process.env.RUVO_BENCH_RUNS ?? 7);
const FLOOR = join(REPO, 'build', 'ruvo-floor');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Every process of the tree under `pid`, itself included. */
function tree(pid) {
  const parents = new Map();
  for (const p of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'latin1');
      parents.set(Number(p), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone
    }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [p, pp] of parents) if (pp === out[i]) out.push(p);
  return out;
}

/** Proportional set size of the processes, in MB. */
function pssMb(pids) {
  let kb = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'));
      if (m) kb += Number(m[1]);
    } catch {
      // gone
    }
  }
  return kb / 1024;
}

/** Polls the display until a window is named `title`; the time it was first seen, and its id. */
async function titled(env, title, timeout = 60000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    let names = '';
    try {
      names = execFileSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      // A window went away while xwininfo walked the tree (BadWindow): the next poll tells.
    }
    const line = names.split('\n').find((l) => l.includes(`"${title}"`));
    if (line) return { at: Date.now(), id: line.trim().split(' ')[0] };
    await sleep(10);
  }
  throw new Error('no window named ' + title);
}

/** Processor time the processes have used, in clock ticks. */
function ticks(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone
    }
  }
  return sum;
}

/** Waits until the process tree under `pid` has used no processor time for half a second. */
async function idle(pid, timeout = 60000) {
  const end = Date.now() + timeout;
  let last = ticks(tree(pid));
  let still = 0;
  while (Date.now() < end) {
    await sleep(100);
    const now = ticks(tree(pid));
    still = now === last ? still + 1 : 0;
    last = now;
    if (still >= 5) return;
  }
  throw new Error('the first window never went idle');
}

/**
 * Watches window `id`'s name through the display's own notices; `until(title)` resolves with
 * the time the window was first named so (at once when it already is).
 */
async function watchName(env, id) {
  const spy = spawn('xprop', ['-spy', '-id', id, '_NET_WM_NAME'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const seen = [];
  const waiting = [];
  let text = '';
  spy.stdout.on('data', (d) => {
    const at = Date.now();
    text += d;
    for (let cut = text.indexOf('\n'); cut >= 0; cut = text.indexOf('\n')) {
      seen.push({ at, line: text.slice(0, cut) });
      text = text.slice(cut + 1);
    }
    for (const w of [...waiting]) w();
  });
  const until = (title) => new Promise((done) => {
    const look = () => {
      const hit = seen.find((s) => s.line.includes(`"${title}"`));
      if (!hit) return;
      waiting.splice(waiting.indexOf(look), 1);
      done(hit.at);
    };
    waiting.push(look);
    look();
  });
  // xprop tells the name as it is first: once it has, it is listening.
  await new Promise((done) => {
    const first = () => { if (seen.length) { waiting.splice(waiting.indexOf(first), 1); done(); } };
    waiting.push(first);
    first();
  });
  return { until, stop: () => spy.kill() };
}

function start(binary, args, env) {
  const child = spawn(binary, args, { env, stdio: 'ignore' });
  const exited = new Promise((done) => child.once('exit', (code) => done(code)));
  return { child, exited };
}

async function editorRun(screen, sheet) {
  const w = workspace(screen.name);
  const big = join(w.root, 'big.qib');
  writeFileSync(big, sheet);
  const t0 = Date.now();
  const first = start(PROGRAM, [big], w.env);
  try {
    const shown = await titled(w.env, 'big — Quib Ruvo');
    await idle(first.child.pid);
    const memory = pssMb(tree(first.child.pid));
    const small = await w.sheet('small.qib', 'Handed over');
    const name = await watchName(w.env, shown.id);
    try {
      const t1 = Date.now();
      const second = start(PROGRAM, [small], w.env);
      const handed = await name.until('small — Quib Ruvo');
      if ((await second.exited) !== 0) throw new Error('the second start failed');
      return { cold: shown.at - t0, handOver: handed - t1, memory };
    } finally {
      name.stop();
    }
  } finally {
    first.child.kill('SIGKILL');
    await first.exited;
    w.remove();
  }
}

async function floorRun(screen) {
  const w = workspace(screen.name);
  const t0 = Date.now();
  const floor = start(FLOOR, [], w.env);
  try {
    const shown = await titled(w.env, 'floor');
    await idle(floor.child.pid);
    return { cold: shown.at - t0, memory: pssMb(tree(floor.child.pid)) };
  } finally {
    floor.child.kill('SIGKILL');
    await floor.exited;
    w.remove();
  }
}

const sheet = await bigSheet();
const screen = await display();
try {
  const editor = [];
  const floor = [];
  for (let i = 0; i < RUNS; i++) {
    floor.push(await floorRun(screen));
    editor.push(await editorRun(screen, sheet));
  }
  const cold = median(editor.map((r) => r.cold));
  const handOver = median(editor.map((r) => r.handOver));
  const memory = median(editor.map((r) => r.memory));
  const floorCold = median(floor.map((r) => r.cold));
  const floorMemory = median(floor.map((r) => r.memory));
  console.log(`desktop program, median of ${RUNS} runs in turns with the floor`);
  console.log(`  cold start to the sheet's tab open, ${(sheet.length / 1e6).toFixed(2)} MB sheet: ${cold.toFixed(0)} ms`
    + ` (floor, to its page: ${floorCold.toFixed(0)} ms; ${(cold / floorCold).toFixed(2)}x)`);
  console.log(`  second start's hand-over to the new tab open, the first window idle: ${handOver.toFixed(0)} ms`
    + ` (${(handOver / floorCold).toFixed(2)}x the floor's start)`);
  console.log(`  memory of all processes (PSS), sheet open: ${memory.toFixed(0)} MB`
    + ` (floor ${floorMemory.toFixed(0)} MB; ${(memory / floorMemory).toFixed(2)}x)`);
  console.log('  runs [cold, hand-over, MB] / floor [cold, MB]:',
    JSON.stringify(editor.map((r) => [r.cold, r.handOver, Math.round(r.memory)])),
    JSON.stringify(floor.map((r) => [r.cold, Math.round(r.memory)])));
} finally {
  screen.stop();
}
