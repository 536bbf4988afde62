import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  deleteRange, insertText, splitLine, breakLine, joinBackward, joinForward, setStyle, toggleList,
  indent, outdent, toggleDone, hasMark, setMark, toggleMark, setLink, linkAt, styleOf, listKindOf,
  lineAttr, lineText, isTodo, isDone, writePage, replaceMatch,
} from '../src/page.js';
import { load, written, sel, shape, ID } from './page-fixture.js';

const TABLE = '<table id="t"><row/></table>';

test('deleting across a locked table takes the words on both sides and joins nothing', () => {
  const page = load(`<para id="a">hello</para>${TABLE}<para id="b">world</para>`);
  assert.deepEqual(deleteRange(page, sel(2, 2, 0, 2)), { line: 0, off: 2 });
  assert.deepEqual(shape(page), ['para:he', 'locked:', 'para:rld']);
  assert.equal(page.lines[1].src.name, 'table');
});

test('deleting the only text lines between locked blocks leaves a stand-by paragraph after them', () => {
  const page = load(`${TABLE}<para>mid</para><para>dle</para><divider id="d"/>`);
  assert.deepEqual(deleteRange(page, sel(0, 0, 3, 0)), { line: 2, off: 0 });
  assert.deepEqual(shape(page), ['locked:', 'locked:', 'para:']);
  assert.equal(page.lines[2].ghost, true);
  assert.equal(written(page), `${TABLE}\n<divider id="d"/>\n`);
});

test('a selection from a locked line removes the words before its end and lands on the next text line', () => {
  const page = load(`<para>a</para>${TABLE}<para>mid</para><para>words</para>`);
  assert.deepEqual(deleteRange(page, sel(1, 0, 3, 2)), { line: 2, off: 0 });
  assert.deepEqual(shape(page), ['para:a', 'locked:', 'para:rds']);
});

test('deleting across a heading and a paragraph leaves one heading holding both remainders', () => {
  const page = load('<heading id="h" level="2">Title</heading><quote>in between</quote><para id="p">body</para>');
  assert.deepEqual(deleteRange(page, sel(0, 2, 2, 1)), { line: 0, off: 2 });
  assert.deepEqual(shape(page), ['heading:Tiody']);
  assert.deepEqual(page.lines[0].attrs, [['id', 'h'], ['level', '2']]);
  assert.equal(written(page), '<heading id="h" level="2">Tiody</heading>\n');
});

test('typing takes the letter before’s marks, never carrying a link past its end', () => {
  const page = load('<para><b>bold</b><a href="h">link</a></para>');
  insertText(page, sel(0, 8), 'X');
  insertText(page, sel(0, 6), 'Y');
  insertText(page, sel(0, 0), 'Z');
  const runs = page.lines[0].runs.map((r) => [r.text, Object.keys(r.m).join()]);
  assert.deepEqual(runs, [['Zbold', 'b'], ['liYnk', 'a'], ['X', '']]);
  assert.deepEqual(insertText(page, sel(0, 1, 0, 3), '😀'), { line: 0, off: 3 }, 'counts code units');
  assert.equal(lineText(page.lines[0]), 'Z😀ldliYnkX');
  assert.deepEqual(insertText(page, sel(0, 0), 'i', { i: true }), { line: 0, off: 1 });
  assert.deepEqual(page.lines[0].runs[0], { text: 'i', m: { i: true } });
});

test('typing on a locked line, or typing nothing, changes nothing', () => {
  const page = load(`${TABLE}<para>x</para>`);
  assert.deepEqual(insertText(page, sel(0, 0), 'a'), { line: 0, off: 0 });
  assert.deepEqual(insertText(page, sel(1, 0), ''), { line: 1, off: 0 });
  assert.equal(page.edited, false);
  assert.deepEqual(breakLine(page, sel(1, 1)), { line: 1, off: 2 });
  assert.equal(lineText(page.lines[1]), 'x\n');
});

