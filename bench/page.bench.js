// Page model speed on generated pages of 100, 1,000 and 10,000 blocks: reading, writing,
// snapshots, find, a typed letter and an Enter, with ratios between sizes. Goals: reading
// and writing grow linearly; a typed letter and an Enter at 10,000 blocks cost at most
// 1.5x what they cost at 1,000; a snapshot grows linearly at most, under 5 ms at 10,000.
// For scale, ProseMirror's typed letter and Enter on a document of as many paragraphs; and
// walkLines, a pass that reads what a snapshot reads and copies nothing, whose growth between
// sizes is the heap's alone.
import { performance } from 'node:perf_hooks';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { parseXml } from '../src/qib.js';
import { readPage, writePage, snapshot, restore, findMatches, insertText, splitLine, lineLength } from '../src/page.js';
import { Schema } from 'prosemirror-model';
import { nodes as basicNodes, marks as basicMarks } from 'prosemirror-schema-basic';
import { EditorState, TextSelection } from 'prosemirror-state';
import { splitBlock } from 'prosemirror-commands';

const SIZES = [100, 1000, 10000];

function pageXml(blocks) {
  const out = ['<?xml version="1.0" encoding="UTF-8"?><content version="1">'];
  for (let k = 0; k < blocks; k++) {
    const id = `b${k.toString(36)}`;
    switch (k % 10) {
      case 0: out.push(`<heading id="${id}" level="2">Section ${k}</heading>`); break;
      case 3: out.push(`<list id="${id}" kind="bullet"><item id="${id}a">first point</item><item id="${id}b">second<list kind="number"><item id="${id}c">nested needle</item></list></item></list>`); break;
      case 6: out.push(`<table id="${id}"><row><cell><para>cell text</para></cell></row></table>`); break;
      case 8: out.push(`<todo id="${id}" done="false">call <a href="https://example.org">Needle</a> back</todo>`); break;
      default: out.push(`<para id="${id}">Some <b>bold</b> and <i>italic</i> words in paragraph ${k}, with a <mark highlight="yellow">highlight</mark>.</para>`);
    }
    out.push('\n');
  }
  out.push('</content>');
  return out.join('');
}

/**
 * Median time of one call in milliseconds. Each call is timed on its own, so a collection
 * or a `setup` (run untimed before every `every` calls) cannot land in another's figure.
 */
function time(fn, { calls = 15, setup = () => {}, every = Infinity } = {}) {
  const samples = [];
  for (let k = 0; k < calls; k++) {
    if (k % every === 0) setup();
    const t0 = performance.now();
    fn(k);
    samples.push(performance.now() - t0);
  }
  return samples.sort((x, y) => x - y)[samples.length >> 1];
}

// One operation on one page size. Each runs in a process of its own, so that the garbage
// one measurement leaves (reading 10,000 blocks leaves a great deal) is not collected
// inside the next one's figures.
function measure(blocks, op) {
  const xml = pageXml(blocks);
  const doc = { entries: [], page: parseXml(xml) };
  if (op === 'readPage') return time(() => readPage(doc));

  const page = readPage(doc);
  // A tenth of the lines typed into, so writing rebuilds some blocks and reuses the rest.
  for (let k = 0; k < page.lines.length; k += 10) {
    if (page.lines[k].type !== 'locked') insertText(page, { a: { line: k, off: 0 }, b: { line: k, off: 0 } }, 'x');
  }
  if (op === 'writePage') return time(() => writePage(page));
  if (op === 'snapshot') return time(() => snapshot(page), { calls: 31 });
  if (op === 'walkLines') return time(() => walkLines(page), { calls: 31 });
  if (op === 'findMatches') return time(() => findMatches(page, 'NEEDLE'));

  const text = page.lines.map((l, k) => k).filter((k) => page.lines[k].type !== 'locked');
  const start = snapshot(page);
  const at = (k) => {
    const line = text[(k * 7919) % text.length];
    const off = lineLength(page.lines[line]) >> 1;
    return { a: { line, off }, b: { line, off } };
  };
  splitLine(page, at(0)); // the first fresh id gathers the page's ids once
  const reset = () => restore(page, start);
  if (op === 'typedLetter') return time((k) => insertText(page, at(k), 'a'), { calls: 3000, setup: reset, every: 100 });
  if (op === 'enter') return time((k) => splitLine(page, at(k)), { calls: 3000, setup: reset, every: 50 });
  if (op === 'prosemirror typedLetter' || op === 'prosemirror enter') return measureProseMirror(blocks, op);
  throw new Error(`no such measurement: ${op}`);
}

