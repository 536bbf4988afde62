// The desktop program's start, hand-over and memory against the floor: a bare GTK window
// with one web view loading a one-line page from a custom scheme (build/ruvo-floor), measured
// in the same run, in turns. Both windows take their page's title, so each is seen arriving by
// watching the display's window names (xwininfo), polled every 25 ms: the editor's
// title names the sheet once its tab is open, a step before the window is ready.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newQib } from '../../src/qib.js';
import { REPO } from '../../tests/support/browser.js';
import { display, workspace, PROGRAM } from '../../tests/support/desktop.js';

const RUNS = Number(process.env.RUVO_BENCH_RUNS ?? 7);
const FLOOR = join(REPO, 'build', 'ruvo-floor');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** About 1 MB on disk: paragraphs of made-up words. */
async function bigSheet() {
  let x = 2463534242;
  const rand = () => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
  const word = () => Array.from({ length: 2 + Math.floor(rand() * 8) },
    () => String.fromCharCode(97 + Math.floor(rand() * 26))).join('');
  const blocks = Array.from({ length: 1500 }, () => ({ type: 'para', words: Array.from({ length: 210 }, word).join(' ') }));
  return newQib({ title: 'Big', blocks });
}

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

/** Polls the display until a window is named `title`; the time it was first seen. */
async function titled(env, title, timeout = 60000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const names = execFileSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8' });
    if (names.includes(`"${title}"`)) return Date.now();
    await sleep(25);
  }
  throw new Error('no window named ' + title);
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
    await sleep(1500);
    const memory = pssMb(tree(first.child.pid));
    const small = await w.sheet('small.qib', 'Handed over');
    const t1 = Date.now();
    const second = start(PROGRAM, [small], w.env);
    const handed = await titled(w.env, 'small — Quib Ruvo');
    if ((await second.exited) !== 0) throw new Error('the second start failed');
    return { cold: shown - t0, handOver: handed - t1, memory };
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
    await sleep(1500);
    return { cold: shown - t0, memory: pssMb(tree(floor.child.pid)) };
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
  console.log(`  second start's hand-over to the new tab open: ${handOver.toFixed(0)} ms`);
  console.log(`  memory of all processes (PSS), sheet open: ${memory.toFixed(0)} MB`
    + ` (floor ${floorMemory.toFixed(0)} MB; ${(memory / floorMemory).toFixed(2)}x)`);
  console.log('  runs [cold, hand-over, MB] / floor [cold, MB]:',
    JSON.stringify(editor.map((r) => [r.cold, r.handOver, Math.round(r.memory)])),
    JSON.stringify(floor.map((r) => [r.cold, Math.round(r.memory)])));
} finally {
  screen.stop();
}
