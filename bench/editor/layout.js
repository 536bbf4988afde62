#!/usr/bin/env node
// What one changed line costs the layout that follows it, on the 10,000-paragraph benchmark sheet,
// by how the sheet's line elements are held: as shipped (every line a direct child of the sheet),
// with containment on every line, with every line kept out of layout when far from the screen,
// and grouped in blocks of 100 lines (a variant the editor does not ship: its lines stay the
// sheet's direct children). Each figure is the median of forced layouts just after one letter
// was added to a line's text, in the sheet's middle; the ratio is to the sheet as shipped.
//   node bench/editor/layout.js [paragraphs]
import { startBrowser } from '../../tests/support/browser.js';

const size = Number(process.argv[2] ?? 10000);
const SAMPLES = 15;
const VARIANTS = [
  ['as shipped', ''],
  ['contain: layout paint style on every line', 'contain: layout paint style;'],
  ['content-visibility: auto on every line, laid out once', 'content-visibility: auto; contain-intrinsic-size: auto 3em;'],
  ['grouped in blocks of 100 lines (not shipped)', 'group'],
  ['grouped, blocks kept out of layout far from the screen (not shipped)', 'group-cv'],
];

const browser = await startBrowser({ permissions: [] });
try {
  const page = await browser.open('bench/editor/index.html');
  await page.waitForFunction(() => window.ready);
  await page.evaluate((n) => window.mount('ruvo', n, false), size);
  await page.evaluate(() => window.laidOut());
  const results = [];
  for (const [name, how] of VARIANTS) {
    const ms = await page.evaluate(async ([how, samples]) => {
      const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
      const root = document.getElementById('page');
      const lines = [...root.querySelectorAll('#page > [data-l], #page > div.group > [data-l]')];
      for (const g of [...root.querySelectorAll(':scope > div.group')]) g.replaceWith(...g.children);
      document.getElementById('variant')?.remove();
      const style = document.createElement('style');
      style.id = 'variant';
      if (how.startsWith('group')) {
        for (let k = 0; k < lines.length; k += 100) {
          const g = document.createElement('div');
          g.className = 'group';
          lines[k].before(g);
          g.append(...lines.slice(k, k + 100));
        }
        style.textContent = `#page > div.group > * { margin: 0 0 0.35em; }
          ${how === 'group-cv' ? '#page > div.group { content-visibility: auto; contain-intrinsic-size: auto 3000px; }' : ''}`;
      } else if (how) {
        style.textContent = `#page > * { ${how} }`;
      }
      document.head.append(style);
      // Every line laid out once, then the screen back at the middle.
      root.getBoundingClientRect();
      for (let y = 0; y < document.scrollingElement.scrollHeight; y += innerHeight * 4) { scrollTo(0, y); await frame(); }
      const line = lines[lines.length >> 1];
      line.scrollIntoView({ block: 'center' });
      await frame();
      await frame();
      const times = [];
      for (let k = 0; k < samples; k++) {
        const text = line.querySelector('*') ? line.firstChild : line.firstChild;
        text.data += 'x';
        const t = performance.now();
        line.getBoundingClientRect();
        times.push(performance.now() - t);
        await frame();
      }
      times.sort((a, b) => a - b);
      return times[times.length >> 1];
    }, [how, SAMPLES]);
    results.push([name, ms]);
  }
  console.log(`\nOne letter's layout on a sheet of ${size.toLocaleString('en-GB')} paragraphs, median of ${SAMPLES}`);
  for (const [name, ms] of results) {
    console.log(`  ${name.padEnd(72)}${(ms.toFixed(2) + ' ms').padStart(11)}   ${(ms / results[0][1]).toFixed(2)}x`);
  }
} finally {
  await browser.close();
}
