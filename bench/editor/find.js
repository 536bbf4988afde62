#!/usr/bin/env node
// Times the window's find bar on a sheet of 10,000 lines, in the window itself (src/index.html,
// browser host) in headless Chromium: find as you type (the count and highlights for each typed
// letter, from the key to the frame painted), Replace all of 2,000 matches (from the press to the
// sheet's elements changed, and to the frame painted), and a letter typed in the sheet with the
// bar open on a query with matches (the whole window answering: tab list, status bar, word count,
// recovery copy scheduling, the bar's recount and highlights), keydown to the frame after the next
// animation frame.
//   node bench/editor/find.js [other-tree]
// Given another copy of the repository (an earlier commit, say), both are measured in turns, the
// order reversed each round, and the ratios printed: they hold under load where the times do not.
import { startBrowser } from '../../tests/support/browser.js';
import { resolve } from 'node:path';
import { typedLetters } from './window-keys.js';
import { printFigures } from './turns.js';

const LINES = 10000;
const QUERIES = ['harbour', 'the morning', 'silver pattern'];
// ROUNDS=n measures n rounds (3 by default): Replace all is timed once a round, on a fresh window.
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const TYPED = 12;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const p95 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)]; };

/** Opens a sheet of `LINES` lines in the window; every fifth line holds "zebra" when asked. */
async function openLong(page, zebras) {
  await page.evaluate(async ([count, z]) => {
    const { sheetBlocks } = await import('/bench/editor/sheet.js');
    const { readZip, writeZip, newQib } = await import('/src/qib.js');
    const runXml = (r) => (r.b ? `<b>${r.text}</b>` : r.i ? `<i>${r.text}</i>` : r.text);
    let xml = '<content version="1">\n';
    sheetBlocks(count).forEach((blk, k) => {
      const words = blk.runs.map(runXml).join('') + (z && k % 5 === 0 ? ' zebra' : '');
      xml += blk.type === 'heading' ? `<heading level="2">${words}</heading>\n` : `<para>${words}</para>\n`;
    });
    xml += '</content>\n';
    const base = await newQib({ title: 'Long', blocks: [{ type: 'para' }] });
    const entries = readZip(base).map((e) => (e.name === 'document/content.xml' ? { name: e.name, data: new TextEncoder().encode(xml) } : e));
    await ruvo.addTab({ name: 'Long.qib', ref: null, bytes: await writeZip(entries) });
    await document.fonts.ready;
    // Every line laid out before anything is timed: a long sheet lays its far lines out by turns.
    await ruvo.editor.settled();
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  }, [LINES, zebras]);
}

/** Arms the page to time the next key in the find field, to its count drawn and the next frame. */
function armFindKey(page) {
  return page.evaluate(() => {
    window.findTiming = new Promise((ok) => {
      const q = document.getElementById('find-q');
      let t0 = 0;
      const down = (e) => { t0 = e.timeStamp; };
      const input = () => {
        q.removeEventListener('keydown', down, true);
        q.removeEventListener('input', input);
        // Heard after the bar's own listener: the count and highlights are done.
        queueMicrotask(() => {
          const dom = performance.now() - t0;
          requestAnimationFrame(() => {
            const ch = new MessageChannel();
            ch.port1.onmessage = () => ok({ dom, frame: performance.now() - t0 });
            ch.port2.postMessage(0);
          });
        });
      };
      q.addEventListener('keydown', down, true);
      q.addEventListener('input', input);
    });
  });
}

/** Closes a window, with no recovery copy left to be offered to the next one. */
async function closeWindow(page) {
  await page.evaluate(async () => {
    // A copy being made now is dropped once made, as after a save.
    for (const t of ruvo.tabs) {
      clearTimeout(t.recoveryTimer);
      t.savedVersion = t.version;
    }
    for (const { key } of await ruvo.host.recoveryList()) await ruvo.host.recoveryDrop(key);
  });
  await page.close();
}

async function newWindow(b) {
  const page = await b.context.newPage();
  await page.goto(b.url + 'src/index.html');
  await page.waitForFunction(() => globalThis.ruvo?.ready === true, null, { timeout: 300000 });
  return page;
}