test('Enter makes the line the place calls for', () => {
  const cases = [
    // body, caret, lines after, new line's attributes (id apart)
    ['<heading id="h" level="2" align="center">Title</heading>', 5, ['heading:Title', 'para:'], [['align', 'center']]],
    ['<heading id="h" level="2">Title</heading>', 2, ['heading:Ti', 'heading:tle'], [['level', '2']]],
    ['<todo id="t" done="true" indent="1">old</todo>', 1, ['todo:o', 'para:ld'], [['indent', '1']]],
    ['<list kind="todo"><item id="i" done="true">job</item></list>', 3, ['item0:job', 'item0:'], [['done', 'false']]],
    ['<quote align="right">q</quote>', 0, ['quote:', 'quote:q'], [['align', 'right']]],
    ['<list><item>a<list><item>b<list><item></item></list></item></list></item></list>', 0, ['item0:a', 'item1:b', 'item1:'], []],
    ['<list><item>a</item><item></item></list>', 0, ['item0:a', 'para:'], []],
  ];
  for (const [body, off, want, attrs] of cases) {
    const page = load(body);
    const last = page.lines.length - 1;
    const grows = want.length > page.lines.length;
    const caret = splitLine(page, sel(last, off));
    assert.deepEqual(shape(page), want, body);
    assert.deepEqual(caret, grows ? { line: last + 1, off: 0 } : { line: last, off: 0 }, body);
    const made = page.lines[grows ? last + 1 : last];
    if (grows) {
      assert.match(lineAttr(made, 'id'), ID, body);
      assert.deepEqual(made.attrs.slice(1), attrs, body);
    }
  }
});

test('lines made by Enter carry a fresh id, except beside the companion editor’s log', () => {
  const ids = new Set();
  const page = load('<para id="aaaa">x</para>');
  for (let k = 0; k < 50; k++) splitLine(page, sel(k, 0));
  for (const l of page.lines) ids.add(lineAttr(l, 'id'));
  assert.equal(ids.size, 51);
  const plain = load('<para id="aaaa">x</para>', { crdt: true });
  splitLine(plain, sel(0, 1));
  assert.deepEqual(plain.lines[1].attrs, []);
});

test('a new line’s id is none of the ids already in the page, however deep', () => {
  // Draws of "aaaa", "bbbb", "cccc", … in turn: the first three are taken inside the page.
  const draw = crypto.getRandomValues;
  let k = 0;
  crypto.getRandomValues = (a) => (a instanceof Uint8Array && a.length === 4 ? a.fill(k++) : draw.call(crypto, a));
  try {
    const page = load('<table><row><cell><para id="aaaa">x</para></cell></row></table>'
      + '<list id="bbbb"><item id="cccc"><para>y</para></item></list><para>z</para>');
    splitLine(page, sel(2, 1));
    assert.equal(lineAttr(page.lines[3], 'id'), 'dddd');
  } finally {
    crypto.getRandomValues = draw;
  }
});

test('Backspace at a line’s start', () => {
  const item = load('<para>p</para><list><item>a<list><item>b</item></list></item></list>');
  assert.deepEqual(joinBackward(item, 2), { line: 2, off: 0 });
  assert.deepEqual(shape(item), ['para:p', 'item0:a', 'item0:b'], 'up a level, no join');
  assert.deepEqual(joinBackward(item, 1), { line: 1, off: 0 });
  assert.deepEqual(shape(item), ['para:p', 'para:a', 'item0:b'], 'out of its list');

  const locked = load(`<para>top</para>${TABLE}<para>words</para><para></para>`);
  assert.equal(joinBackward(locked, 2), null);
  assert.equal(locked.edited, false);
  joinForward(locked, 2);
  assert.deepEqual(shape(locked), ['para:top', 'locked:', 'para:words']);
  const empty = load(`<para>top</para>${TABLE}<para></para>`);
  assert.deepEqual(joinBackward(empty, 2), { line: 0, off: 3 });
  assert.deepEqual(shape(empty), ['para:top', 'locked:']);

  // The only text line goes: a stand-by paragraph takes its place, so there is still somewhere
  // to type, written only once typed into.
  const alone = load(`${TABLE}\n<para id="e"></para>\n`);
  assert.deepEqual(joinBackward(alone, 1), { line: 1, off: 0 });
  assert.deepEqual(shape(alone), ['locked:', 'para:']);
  assert.equal(alone.lines[1].ghost, true);
  assert.equal(written(alone), `${TABLE}\n`);
  insertText(alone, sel(1, 0), 'x');
  assert.match(written(alone), /^<table id="t"><row\/><\/table>\n<para id="[a-z0-9]{4}">x<\/para>\n$/);

  const join = load('<heading id="h">He</heading><para><b>llo</b></para>');
  assert.deepEqual(joinBackward(join, 1), { line: 0, off: 2 });
  assert.deepEqual(shape(join), ['heading:Hello']);
  assert.equal(joinBackward(join, 0), null);
});

