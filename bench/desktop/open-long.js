// How long the desktop program's own web view (WebKitGTK) stops answering while a long sheet
// opens as a tab: the longest gap between ticks of a 5 ms timer, from the open until a few
// seconds after, for sheets of paragraphs and of list items, and for a page of 115 MB (200,000
// paragraphs of a hundred numbers each, 25 MB packed).
//   node bench/desktop/open-long.js [lines...]   (16000 70000 by default)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newQib, readZip, writeZip } from '../../src/qib.js';
import { display, workspace } from '../../tests/support/desktop.js';

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);

/** A sheet of `n` one-word lines, each a paragraph or an item of one bulleted list. */
async function sheet(kind, n) {
  const base = readZip(await newQib({ title: 'T', blocks: [{ type: 'para', words: 'x' }] }));
  const numbers = (i) => Array.from({ length: 100 }, (_, k) => (i * 131 + k * 7919) % 100003).join(' ');
  const body = kind === 'big' ? Array.from({ length: n }, (_, i) => `<para>${numbers(i)}</para>`).join('')
    : kind === 'para' ? '<para>a</para>'.repeat(n) : `<list kind="bullet">${'<item>a</item>'.repeat(n)}</list>`;
  const xml = `<?xml version="1.0" encoding="UTF-8"?><content version="1">${body}</content>`;
  const entries = [];
  for (const e of base) {
    const data = e.name === 'document/content.xml' ? new TextEncoder().encode(xml) : await e.data();
    entries.push({ name: e.name, data, store: e.name === 'mimetype' });
  }
  return writeZip(entries);
}

const screen = await display();
const ws = workspace(screen.name);
try {
  mkdirSync(join(ws.root, 'sheets'), { recursive: true });
  const files = [];
  const cases = (SIZES.length ? SIZES : [16000, 70000]).flatMap((n) => [['para', n], ['item', n]]);
  for (const [kind, n] of [...cases, ['big', 200000]]) {
    const path = join(ws.root, 'sheets', `${kind}-${n}.qib`);
    writeFileSync(path, await sheet(kind, n));
    files.push({ kind, n, path });
  }
  // Every sheet is named at the start, so each is granted; each is opened again, measured.
  const s = await ws.start(files.map((f) => f.path), { ready: `return globalThis.ruvo?.ready === true && ruvo.tabs.length === ${files.length}` });
  try {
    for (const f of files) {
      const r = await s.run(`const bytes = await ruvoShell.invoke('read_file', { path: args[0] });
        let last = performance.now(), longest = 0, go = true;
        const beat = () => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; if (go) setTimeout(beat, 5); };
        beat();
        const t0 = performance.now();
        await ruvo.addTab({ name: 'again.qib', bytes });
        const opened = performance.now() - t0;
        await new Promise((ok) => setTimeout(ok, 6000));
        go = false;
        ruvo.closeNow(ruvo.win.active);
        return { opened, longest };`, f.path);
      const what = { para: 'paragraphs', item: 'list items', big: 'paragraphs, a 115 MB page' }[f.kind];
      console.log(`${f.n} ${what}: opened as a tab in ${r.opened.toFixed(0)} ms, the window held at most ${r.longest.toFixed(0)} ms`);
    }
  } finally {
    await s.end();
  }
} finally {
  ws.remove();
  await screen.stop();
}