// Reads every field a snapshot reads and allocates nothing: how much of the snapshot's growth
// between sizes is the heap's (10,000 pages' lines lie far apart and miss the processor's
// caches) rather than its own work, which is the same for every line.
let sink = 0;
function walkLines(page) {
  for (const l of page.lines) {
    sink += l.type.length + (l.attrs?.length ?? 0) + (l.runs?.length ?? 0) + (l.sep?.length ?? 0) +
      (l.subAttrs?.length ?? 0) + (l.list?.attrs.length ?? 0) + (l.src ? 1 : 0);
  }
  return sink;
}

// ProseMirror: a document of paragraphs, a letter typed and an Enter in the middle.
const pmSchema = new Schema({ nodes: basicNodes, marks: basicMarks });
function measureProseMirror(blocks, op) {
  const paras = [];
  for (let k = 0; k < blocks; k++) paras.push(pmSchema.node('paragraph', null, [pmSchema.text(`Some bold and italic words in paragraph ${k}.`)]));
  const state = EditorState.create({ doc: pmSchema.node('doc', null, paras) });
  const mid = Math.floor(state.doc.content.size / 2);
  const caret = state.apply(state.tr.setSelection(TextSelection.near(state.doc.resolve(mid))));
  if (op === 'prosemirror typedLetter') return time(() => caret.apply(caret.tr.insertText('a')), { calls: 3000 });
  return time(() => splitBlock(caret, (tr) => caret.apply(tr)), { calls: 3000 });
}

if (process.argv[2] === '--one') {
  console.log(JSON.stringify(measure(Number(process.argv[3]), process.argv[4])));
  process.exit(0);
}

const OPS = ['readPage', 'writePage', 'snapshot', 'walkLines', 'findMatches', 'typedLetter', 'enter'];
const PM_OPS = ['prosemirror typedLetter', 'prosemirror enter'];
const one = (n, op) => JSON.parse(execFileSync(process.execPath, [fileURLToPath(import.meta.url), '--one', String(n), op], { encoding: 'utf8' }));
const all = Object.fromEntries(SIZES.map((n) => [n, Object.fromEntries([...OPS, ...PM_OPS].map((op) => [op, one(n, op)]))]));

const fmt = (ms) => (ms >= 1 ? `${ms.toFixed(2)} ms` : `${(ms * 1000).toFixed(1)} µs`);
console.log(`page model, median per call    ${SIZES.map((n) => `${n} blocks`.padStart(14)).join('')}   x(1k/100)  x(10k/1k)`);
for (const op of OPS) {
  const cells = SIZES.map((n) => fmt(all[n][op]).padStart(14)).join('');
  const r1 = (all[1000][op] / all[100][op]).toFixed(2).padStart(9);
  const r2 = (all[10000][op] / all[1000][op]).toFixed(2).padStart(10);
  console.log(`  ${op.padEnd(29)}${cells}  ${r1}  ${r2}`);
}
for (const op of ['typedLetter', 'enter']) {
  const pm = `prosemirror ${op}`;
  const cells = SIZES.map((n) => fmt(all[n][pm]).padStart(14)).join('');
  const vs = SIZES.map((n) => (all[n][op] / all[n][pm]).toFixed(2)).join(' / ');
  console.log(`  ${pm.padEnd(29)}${cells}  page model ÷ prosemirror: ${vs}`);
}
const checks = [
  ['typed letter 10k ≤ 1.5 × 1k', all[10000].typedLetter <= 1.5 * all[1000].typedLetter],
  ['Enter 10k ≤ 1.5 × 1k', all[10000].enter <= 1.5 * all[1000].enter],
  ['snapshot 10k ≤ 10 × 1k (linear at most)', all[10000].snapshot <= 10 * all[1000].snapshot],
  ['snapshot of 10k blocks under 5 ms', all[10000].snapshot < 5],
];
for (const [what, ok] of checks) console.log(`  ${ok ? 'met ' : 'MISSED'} ${what}`);
