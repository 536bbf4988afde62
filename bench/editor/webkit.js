#!/usr/bin/env node
// The editor's figures in the desktop program's web view (WebKitGTK, the real window, under Xvfb
// when there is no display), driven through WebKitWebDriver: a long sheet opened from the command
// line, then typed letters, Enter and Backspace joining two lines, each timed inside the page from
// its keydown to the frame after the next animation frame. Chromium's figures for the same are
// printed by bench/editor/window.js.
//   node bench/editor/webkit.js [paragraphs]   (10000 by default; needs build/quib-ruvo; OPENS=n
//   starts for the window-ready figure, 7 by default)
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { newQib } from '../../src/qib.js';
import { sheetBlocks } from './sheet.js';
import { KEYS, startSession } from '../../tests/support/webdriver.js';
import { PROGRAM, display, missing, workspace } from '../../tests/support/desktop.js';

const size = Number(process.argv[2] ?? 10000);
const why = missing();
if (why) {
  console.log(`desktop web view figures not taken: ${why}`);
  process.exit(0);
}
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const p95 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)]; };
const fmt = (ms) => (ms >= 100 ? ms.toFixed(0) : ms.toFixed(1)) + ' ms';

const screen = await display();
const ws = workspace(screen.name);
let s = null;
try {
  const blocks = sheetBlocks(size).map((b) => ({
    type: b.type === 'heading' ? 'heading' : 'para',
    attrs: b.type === 'heading' ? { level: '2' } : {},
    words: b.runs.map((r) => r.text).join(''),
  }));
  mkdirSync(join(ws.root, 'sheets'), { recursive: true });
  const path = join(ws.root, 'sheets', 'Long.qib');
  writeFileSync(path, await newQib({ title: 'A long sheet', blocks }));
  // The start to the window ready, taken OPENS times (7 by default), a fresh program each time,
  // by the page's own clock: its mark of the window ready, less when the program was started.
  // Polled from here instead, the figure took in up to 50 ms of the poll's own wait.
  const opens = Math.max(1, Number(process.env.OPENS ?? 7));
  const readyAfter = [];
  for (let k = 0; k < opens; k++) {
    await s?.end();
    for (const pid of ws.pids()) process.kill(pid, 'SIGKILL');
    const t0 = Date.now();
    // Started here rather than through the test harness, whose wait is too short for a long sheet.
    s = await startSession({ binary: PROGRAM, args: [path], env: ws.env });
    await s.until('return globalThis.ruvo?.ready === true && ruvo.tabs.length === 1', { timeout: 300000, what: 'the sheet open' });
    const at = await s.run(`return performance.timeOrigin + performance.getEntriesByName('ruvo-ready')[0].startTime`);
    readyAfter.push(at - t0);
  }
  await s.until('return ruvo.editor.settled().then(() => true)', { timeout: 120000, what: 'the sheet settled' });
  // ALL_SHOWN=1: every line of the long sheet shown, as before far lines were left unshown.
  if (process.env.ALL_SHOWN) await s.run(`const st = document.createElement('style');
    st.textContent = '#page > [data-off] { visibility: visible; }'; document.head.append(st);`);
  const place = (where) => s.run(`const ed = ruvo.editor; const lines = ed.page.lines;
    const join = args[0] === 'join';
    const k = lines.findIndex((l, i) => i >= (join ? 20 : lines.length / 2) && l.type === 'para' && (!join || lines[i - 1].type === 'para'));
    ed.focus(); ed.select({ a: { line: k, off: join ? 0 : 10 } });
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));`, where);
  const timed = async (key) => {
    await s.run(`window.timing = new Promise((ok) => addEventListener('keydown', () => {
      const t0 = performance.now(); requestAnimationFrame(() => setTimeout(() => ok(performance.now() - t0)));
    }, { capture: true, once: true }));`);
    await s.keys(key);
    return s.run('return await window.timing');
  };
  await place('middle');
  const typed = [];
  for (let k = 0; k < 33; k++) {
    const t = await timed('abcdefghij'[k % 10]);
    if (k >= 3) typed.push(t);
  }
  const enters = [];
  for (let k = 0; k < 10; k++) enters.push(await timed(KEYS.enter));
  const joins = [];
  for (let k = 0; k < 10; k++) {
    await place('join');
    joins.push(await timed(KEYS.backspace));
  }
  const lines = await s.run('return ruvo.editor.page.lines.length');
  console.log(`\nThe desktop program's web view (WebKitGTK) with a sheet of ${size.toLocaleString('en-GB')} paragraphs (${lines} lines now)${process.env.ALL_SHOWN ? ', every line shown' : ''}`);
  console.log(`  start to the window ready with the sheet      ${fmt(median(readyAfter))} (median of ${opens}: ${readyAfter.map((t) => t.toFixed(0)).join(', ')})`);
  console.log(`  typed letter, keydown to frame, median        ${fmt(median(typed))}`);
  console.log(`  typed letter, keydown to frame, p95           ${fmt(p95(typed))}`);
  console.log(`  Enter, keydown to frame, median               ${fmt(median(enters))}`);
  console.log(`  Backspace joining lines, to frame, median     ${fmt(median(joins))}`);
  // The first of each after opening, apart: work done once per sheet falls on them.
  console.log(`  first Enter after opening, to frame           ${fmt(enters[0])}`);
  console.log(`  first join after opening, to frame            ${fmt(joins[0])}`);
} finally {
  await s?.end();
  for (const pid of ws.pids()) process.kill(pid, 'SIGKILL');
  ws.remove?.();
  screen.stop();
}