test('Delete at a line’s end does nothing next to a locked block', () => {
  const page = load(`<para>a</para>${TABLE}<para>b</para><para>c</para>`);
  assert.equal(joinForward(page, 0), null);
  assert.equal(joinForward(page, 1), null);
  assert.equal(joinForward(page, 3), null);
  assert.deepEqual(joinForward(page, 2), { line: 2, off: 1 });
  assert.deepEqual(shape(page), ['para:a', 'locked:', 'para:bc']);
});

test('styles: a heading level on an item brings the deeper items below it up', () => {
  const page = load('<list id="l"><item id="a" done="false">a<list><item>b<list><item>c</item></list></item></list></item><item>d</item></list>');
  setStyle(page, sel(0, 0), 'h2');
  assert.deepEqual(shape(page), ['heading:a', 'item0:b', 'item1:c', 'item0:d']);
  assert.deepEqual(page.lines[0].attrs, [['id', 'a'], ['level', '2']]);
  assert.equal(styleOf(page.lines[0]), 'h2');
  const quote = load('<quote id="q" align="center">x</quote><todo id="t" done="true">y</todo><heading level="5">z</heading>TEXT');
  assert.deepEqual(quote.lines.map(styleOf), ['quote', 'todo', 'h5', null]);
  setStyle(quote, sel(0, 0, 3, 0), 'para');
  assert.deepEqual(quote.lines.map((l) => l.attrs ?? null), [[['id', 'q'], ['align', 'center']], [['id', 't']], [], null]);
  assert.equal(quote.lines[0].inline, true, 'words keep their nodes');
});

test('bulleting paragraphs below a list extends it only when its kind is set alike', () => {
  const body = (attrs) => `<list id="l"${attrs}><item>x</item></list><para id="a" level="3">a</para><heading id="b">b</heading>`;
  const page = load(body(' kind="bullet"'));
  toggleList(page, sel(1, 0, 2, 0), 'bullet');
  assert.deepEqual(shape(page), ['item0:x', 'item0:a', 'item0:b']);
  assert.equal(page.lines[2].list, page.lines[0].list);
  assert.deepEqual(page.lines[1].attrs, [['id', 'a']]);

  const bare = load(body(''));
  toggleList(bare, sel(1, 0, 2, 0), 'bullet');
  assert.notEqual(bare.lines[1].list, bare.lines[0].list);
  assert.equal(bare.lines[2].list, bare.lines[1].list);
  assert.match(written(bare), /<list id="[a-z0-9]{4}" kind="bullet"><item id="a">a<\/item><item id="b">b<\/item><\/list>/);
});

test('numbering one top-level item numbers its whole list; its sub-lists keep their kind', () => {
  const page = load('<list kind="bullet" start="2"><item>a<list kind="bullet"><item>s</item></list></item><item>b</item></list>');
  toggleList(page, sel(2, 0), 'number');
  assert.deepEqual(page.lines.map(listKindOf), ['number', 'bullet', 'number']);
  toggleList(page, sel(0, 0), 'bullet');
  assert.deepEqual(page.lines[0].list.attrs, [['kind', 'bullet']], 'start goes unless numbered');
  toggleList(page, sel(1, 0), 'todo');
  assert.deepEqual(page.lines[1].subAttrs, [['kind', 'todo']]);
});

