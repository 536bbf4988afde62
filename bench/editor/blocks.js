#!/usr/bin/env node
// What a very long sheet would gain if its line elements were held in blocks, in Chromium. The
// editor keeps every line a direct child of the sheet; this measures, on the benchmark sheet
// built with the editor's own line elements and styles, what that costs at 100,000 paragraphs
// against two arrangements the editor does not ship: lines in blocks of 100, far blocks skipping
// layout, and the same with far blocks left empty until they come near. The first arrangement is
// the least work any sheet of direct children can ask of the browser (every far line skipping
// layout), so the gap is the structure's alone. Each arrangement gets a fresh page; a letter and a
// new line are changes made straight to the elements near the top, timed to the frame after.
//   node bench/editor/blocks.js [paragraphs]
import { startBrowser } from '../../tests/support/browser.js';
import { fmt } from './turns.js';

const size = Number(process.argv[2] ?? 100000);
const SAMPLES = 9;
const BLOCK = 100;
const VARIANTS = [
  ['direct children, far lines skipping layout', 'flat'],
  ['in blocks of 100, far blocks skipping layout (not shipped)', 'blocks'],
  ['in blocks of 100, far blocks empty until near (not shipped)', 'empty'],
];

async function measure(browser, how) {
  const page = await browser.open('bench/editor/index.html');
  await page.waitForFunction(() => window.ready);
  return page.evaluate(async ([how, size, samples, block]) => {
    const { sheetBlocks } = await import('/bench/editor/sheet.js');
    const { readPage } = await import('/src/page.js');
    const { parseXml } = await import('/src/qib.js');
    const { buildLine, numberLabels } = await import('/src/editor-paint.js');
    const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
    let longest = 0;
    new PerformanceObserver((l) => { for (const e of l.getEntries()) longest = Math.max(longest, e.duration); })
      .observe({ type: 'longtask' });
    const xml = `<content>${sheetBlocks(size).map((b) => (b.type === 'heading'
      ? `<heading level="2">${b.runs[0].text}</heading>`
      : `<para>${b.runs.map((r) => (r.b ? `<b>${r.text}</b>` : r.i ? `<i>${r.text}</i>` : r.text)).join('')}</para>`)).join('\n')}</content>`;
    const { lines } = readPage({ entries: [], manifest: null, page: parseXml(xml), pageText: xml });
    const labels = numberLabels(lines);
    const root = document.getElementById('page');
    root.contentEditable = 'true';
    root.classList.add('lone-lines');
    const style = document.createElement('style');
    style.textContent = `#page > [data-off] { content-visibility: hidden; contain-intrinsic-size: auto 3em; }
      #page > div.block { margin: 0; padding: 0; }
      #page > div.block > * { margin: 0 0 0.35em; contain: layout; }
      #page > div.block[data-off] { contain-intrinsic-size: auto ${block * 5}em; }`;
    document.head.append(style);
    await document.fonts.load('400 1em "Source Sans 3"');
    await frame();
    longest = 0;
    const t0 = performance.now();
    const into = document.createDocumentFragment();
    const near = (k) => k < block;
    if (how === 'flat') {
      lines.forEach((line, k) => {
        const el = buildLine(line, labels[k], {});
        el.setAttribute('data-l', String(k));
        if (!near(k)) el.setAttribute('data-off', '');
        into.append(el);
      });
    } else {
      for (let k = 0; k < lines.length; k += block) {
        const blk = document.createElement('div');
        blk.className = 'block';
        if (!near(k)) blk.setAttribute('data-off', '');
        if (how === 'blocks' || near(k)) {
          for (let j = k; j < Math.min(lines.length, k + block); j++) {
            const el = buildLine(lines[j], labels[j], {});
            el.setAttribute('data-l', String(j));
            blk.append(el);
          }
        }
        into.append(blk);
      }
    }
    root.append(into);
    const built = performance.now() - t0;
    await frame();
    const first = performance.now() - t0;
    const lineAt = (k) => (how === 'flat' ? root.children[k] : root.firstChild.children[k]);
    const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
    const letter = [];
    for (let s = 0; s < samples; s++) {
      const t = performance.now();
      const text = [...lineAt(10).childNodes].find((n) => n.nodeType === Node.TEXT_NODE);
      text.appendData('x');
      await frame();
      letter.push(performance.now() - t);
    }
    const enter = [];
    for (let s = 0; s < samples; s++) {
      const t = performance.now();
      lineAt(10).after(buildLine(lines[11], labels[11], {}));
      await frame();
      enter.push(performance.now() - t);
    }
    root.replaceChildren();
    style.remove();
    return { built, first, letter: median(letter), enter: median(enter), longest };
  }, [how, size, SAMPLES, BLOCK]).finally(() => page.close());
}

const browser = await startBrowser({ permissions: [] });
try {
  const rows = [];
  for (const [name, how] of VARIANTS) rows.push([name, await measure(browser, how)]);
  console.log(`\nA sheet of ${size.toLocaleString('en-GB')} paragraphs by how its lines are held (median of ${SAMPLES} for each change)`);
  const cols = [['elements built', 'built'], ['first frame', 'first'], ['letter to frame', 'letter'],
    ['new line to frame', 'enter'], ['longest task', 'longest']];
  console.log(`${''.padEnd(62)}${cols.map(([c]) => c.padStart(18)).join('')}`);
  for (const [name, r] of rows) {
    console.log(`${name.padEnd(62)}${cols.map(([, k]) => `${fmt(r[k])} ${(r[k] / rows[0][1][k]).toFixed(2).padStart(5)}x`.padStart(18)).join('')}`);
  }
} finally {
  await browser.close();
}
