// Round-trip properties of the page model over generated pages of the whole vocabulary:
// read and written with no edit, a page gives its text back (separators apart); after
// random edits, what is written reads back as the same lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseXml, writeXml, newQib, openQib, saveQib } from '../src/qib.js';
import * as P from '../src/page.js';
import { load, written } from './page-fixture.js';

/** A small seeded generator (mulberry32), so a failure can be replayed. */
function random(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (xs) => xs[int(xs.length)], chance: (p) => next() < p };
}

const WORDS = ['sea', 'Kelvin', 'Straße', 'a&amp;b', '&lt;x&gt;', '😀', 'σίσυφος', ' ', '  two  ', 'ſ'];

// Inline markup in the writer's own form, so that an untouched block writes back to it.
function inline(r, depth = 0) {
  const parts = [];
  const n = 1 + r.int(4);
  for (let k = 0; k < n; k++) {
    const roll = depth > 2 ? 0 : r.int(10);
    const inner = () => inline(r, depth + 1);
    if (roll < 5) parts.push(r.pick(WORDS));
    else if (roll === 5) parts.push('<br/>');
    else if (roll === 6) {
      const flag = r.pick(['b', 'i', 'u', 's', 'code']);
      parts.push(`<${flag}>${inner()}</${flag}>`);
    }
    else if (roll === 7) parts.push(`<a href="https://e.org/${k}"${r.chance(0.5) ? ' note="n1"' : ''}>${inner()}</a>`);
    else if (roll === 8) parts.push(`<mark${r.chance(0.5) ? ' highlight="yellow"' : ''}>${inner()}</mark>`);
    else parts.push('');
  }
  return parts.join('');
}

function list(r, depth) {
  const kind = r.pick(['', ' kind="bullet"', ' kind="number"', ' kind="todo"']);
  const n = 1 + r.int(3);
  let items = '';
  for (let k = 0; k < n; k++) {
    const done = r.chance(0.3) ? ` done="${r.pick(['true', 'false'])}"` : '';
    const nested = depth < 3 && r.chance(0.35) ? list(r, depth + 1) : '';
    const ws = r.chance(0.3) ? '\n  ' : '';
    items += `${ws}<item id="i${depth}${k}${r.int(1e6)}"${done}>${inline(r)}${nested}</item>`;
  }
  const start = depth === 0 && r.chance(0.3) ? ' start="3"' : '';
  return `<list${depth === 0 ? ` id="l${r.int(1e6)}"` : ''}${kind}${start}>${items}</list>`;
}

function block(r, k) {
  const id = ` id="b${k}"`;
  switch (r.int(9)) {
    case 0: return `<para${id}${r.chance(0.3) ? ' align="center"' : ''}>${inline(r)}</para>`;
    case 1: return `<heading${id} level="${1 + r.int(3)}">${inline(r)}</heading>`;
    case 2: return `<quote${id}>${inline(r)}</quote>`;
    case 3: return `<todo${id} done="${r.pick(['true', 'false'])}">${inline(r)}</todo>`;
    case 4: case 5: return list(r, 0);
    case 6: return `<table${id}><row><cell><para>in a table</para></cell></row></table>`;
    case 7: return r.pick(['<!-- a comment -->', '<?pi data?>', `<para${id}><b class="x">locked</b></para>`]);
    default: return `<para${id}>${inline(r)}</para>`;
  }
}

/** A page's kids as blocks and their separators; `gaps` leaves some separators out. */
function generate(seed, gaps) {
  const r = random(seed);
  const blocks = [];
  const n = 1 + r.int(12);
  for (let k = 0; k < n; k++) blocks.push([block(r, k), gaps && r.chance(0.3) ? '' : r.pick(['\n', '\n\n', '\n  '])]);
  const lead = r.pick(['', '\n']);
  return {
    body: lead + blocks.map(([b, sep]) => b + sep).join(''),
    expected: lead + blocks.map(([b, sep]) => b + (sep || '\n')).join(''),
  };
}