test('bulleting a selection of bulleted items makes them paragraphs, the lowest first', () => {
  const page = load('<list><item>a</item><item>b<list><item>c</item></list></item><item>d</item></list>');
  toggleList(page, sel(0, 0, 2, 1), 'bullet');
  assert.deepEqual(shape(page), ['para:a', 'para:b', 'para:c', 'item0:d']);
  assert.equal(toggleList(page, sel(0, 0), 'bullet'), undefined);
  assert.deepEqual(shape(page)[0], 'item0:a');
});

test('a list made just above another of the same kind joins it', () => {
  const page = load('<para>p</para><list id="l" kind="number"><item>a</item><item>b</item></list>');
  toggleList(page, sel(0, 0), 'number');
  assert.ok(page.lines.every((l) => l.list === page.lines[0].list));
  assert.deepEqual(shape(page), ['item0:p', 'item0:a', 'item0:b']);
});

test('Tab and Shift+Tab', () => {
  const page = load('<list><item>a</item><item>b</item><item>c<list kind="number"><item>d</item></list></item></list>');
  assert.equal(indent(page, 0), null, 'the first item');
  assert.equal(indent(page, 1), true);
  assert.deepEqual(page.lines[1].subAttrs, [['kind', 'bullet']]);
  assert.equal(indent(page, 2), true);
  assert.deepEqual(page.lines.map((l) => l.depth), [0, 1, 1, 1], 'the items below keep their depths');
  assert.equal(indent(page, 3), true);
  assert.equal(indent(page, 3), null, 'deeper than the line above');
  assert.equal(indent(page, 2), true);
  assert.equal(indent(page, 3), true);
  assert.deepEqual(page.lines.map((l) => l.depth), [0, 1, 2, 3]);
  assert.equal(indent(page, 3), null, 'depth 3 is the deepest');
  assert.deepEqual(outdent(page, 1), { line: 1, off: 0 });
  assert.equal(page.lines[1].subAttrs, null);
  const other = load(`<list><item>a</item></list><para>p</para><list><item>b</item></list>`);
  assert.equal(indent(other, 2), null, 'another list above');
  assert.equal(outdent(other, 1), null);
});

test('Tab into a sub-list already there takes its attributes', () => {
  const page = load('<list><item>a<list kind="number" x="1"><item>b</item></list></item><item>c</item></list>');
  const [, , c] = page.lines;
  c.depth = 2;
  assert.equal(indent(page, 2), null, 'deeper than b is not reachable');
  c.depth = 0;
  assert.equal(indent(page, 2), true);
  assert.deepEqual(c.subAttrs, [['kind', 'number'], ['x', '1']]);
});

test('to-dos tick one at a time, in place, done after the id', () => {
  const page = load('<todo id="t">x</todo><todo class="c" done="true">y</todo><list kind="todo"><item>z</item></list><para>p</para>');
  assert.deepEqual(page.lines.map(isTodo), [true, true, true, false]);
  for (const k of [0, 1, 2]) assert.equal(toggleDone(page, k), true);
  assert.equal(toggleDone(page, 3), false);
  assert.deepEqual(page.lines.slice(0, 3).map((l) => l.attrs), [[['id', 't'], ['done', 'true']], [['class', 'c'], ['done', 'false']], [['done', 'true']]]);
  assert.deepEqual(page.lines.map(isDone), [true, false, true, false]);
  assert.equal(page.lines[0].inline, true);
});