/** One round of find as you type: every letter of every query, timed. */
async function typing(b, out) {
  const page = await newWindow(b);
  await openLong(page, false);
  for (const query of QUERIES) {
    await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 0 } }));
    await page.keyboard.press('Control+f');
    for (const letter of query) {
      await armFindKey(page);
      await page.keyboard.type(letter);
      out.typed.push(await page.evaluate(() => window.findTiming));
    }
    out.shown.add(`"${query}": ${await page.textContent('#find-count')}`);
    await page.keyboard.press('Escape');
  }
  await closeWindow(page);
}

/** One Replace all of 2,000 matches, timed. */
async function replacing(b, out) {
  const p = await newWindow(b);
  await openLong(p, true);
  await p.keyboard.press('Control+h');
  await p.keyboard.type('zebra');
  await p.fill('#find-r', 'okapi');
  out.replace.push(await p.evaluate(async () => {
    const before = document.getElementById('find-count').textContent;
    const t0 = performance.now();
    document.getElementById('find-all').click();
    const dom = performance.now() - t0;
    await new Promise((ok) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = ok; ch.port2.postMessage(0); }));
    return { dom, frame: performance.now() - t0, before, after: document.getElementById('find-count').textContent };
  }));
  await closeWindow(p);
}

/** Letters typed mid-sheet with the bar open on "the" (thousands of matches, 2,000 highlighted). */
async function windowKeys(b, out) {
  const page = await newWindow(b);
  await openLong(page, false);
  await page.keyboard.press('Control+f');
  await page.keyboard.type('the');
  out.barCount = await page.textContent('#find-count');
  await page.evaluate(() => {
    const ed = ruvo.editor;
    const k = ed.page.lines.findIndex((l, i) => i >= ed.page.lines.length / 2 && l.type === 'para');
    ed.focus();
    ed.select({ a: { line: k, off: 10 } });
  });
  const typeKeys = async (into) => into.push(...await typedLetters(page, TYPED, 2));
  await typeKeys(out.keys);
  if (!await page.isVisible('#find')) throw new Error('the find bar closed while typing');
  // The same keys with the bar closed, for the share of the bar's own work.
  await page.evaluate(() => document.getElementById('find-close').click());
  await page.evaluate(() => ruvo.editor.focus());
  await typeKeys(out.closed);
  await closeWindow(page);
}

const trees = [{ name: 'this tree', root: undefined }];
if (process.argv[2]) trees.push({ name: process.argv[2], root: resolve(process.argv[2]) });
for (const t of trees) {
  t.browser = await startBrowser({ root: t.root, permissions: [] });
  t.browser.context.setDefaultTimeout(300000);
  t.out = { typed: [], shown: new Set(), replace: [], keys: [], closed: [] };
}
try {
  for (let r = 0; r < ROUNDS; r++) {
    for (const job of [typing, replacing, windowKeys]) {
      for (const t of r % 2 ? [...trees].reverse() : trees) await job(t.browser, t.out);
    }
  }
  const figures = (o) => [
    ['find as you type, key to count shown, median', median(o.typed.map((t) => t.dom))],
    ['find as you type, key to frame painted, median (goal 16 ms)', median(o.typed.map((t) => t.frame))],
    ['find as you type, key to frame painted, p95', p95(o.typed.map((t) => t.frame))],
    [`Replace all (${o.replace[0].before} -> ${o.replace[0].after}), to the DOM (goal 100 ms)`, median(o.replace.map((t) => t.dom))],
    ['Replace all, to frame painted', median(o.replace.map((t) => t.frame))],
    [`letter typed with the bar open (${o.barCount}), to frame, median (goal 33 ms)`, median(o.keys)],
    ['letter typed with the bar open, to frame, p95', p95(o.keys)],
    ['the same with the bar closed, to frame, median', median(o.closed)],
  ];
  const [me, other] = trees;
  console.log(`\nThe find bar on a sheet of ${LINES.toLocaleString('en-GB')} lines (${[...me.out.shown].join('; ')})`);
  printFigures(figures(me.out), other && figures(other.out), { width: 84 });
} finally {
  for (const t of trees) await t.browser.close();
}
