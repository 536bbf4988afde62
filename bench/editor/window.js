#!/usr/bin/env node
// Times a typed letter in the whole window (the tab list, status bar, word count and recovery copy
// scheduling all answering every key), in headless Chromium on a long sheet opened as a tab,
// from the key's keydown to the frame after the next animation frame; and the longest task from
// opening the sheet to its recovery copy kept after the typing stops.
//   node bench/editor/window.js [paragraphs...]   (10000 by default)
import { startBrowser } from '../../tests/support/browser.js';
import { typedLetters } from './window-keys.js';

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
const TYPED = 30;
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const p95 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)]; };
const fmt = (ms) => (ms >= 100 ? ms.toFixed(0) : ms.toFixed(1)) + ' ms';

const browser = await startBrowser({ permissions: [] });
try {
  for (const size of SIZES.length ? SIZES : [10000]) {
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
      // The task making the sheet above is reported too, once it ends: it is not the window's.
      new PerformanceObserver((l) => {
        for (const e of l.getEntries()) if (e.startTime >= t0) window.longest = Math.max(window.longest, e.duration);
      }).observe({ type: 'longtask' });
      await ruvo.addTab({ name: 'Long.qib', bytes });
      await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
      const first = performance.now() - t0;
      const ed = ruvo.editor;
      while (ed._far?.length) await new Promise((ok) => requestAnimationFrame(ok));
      const k = ed.page.lines.findIndex((l, i) => i >= n / 2 && l.type === 'para');
      ed.focus();
      ed.select({ a: { line: k, off: 10 } });
      return { first, full: performance.now() - t0, lines: ed.page.lines.length };
    }, size);
    const times = await typedLetters(page, TYPED, 3);
    // The recovery copy is made once typing has paused.
    await page.evaluate(() => new Promise((ok) => setTimeout(ok, 3000)));
    const { longest, words } = await page.evaluate(() => ({ longest: window.longest, words: document.getElementById('words').textContent }));
    console.log(`\nThe window with a sheet of ${size.toLocaleString('en-GB')} paragraphs (${opened.lines} lines, ${words})`);
    console.log(`  opened as a tab, to its first frame          ${fmt(opened.first)}`);
    console.log(`  every line laid out                          ${fmt(opened.full)}`);
    console.log(`  typed letter, keydown to frame, median       ${fmt(median(times))}`);
    console.log(`  typed letter, keydown to frame, p95          ${fmt(p95(times))}`);
    console.log(`  longest task, opening to recovery copy kept  ${fmt(longest)}`);
    await page.close();
  }
} finally {
  await browser.close();
}