test('marks over a selection', () => {
  const page = load('<para>ab</para><para><b>cd</b></para><para>e</para>');
  assert.equal(hasMark(page, sel(0, 2, 1, 0), 'b'), false, 'no letter');
  toggleMark(page, sel(0, 2, 1, 0), 'b');
  assert.equal(page.edited, false, 'nothing to toggle');
  assert.equal(hasMark(page, sel(1, 0, 1, 2), 'b'), true);
  assert.equal(hasMark(page, sel(0, 1, 1, 2), 'b'), false);
  toggleMark(page, sel(0, 1, 1, 2), 'b');
  assert.equal(hasMark(page, sel(0, 1, 1, 2), 'b'), true);
  toggleMark(page, sel(1, 1, 0, 1), 'b');
  assert.deepEqual(page.lines.slice(0, 2).map((l) => l.runs.map((r) => [r.text, !!r.m.b])), [[['ab', false]], [['c', false], ['d', true]]]);
  setMark(page, sel(2, 0, 2, 1), 'mark', [['highlight', 'yellow']]);
  assert.equal(written(page).split('\n')[2], '<para><mark highlight="yellow">e</mark></para>');
  toggleMark(page, sel(0, 0, 0, 1), 'mark');
  assert.deepEqual(page.lines[0].runs[0].m, { mark: [] });
});

test('setLink on part of a noted link relinks that part alone; linkAt finds the whole link', () => {
  const page = load('<para>x<a href="old" note="n1">abc</a><b><a href="old" note="n1">de</a></b><a href="z">f</a></para>');
  assert.deepEqual(linkAt(page, { line: 0, off: 2 }), { from: 1, to: 6, href: 'old', note: 'n1' });
  assert.deepEqual(linkAt(page, { line: 0, off: 6 }), { from: 1, to: 6, href: 'old', note: 'n1' }, 'between two links: the first');
  assert.equal(linkAt(page, { line: 0, off: 0 }), null);
  setLink(page, sel(0, 1, 0, 2), 'new');
  assert.deepEqual(linkAt(page, { line: 0, off: 1 }), { from: 1, to: 2, href: 'new', note: null });
  assert.deepEqual(linkAt(page, { line: 0, off: 3 }), { from: 2, to: 6, href: 'old', note: 'n1' });
  setLink(page, sel(0, 0, 0, 7), null);
  assert.equal(page.lines[0].runs.some((r) => r.m.a), false);
});

test('no edit changes or removes a locked line', () => {
  const page = load(`${TABLE}<!-- c --><para>p</para>`);
  const edits = [
    () => deleteRange(page, sel(0, 0, 1, 0)), () => splitLine(page, sel(0, 0)), () => joinBackward(page, 1),
    () => joinForward(page, 0), () => setStyle(page, sel(0, 0, 1, 0), 'h1'), () => toggleList(page, sel(0, 0, 1, 0), 'bullet'),
    () => toggleDone(page, 0), () => setMark(page, sel(0, 0, 1, 0), 'b', true), () => indent(page, 1), () => outdent(page, 0),
  ];
  for (const edit of edits) edit();
  assert.deepEqual(shape(page), ['locked:', 'locked:', 'para:p']);
  assert.equal(page.edited, false);
  assert.deepEqual(Object.keys(page.lines[0]).sort(), ['sep', 'src', 'type']);
});

test('a line whose words an edit leaves as they were keeps its inline nodes', () => {
  // Rebuilt from its runs, this line would read x<b>yz</b>.
  const kept = '<para id="a">x<b>y</b><b>z</b></para>';
  const cases = [
    ['Enter at its end', '', (page) => splitLine(page, sel(0, 3))],
    ['Backspace on the empty line below', '<para id="e"></para>', (page) => joinBackward(page, 1)],
    ['Delete at its end above an empty line', '<para id="e"></para>', (page) => joinForward(page, 0)],
    ['deleting from its end across a table', `${TABLE}<para>w</para>`, (page) => deleteRange(page, sel(0, 3, 2, 0))],
    ['bold set where it is bold already', '', (page) => setMark(page, sel(0, 1, 0, 3), 'b', true)],
    ['a match replaced by the same letter', '', (page) => replaceMatch(page, { line: 0, from: 1, to: 2 }, 'y')],
  ];
  for (const [what, rest, edit] of cases) {
    const page = load(kept + rest);
    const kids = page.lines[0].src.kids;
    edit(page);
    assert.equal(page.lines[0].dirty, true, what);
    assert.equal(written(page).split('\n')[0], kept, what);
    writePage(page);
    page.content.kids[0].kids.forEach((n, k) => assert.equal(n, kids[k], `${what}: the very nodes`));
  }
});
