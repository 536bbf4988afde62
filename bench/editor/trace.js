#!/usr/bin/env node
// Records a Chromium performance trace of one job on the benchmark sheet and prints where the
// renderer's main thread spent its time: each kind of trace event by its self time (its time less
// that of the events inside it), the largest first. For finding what a slow figure is made of.
//   node bench/editor/trace.js [ruvo|ruvo-cv|pm] [size] [caret|type|enter|join|selectall|bold|undo|scroll|find]...
// (caret, untraced, puts the caret in the middle line and types three letters: do it before typing)
// PROFILE=1 samples the script instead (INCL=1: by time with callees); TREE=ms prints the events of at least that many ms as a tree.
import { startBrowser } from '../../tests/support/browser.js';

const [which = 'ruvo', size = '10000', ...jobs] = process.argv.slice(2);
const CATEGORIES = ['devtools.timeline', 'cc', 'viz', 'benchmark', 'toplevel', 'blink', 'v8.execute', 'disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.stack'];
const TOP = Number(process.env.TOP ?? 14);
/** With TREE set, the job's events of at least this many milliseconds are also printed as a tree. */
const TREE_MS = Number(process.env.TREE ?? 0);

/** The main thread's events of a trace as self times by name, with the number of each. */
function selfTimes(events) {
  const busy = new Map();
  for (const e of events) if (e.dur) busy.set(`${e.pid}.${e.tid}`, (busy.get(`${e.pid}.${e.tid}`) ?? 0) + e.dur);
  const main = events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
    .sort((x, y) => (busy.get(`${y.pid}.${y.tid}`) ?? 0) - (busy.get(`${x.pid}.${x.tid}`) ?? 0))[0];
  const mine = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur != null)
    .sort((x, y) => x.ts - y.ts || y.dur - x.dur);
  const out = new Map();
  const stack = [];
  let total = 0;
  for (const e of mine) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    if (TREE_MS && e.dur >= TREE_MS * 1000 && stack.length < 8) {
      const where = e.args?.beginData?.stackTrace?.[0] ?? e.args?.data?.stackTrace?.[0];
      console.log(`${'  '.repeat(stack.length + 1)}${(e.dur / 1000).toFixed(1)} ${nameOf(e)}${where ? ` <- ${where.functionName} ${where.url.split('/').pop()}:${where.lineNumber}` : ''}`);
    }
    const parent = stack.at(-1);
    if (parent) parent.self -= e.dur;
    else total += e.dur;
    const rec = { ts: e.ts, dur: e.dur, self: e.dur, name: nameOf(e) };
    stack.push(rec);
    (out.get(rec.name) ?? out.set(rec.name, []).get(rec.name)).push(rec);
  }
  return { total, rows: [...out].map(([name, recs]) => [name, recs.reduce((s, r) => s + r.self, 0), recs.length]) };
}

/** An event's name, with the DOM event's type or the function's place where the trace gives it. */
function nameOf(e) {
  const d = e.args?.data;
  if (e.name === 'EventDispatch' && d?.type) return `EventDispatch ${d.type}`;
  if (e.name === 'FunctionCall' && d?.functionName) return `FunctionCall ${d.functionName} ${(d.url ?? '').split('/').pop()}:${d.lineNumber}`;
  return e.name;
}

