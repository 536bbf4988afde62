#!/usr/bin/env node
// Times a typed letter in the whole window (the tab list, status bar, word count and recovery copy
// scheduling all answering every key), in headless Chromium on a long sheet opened as a tab,
// from the key's keydown to the frame after the next animation frame; and the longest task from
// opening the sheet to its recovery copy kept after the typing stops.
//   node bench/editor/window.js [paragraphs...] [--against other-tree]   (10000 by default)
// Given another copy of the repository (an earlier commit, say), both are measured in turns, the
// order reversed each round, and the ratios printed: they hold under load where the times do not.
import { resolve } from 'node:path';
import { startBrowser } from '../../tests/support/browser.js';
import { typedLetters } from './window-keys.js';
import { printFigures } from './turns.js';
import { clearStorage } from '../../tests/pages/app-harness.js';

const args = process.argv.slice(2);
const against = args.includes('--against') ? args[args.indexOf('--against') + 1] : null;
const SIZES = args.filter((a, k) => a !== '--against' && args[k - 1] !== '--against').map(Number).filter(Boolean);
const TYPED = 30;
const ROUNDS = against ? 3 : 1;
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const p95 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)]; };

/** Opens the window on a sheet of `size` paragraphs, every line laid out, the caret mid-sheet. */
async function openWindow(browser, size) {
  const page = await browser.open('src/index.html');
  await page.waitForFunction(() => globalThis.ruvo?.ready === true);
  const opened = await page.evaluate(async (n) => {
    const { sheetBlocks } = await import('/bench/editor/sheet.js');
    const { newQib } = await import('/src/qib.js');
    const blocks = sheetBlocks(n).map((b) => ({
      type: b.type === 'heading' ? 'heading' : 'para',
      attrs: b.type === 'heading' ? { level: '2' } : {},
      words: b.runs.map((r) => r.text).join(''),
    }));
    const bytes = await newQib({ title: 'A long sheet', blocks });
    window.longest = 0;
    const t0 = performance.now();
    // From `window.since` on: the task making the sheet above is reported too, once it ends, and
    // it is not the window's.
    window.since = t0;
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) if (e.startTime >= window.since) window.longest = Math.max(window.longest, e.duration);
    }).observe({ type: 'longtask' });
    await ruvo.addTab({ name: 'Long.qib', bytes });
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
    const first = performance.now() - t0;
    const ed = ruvo.editor;
    await ed.settled();
    const k = ed.page.lines.findIndex((l, i) => i >= n / 2 && l.type === 'para');
    const full = performance.now() - t0;
    // Long tasks are reported a task late.
    await new Promise((ok) => setTimeout(ok, 50));
    const opening = window.longest;
    window.longest = 0;
    window.since = performance.now();
    ed.focus();
    ed.select({ a: { line: k, off: 10 } });
    return { first, full, opening, lines: ed.page.lines.length };
  }, size);
  return { page, opened };
}

const trees = [{ name: 'this tree', root: undefined }];
if (against) trees.push({ name: against, root: resolve(against) });
for (const t of trees) t.browser = await startBrowser({ root: t.root, permissions: [] });
try {
  for (const size of SIZES.length ? SIZES : [10000]) {
    for (const t of trees) t.out = { times: [], opened: [], longest: [], words: '' };
    for (let r = 0; r < ROUNDS; r++) {
      for (const t of r % 2 ? [...trees].reverse() : trees) {
        const { page, opened } = await openWindow(t.browser, size);
        t.out.opened.push(opened);
        t.out.times.push(...await typedLetters(page, TYPED, 3));
        // The recovery copy is made once typing has paused.
        await page.evaluate(() => new Promise((ok) => setTimeout(ok, 3000)));
        const { longest, words } = await page.evaluate(() => ({ longest: window.longest, words: document.getElementById('words').textContent }));
        t.out.longest.push(longest);
        t.out.words = words;
        await page.close();
        // The next window would otherwise open on the offer of that recovery copy.
        await clearStorage(t.browser);
      }
    }
    const figures = (o) => [
      ['opened as a tab, to its first frame', median(o.opened.map((x) => x.first))],
      ['settled: every line laid out or left out', median(o.opened.map((x) => x.full))],
      ['typed letter, keydown to frame, median (goal 33 ms)', median(o.times)],
      ['typed letter, keydown to frame, p95', p95(o.times)],
      ['longest task while opening, to settled', median(o.opened.map((x) => x.opening))],
      ['longest task from typing to recovery copy kept', median(o.longest)],
    ];
    const [me, other] = trees;
    console.log(`\nThe window with a sheet of ${size.toLocaleString('en-GB')} paragraphs (${me.out.opened[0].lines} lines, ${me.out.words})`);
    printFigures(figures(me.out), other && figures(other.out), { width: 52, indent: '  ' });
  }
} finally {
  for (const t of trees) await t.browser.close();
}
