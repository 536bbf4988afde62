// Where the desktop program's start goes: the real build/quib-ruvo on a 1.2 MB sheet, driven
// through WebKitWebDriver only to read the page's own clock afterwards. Prints, in ms from the
// page's time origin, when each of its files arrived (fetched through the program's scheme
// handler, where the web view times them), the marks the window leaves on its way (the start-up
// files read, the sheet unpacked, its tab made and shown, the window ready) and the fonts.
//
//   node bench/desktop/trace.js [small]    (small: a one-line sheet)
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { display, workspace } from '../../tests/support/desktop.js';
import { bigSheet, smallSheet } from './sheet.js';

const screen = await display();

const w = workspace(screen.name);
try {
  const big = join(w.root, 'big.qib');
  writeFileSync(big, process.argv[2] === 'small' ? await smallSheet() : await bigSheet());
  const s = await w.start([big]);
  try {
    const t = await s.run(`
      const nav = performance.getEntriesByType('navigation')[0];
      const files = performance.getEntriesByType('resource').map((r) => [r.name.replace(/^.*\\/\\/app\\//, ''), Math.round(r.startTime), Math.round(r.responseEnd)]);
      const marks = performance.getEntriesByType('mark').map((m) => [m.name, Math.round(m.startTime)]);
      const fonts = [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family + ' ' + f.weight + ' ' + f.style);
      return { nav: nav && { responseEnd: Math.round(nav.responseEnd), domInteractive: Math.round(nav.domInteractive), domContentLoaded: Math.round(nav.domContentLoadedEventEnd), load: Math.round(nav.loadEventEnd) }, files, marks, fonts };`);
    console.log('page document:', JSON.stringify(t.nav));
    console.log(`files fetched (${t.files.length}), [name, start, end] ms:`);
    for (const f of t.files) console.log('  ', f.join('  '));
    console.log('marks:', JSON.stringify(t.marks));
    console.log('fonts loaded:', JSON.stringify(t.fonts));
  } finally {
    await s.end();
  }
} finally {
  w.remove();
  screen.stop();
}