/** Every line as its type, depth, list kind and runs (text and marks). */
const lines = (page) => page.lines.filter((l) => !l.ghost).map((l) =>
  l.type === 'locked' ? 'locked' : [l.type, l.depth, P.listKindOf(l), P.styleOf(l), ...l.runs.map((x) => `${x.text}|${P.markKey(x.m)}`)].join(' '));

test('read and written with no edit, a page gives its text back, separators added where none stood', () => {
  for (let seed = 1; seed <= 300; seed++) {
    const { body, expected } = generate(seed, seed % 2 === 0);
    const page = load(body);
    assert.equal(written(page), expected, `seed ${seed}`);
    assert.equal(page.edited, false, `seed ${seed}`);
  }
});

function randomEdit(r, page) {
  const n = page.lines.length;
  const pos = () => {
    const line = r.int(n);
    const len = P.lineLength(page.lines[line]);
    return { line, off: r.int(len + 1) };
  };
  const sel = () => ({ a: pos(), b: pos() });
  const caret = () => { const p = pos(); return { a: p, b: p }; };
  const text = () => r.pick(['x', 'Hello', ' ', '😀', 'a\nb', '\r\n', '\u0001', 'ß', '']);
  const edits = [
    () => P.insertText(page, sel(), text()),
    () => P.deleteRange(page, sel()),
    () => P.splitLine(page, caret()),
    () => P.breakLine(page, caret()),
    () => P.joinBackward(page, r.int(n)),
    () => P.joinForward(page, r.int(n)),
    () => P.setStyle(page, sel(), r.pick(['para', 'h1', 'h2', 'h3'])),
    () => P.toggleList(page, sel(), r.pick(['bullet', 'number', 'todo'])),
    () => P.indent(page, r.int(n)),
    () => P.outdent(page, r.int(n)),
    () => P.toggleDone(page, r.int(n)),
    () => P.toggleMark(page, sel(), r.pick(['b', 'i', 'u', 's', 'code', 'mark'])),
    () => P.setLink(page, sel(), r.pick(['https://x.org', null])),
    () => P.pasteText(page, sel(), r.pick(['one\ntwo', 'a\r\n\r\nb', 'x'])),
    () => P.replaceAll(page, r.pick(['a', 'S', 'e']), r.pick(['', 'zz'])),
  ];
  r.pick(edits)();
}

test('after random edits, what is written reads back as the same lines', () => {
  for (let seed = 1; seed <= 150; seed++) {
    const r = random(seed * 7919);
    const page = load(generate(seed, true).body);
    const snaps = [];
    for (let step = 0; step < 25; step++) {
      if (r.chance(0.2)) snaps.push(P.snapshot(page));
      if (snaps.length && r.chance(0.1)) P.restore(page, r.pick(snaps));
      else randomEdit(r, page);
      if (step % 5 === 4 || step === 24) {
        const text = written(page);
        const again = load(text);
        assert.deepEqual(lines(again), lines(page), `seed ${seed}, step ${step}`);
        assert.equal(written(again), text, `seed ${seed}, step ${step}: a written page writes back the same`);
      }
    }
  }
});

test('through a real package: the page typed into is saved and read back', async () => {
  const bytes = await newQib({ title: 'T', blocks: [{ type: 'heading', words: 'Title', attrs: { level: '1' } }, { type: 'para', words: '' }] });
  const doc = await openQib(bytes);
  const page = P.readPage(doc);
  P.insertText(page, { a: { line: 1, off: 0 }, b: { line: 1, off: 0 } }, 'words & more');
  P.writePage(page);
  const again = P.readPage(await openQib(await saveQib(doc)));
  assert.deepEqual(lines(again), lines(page));
  assert.equal(P.lineText(again.lines[1]), 'words & more');
  assert.equal(writeXml(again.doc.page), writeXml(parseXml(writeXml(doc.page))));
});
