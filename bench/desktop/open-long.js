// How long the desktop program's own web view (WebKitGTK) stops answering while a long sheet
// opens as a tab: the longest gap between ticks of a 5 ms timer, from the open until a few
// seconds after, for sheets of paragraphs and of list items, for a page of 115 MB (200,000
// paragraphs of a hundred numbers each, 25 MB packed), and for a page of 500 MiB that packs
// into about 5.5 MB (paragraphs of a thousand letters, much alike). The longest hold is split
// three ways: before the sheet's first paint (reading the file into a tab), the first paint
// itself (from the tab made to the tab shown), and after it. The 500 MiB page is opened in a
// program of its own, whose web view's peak memory is given, with the shares the status bar
// showed.
//   node bench/desktop/open-long.js [lines...]   (16000 70000 by default)
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newQib, readZip, writeZip } from '../../src/qib.js';
import { display, workspace } from '../../tests/support/desktop.js';

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
const MiB = 2 ** 20;

/** A sheet of `n` lines of one kind, packed. */
async function sheet(kind, n) {
  const base = readZip(await newQib({ title: 'T', blocks: [{ type: 'para', words: 'x' }] }));
  const head = '<?xml version="1.0" encoding="UTF-8"?><content version="1">';
  const entries = [];
  for (const e of base) {
    const data = e.name === 'document/content.xml' ? pageBytes(kind, n, head) : await e.data();
    entries.push({ name: e.name, data, store: e.name === 'mimetype' });
  }
  return writeZip(entries);
}

const WORDS = 'the quick brown fox jumps over a lazy dog while seven wise owls keep watch on old stone walls near quiet rivers'.split(' ');

/** The page's bytes: for 'huge', paragraphs until the page is `n` bytes long. */
function pageBytes(kind, n, head) {
  const tail = '</content>';
  if (kind !== 'huge') {
    const numbers = (i) => Array.from({ length: 100 }, (_, k) => (i * 131 + k * 7919) % 100003).join(' ');
    const body = kind === 'big' ? Array.from({ length: n }, (_, i) => `<para>${numbers(i)}</para>`).join('')
      : kind === 'para' ? '<para>a</para>'.repeat(n) : `<list kind="bullet">${'<item>a</item>'.repeat(n)}</list>`;
    return new TextEncoder().encode(head + body + tail);
  }
  // A thousand letters of the same few words, turned round, with the paragraph's number and
  // now and then a number drawn at random: it packs about a hundred to one.
  let seed = 1;
  const out = Buffer.alloc(n);
  let at = out.write(head);
  for (let i = 0; ; i++) {
    let s = '<para>';
    for (let k = 0; s.length < 1000; k++) {
      s += WORDS[(i + k * 3) % WORDS.length] + ' ';
      if (k % 120 === 119 && i % 3 === 0) s += ((seed = (seed * 1103515245 + 12345) % 2147483648) % 100000) + ' ';
    }
    s += i + '</para>';
    if (at + s.length + tail.length > n) break;
    at += out.write(s, at);
  }
  at += out.write(tail, at);
  return new Uint8Array(out.buffer, out.byteOffset, at);
}

// Opens the file again as a tab, timing it and the gaps between a timer's ticks, and noting
// the shares the status bar shows; the first paint is the part between two marks the window makes.
const MEASURE = `const bytes = await ruvoShell.invoke('read_file', { path: args[0] });
  performance.clearMarks();
  const gaps = [], shares = [];
  let last = performance.now(), go = true;
  const beat = () => {
    const now = performance.now();
    gaps.push([last, now]);
    last = now;
    const said = document.getElementById('opening')?.textContent.match(/(\\d+)%/);
    if (said && shares.at(-1) !== +said[1]) shares.push(+said[1]);
    if (go) setTimeout(beat, 5);
  };
  beat();
  const t0 = performance.now();
  await ruvo.addTab({ name: 'again.qib', bytes });
  const opened = performance.now() - t0;
  await new Promise((ok) => setTimeout(ok, 6000));
  go = false;
  const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
  const made = at('ruvo-tab-made'), shown = at('ruvo-tab-shown');
  let before = 0, paint = 0, after = 0;
  for (const [a, b] of gaps) {
    if (b < made) before = Math.max(before, b - a);
    else if (a > shown) after = Math.max(after, b - a);
    else paint = Math.max(paint, b - a);
  }
  ruvo.closeNow(ruvo.win.active);
  return { opened, before, paint, after, shares };`;

const say = (what, r) => console.log(`${what}: opened as a tab in ${r.opened.toFixed(0)} ms, the window held at most ` +
  `${Math.max(r.before, r.paint, r.after).toFixed(0)} ms: ${r.before.toFixed(0)} ms before the first paint, ` +
  `${r.paint.toFixed(0)} ms by it, ${r.after.toFixed(0)} ms after it`);

/** The peak resident memory of the workspace's web view processes, in MiB. */
function webViewPeak(ws) {
  let peak = 0;
  const ours = new Set(ws.pids().map(String));
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const parent = status.match(/^PPid:\s+(\d+)/m)[1];
      if (!ours.has(parent) || !/^Name:\s+WebKitWebProces/m.test(status)) continue;
      peak = Math.max(peak, Number(status.match(/^VmHWM:\s+(\d+)/m)[1]) / 1024);
    } catch {
      // Gone already.
    }
  }
  return peak;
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
      const what = { para: 'paragraphs', item: 'list items', big: 'paragraphs, a 115 MB page' }[f.kind];
      say(`${f.n} ${what}`, await s.run(MEASURE, f.path));
    }
  } finally {
    await s.end();
  }

  // The large page in a program of its own: it starts on a small sheet at the same place, so
  // the place is granted, and the large one is written there once the window is ready.
  const path = join(ws.root, 'sheets', 'huge.qib');
  writeFileSync(path, await sheet('para', 1));
  const bytes = await sheet('huge', 500 * MiB);
  const h = await ws.start([path], { ready: 'return globalThis.ruvo?.ready === true && ruvo.tabs.length === 1' });
  try {
    await h.run('ruvo.closeNow(ruvo.win.active);');
    writeFileSync(path, bytes);
    const r = await h.run(MEASURE, path);
    say(`a 500 MiB page (${(bytes.length / 1e6).toFixed(1)} MB packed)`, r);
    console.log(`  the status bar showed ${r.shares.length} shares: ${r.shares.join(' ')}; the web view's peak memory ${webViewPeak(ws).toFixed(0)} MiB`);
  } finally {
    await h.end();
  }
} finally {
  ws.remove();
  await screen.stop();
}