/** With PROFILE set, the job's script is sampled instead, and its functions listed by self time. */
async function profile(page, cdp, label, job) {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  const ms = await job();
  const { profile: p } = await cdp.send('Profiler.stop');
  const self = new Map();
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  const gaps = p.timeDeltas;
  const parent = new Map();
  for (const n of p.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const nameAt = (id) => {
    const f = byId.get(id).callFrame;
    return `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
  };
  p.samples.forEach((id, k) => {
    // INCL=1 counts each function's time with that of what it called.
    const names = process.env.INCL ? new Set() : [nameAt(id)];
    if (process.env.INCL) for (let at = id; at != null; at = parent.get(at)) names.add(nameAt(at));
    for (const name of names) self.set(name, (self.get(name) ?? 0) + (gaps[k + 1] ?? 0));
  });
  console.log(`\n${label}: ${JSON.stringify(ms)} ms measured; script by ${process.env.INCL ? 'total' : 'self'} time`);
  for (const [name, us] of [...self].sort((x, y) => y[1] - x[1]).slice(0, TOP)) console.log(`  ${(us / 1000).toFixed(1).padStart(8)} ms  ${name}`);
}

async function trace(page, cdp, label, job) {
  if (process.env.PROFILE) return profile(page, cdp, label, job);
  const chunks = [];
  cdp.on('Tracing.dataCollected', (m) => chunks.push(...m.value));
  const done = new Promise((ok) => cdp.once('Tracing.tracingComplete', ok));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: [...CATEGORIES, ...(process.env.CATS ? process.env.CATS.split(',') : [])] }, transferMode: 'ReportEvents' });
  const ms = await job();
  await cdp.send('Tracing.end');
  await done;
  cdp.removeAllListeners('Tracing.dataCollected');
  // TRACE_OUT=folder keeps each job's trace, to open in the browser's performance panel.
  if (process.env.TRACE_OUT) {
    const { writeFile } = await import('node:fs/promises');
    await writeFile(`${process.env.TRACE_OUT}/${label.replace(/\W+/g, '-')}.json`, JSON.stringify({ traceEvents: chunks }));
  }
  const { total, rows } = selfTimes(chunks);
  console.log(`\n${label}: ${typeof ms === 'number' ? ms.toFixed(1) : JSON.stringify(ms)} ms measured, ${(total / 1000).toFixed(1)} ms on the main thread`);
  for (const [name, self, n] of rows.sort((x, y) => y[1] - x[1]).slice(0, TOP)) {
    console.log(`  ${(self / 1000).toFixed(1).padStart(8)} ms  ${String(n).padStart(6)}x  ${name}`);
  }
}

async function key(page, k, until) {
  await page.evaluate((u) => window.armKey(u), until);
  await page.keyboard.press(k);
  return page.evaluate(() => window.timing);
}

const browser = await startBrowser({ permissions: [] });
try {
  const page = await browser.open('bench/editor/index.html');
  await page.waitForFunction(() => window.ready);
  // CSS set: extra rules for the sheet, to trace a styling lever before it is made.
  if (process.env.CSS) await page.addStyleTag({ content: process.env.CSS });
  const cdp = await browser.context.newCDPSession(page);
  const editor = which === 'pm' ? 'pm' : 'ruvo';
  const typing = editor === 'pm' ? 'input' : 'beforeinput';
  await trace(page, cdp, `mount ${which} ${size}`, () => page.evaluate(([w, n, c]) => window.mount(w, n, c), [editor, Number(size), which === 'ruvo-cv']));
  // The jobs are traced on a sheet laid out in full, as the benchmark measures them.
  await page.evaluate(() => window.laidOut());
  // JS set: a statement run in the page before the jobs, to trace a lever behind a switch.
  if (process.env.JS) await page.evaluate(process.env.JS);
  const JOBS = {
    // Not traced: the caret into the middle line, and three letters typed there to warm up.
    caret: async () => {
      await page.evaluate(() => window.caretInMiddle());
      for (let k = 0; k < 3; k++) await key(page, 'x', typing);
    },
    type: () => key(page, 'y', typing),
    enter: () => key(page, 'Enter', editor === 'pm' ? 'keydown' : 'beforeinput'),
    // Backspace at the start of the line below the caret, joining it to the caret's line.
    join: async () => {
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Home');
      return key(page, 'Backspace', editor === 'pm' ? 'keydown' : 'beforeinput');
    },
    selectall: () => key(page, 'Control+a', 'selectionchange'),
    bold: () => key(page, 'Control+b', 'keydown'),
    undo: () => key(page, 'Control+z', 'keydown'),
    scroll: () => page.evaluate(() => window.scrollToEnd()),
    find: () => page.evaluate(() => window.findNearEnd()),
  };
  for (const job of jobs.length ? jobs : ['caret', 'type']) {
    if (job === 'caret') await JOBS.caret();
    else await trace(page, cdp, job, JOBS[job]);
  }
} finally {
  await browser.close();
}
