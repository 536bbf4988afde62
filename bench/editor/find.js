#!/usr/bin/env node
// Times the window's find bar on a sheet of 10,000 lines, in the window itself (src/index.html,
// browser host) in headless Chromium: find as you type (the count and highlights for each typed
// letter, from the key to the frame painted) and Replace all of 2,000 matches (from the press to
// the sheet's elements changed, and to the frame painted).
import { startBrowser } from '../../tests/support/browser.js';

const LINES = 10000;
const QUERIES = ['harbour', 'the morning', 'silver pattern'];
const ROUNDS = 3;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const p95 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)]; };
const fmt = (ms) => (ms >= 100 ? ms.toFixed(0) : ms.toFixed(1)) + ' ms';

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
    while (ruvo.editor._far.length) await new Promise((ok) => setTimeout(ok, 50));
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

const browser = await startBrowser({ permissions: [] });
browser.context.setDefaultTimeout(300000);
try {
  const page = await browser.context.newPage();
  await page.goto(browser.url + 'src/index.html');
  await page.waitForFunction(() => globalThis.ruvo?.ready === true, null, { timeout: 300000 });
  await openLong(page, false);
  const typed = [];
  let shown = [];
  for (let r = 0; r < ROUNDS; r++) {
    for (const query of QUERIES) {
      await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 0 } }));
      await page.keyboard.press('Control+f');
      for (const letter of query) {
        await armFindKey(page);
        await page.keyboard.type(letter);
        typed.push(await page.evaluate(() => window.findTiming));
      }
      shown.push(`"${query}": ${await page.textContent('#find-count')}`);
      await page.keyboard.press('Escape');
    }
  }
  shown = [...new Set(shown)];
  await page.close();

  const replace = [];
  for (let r = 0; r < ROUNDS; r++) {
    const p = await browser.context.newPage();
    await p.goto(browser.url + 'src/index.html');
    await p.waitForFunction(() => globalThis.ruvo?.ready === true, null, { timeout: 300000 });
    await openLong(p, true);
    await p.keyboard.press('Control+h');
    await p.keyboard.type('zebra');
    await p.fill('#find-r', 'okapi');
    replace.push(await p.evaluate(async () => {
      const before = document.getElementById('find-count').textContent;
      const t0 = performance.now();
      document.getElementById('find-all').click();
      const dom = performance.now() - t0;
      await new Promise((ok) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = ok; ch.port2.postMessage(0); }));
      return { dom, frame: performance.now() - t0, before, after: document.getElementById('find-count').textContent };
    }));
    await p.close();
  }

  console.log(`\nThe find bar on a sheet of ${LINES.toLocaleString('en-GB')} lines (${shown.join('; ')})`);
  const rows = [
    ['find as you type, key to count shown, median', median(typed.map((t) => t.dom))],
    ['find as you type, key to frame painted, median', median(typed.map((t) => t.frame))],
    ['find as you type, key to frame painted, p95', p95(typed.map((t) => t.frame))],
    [`Replace all (${replace[0].before} -> ${replace[0].after}), to the DOM`, median(replace.map((t) => t.dom))],
    ['Replace all, to frame painted', median(replace.map((t) => t.frame))],
  ];
  for (const [label, v] of rows) console.log(`${label.padEnd(60)}${fmt(v).padStart(10)}`);
} finally {
  await browser.close();
}
