import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseXml } from '../src/qib.js';
import {
  readPage, readPageInTurns, writePage, normaliseLists, runsToKids, markKey, marksAt, cleanText, isDangerousHref, isRightToLeft,
  insertText, toggleDone, touch, lineText, sliceRuns, normalise, snapshotAround, restore,
} from '../src/page.js';
import { load, written, sel, shape, ID } from './page-fixture.js';

test('a page without content cannot be read', () => {
  const doc = { entries: [], page: parseXml('<page><para/></page>') };
  assert.throws(() => readPage(doc), { message: 'This file’s page has no <content>.' });
});

test('a page read in turns gives the same lines as one read at once, pausing inside long lists', async () => {
  const items = (n, tag = 'item') => Array.from({ length: n }, (_, k) => `<${tag}>w ${k}</${tag}>`).join('');
  const cases = {
    'paragraphs': items(20000, 'para'),
    'one long list with a nested one': `<list kind="bullet">${items(9000)}<item>deep<list kind="number">${items(9000)}</list></item>${items(100)}</list>`,
    'a list that locks after a pause': `<para>x</para><list kind="bullet">${items(20000)}<item><table/></item></list>\n<para>y</para>`,
    'white space first and between': `\n${items(10, 'para')}\n \n<table/>`,
    'no text line': '<table/>',
  };
  for (const [name, body] of Object.entries(cases)) {
    const doc = { entries: [], page: parseXml(`<content>${body}</content>`) };
    const want = readPage(doc);
    const shares = [];
    const got = await readPageInTurns(doc, (share) => shares.push(share));
    assert.deepEqual(shape(got), shape(want), name);
    assert.deepEqual([got.lead, got.lines.map((l) => [l.src, l.sep, l.ghost, l.list?.count, l.list?.items?.length])],
      [want.lead, want.lines.map((l) => [l.src, l.sep, l.ghost, l.list?.count, l.list?.items?.length])], name);
    assert.deepEqual(shares, [...shares].sort((a, b) => a - b), `${name}: the share only rises`);
    if (body.length > 100000) assert.ok(shares.length >= 2 && shares.at(-1) > shares[0], `${name}: ${shares}`);
  }
});

test('a lone table gives a locked line and a stand-by paragraph written only once typed into', () => {
  for (const crdt of [false, true]) {
    const page = load('\n<table id="t1"><row/></table>\n', { crdt });
    const kids = page.content.kids;
    assert.deepEqual(shape(page), ['locked:', 'para:']);
    assert.equal(page.lines[1].ghost, true);
    assert.equal(page.edited, false);
    writePage(page);
    assert.equal(page.content.kids.length, 3);
    page.content.kids.forEach((n, k) => assert.equal(n, kids[k], 'the very nodes read'));

    insertText(page, sel(1, 0), 'Hi');
    const out = written(page);
    const m = /^\n<table id="t1"><row\/><\/table>\n<para( id="([a-z0-9]+)")?>Hi<\/para>\n$/.exec(out);
    assert.ok(m, out);
    if (crdt) assert.equal(m[1], undefined, 'no id beside the companion editor’s log');
    else assert.match(m[2], ID);
  }
});

test('blocks with no white space between them are written each followed by a line feed', () => {
  const page = load('<para id="a">x</para><quote id="b">y</quote>');
  assert.deepEqual(page.lines.map((l) => l.sep.length), [0, 0]);
  assert.equal(written(page), '<para id="a">x</para>\n<quote id="b">y</quote>\n');
});

test('inline nodes: what locks a block, hard breaks and nested marks', () => {
  const cases = [
    ['<para><b class="x">w</b></para>', 'locked:'],
    ['<para>a<br class="x"/>b</para>', 'para:a\nb'],
    ['<para>a<br>t</br></para>', 'locked:'],
    ['<para>a<img/></para>', 'locked:'],
    ['<para>a<!-- note --></para>', 'locked:'],
    ['<heading level="2"><u><s><code>c</code></s></u></heading>', 'heading:c'],
    ['<todo done="true"><i>t</i></todo>', 'todo:t'],
    ['<quote><mark>m</mark></quote>', 'quote:m'],
    ['<para><list><item>x</item></list></para>', 'locked:'],
    ['<!-- c -->', 'locked:'],
    ['stray words', 'locked:'],
  ];
  for (const [body, want] of cases) assert.equal(shape(load(body))[0], want, body);

  const [hl] = load('<para><mark a="1"><mark b="2">x</mark></mark></para>').lines;
  assert.deepEqual(hl.runs[0].m, { mark: [['a', '1'], ['b', '2']] });
  const [ln] = load('<para><a href="o" note="n"><a href="i">x</a></a></para>').lines;
  assert.deepEqual(ln.runs[0].m, { a: [['href', 'i']] });
});

test('lists: four levels read, and what locks a whole list', () => {
  const deep = '<list><item>0<list><item>1<list><item>2<list><item>3</item></list></item></list></item></list></item></list>';
  assert.deepEqual(shape(load(deep)), ['item0:0', 'item1:1', 'item2:2', 'item3:3']);
  const fifth = deep.replace('<item>3</item>', '<item>3<list><item>4</item></list></item>');
  const locking = [
    fifth,
    '<list></list>',
    '<list>\n  </list>',
    '<list><item>a</item><!-- c --></list>',
    '<list><item>a<list><item>b</item></list><list><item>c</item></list></item></list>',
    '<list><item>a<b><list><item>b</item></list></b></item></list>',
    '<list><item>a</item><para>b</para></list>',
  ];
  for (const body of locking) assert.deepEqual(shape(load(body)), ['locked:', 'para:'], body);
});

test('an untouched list is written whole; a rebuilt one loses the white space between items', () => {
  const body = '<list id="l" kind="bullet">\n  <item id="a">one</item>\n  <item id="b">two<list kind="number">\n</list></item>\n</list>\n';
  const page = load(body);
  assert.deepEqual(shape(page), ['item0:one', 'item0:two']);
  const list = page.content.kids[0];
  writePage(page);
  assert.equal(page.content.kids[0], list);
  assert.equal(written(page), body);

  insertText(page, sel(0, 3), '!');
  assert.equal(written(page), '<list id="l" kind="bullet"><item id="a">one!</item><item id="b">two</item></list>\n');
});

test('ticking a to-do writes a new element around the very inline nodes read', () => {
  const page = load('<list kind="todo"><item id="a" done="false">buy <b>milk</b></item></list><todo id="t">old</todo>');
  const itemKids = page.lines[0].src.kids;
  assert.equal(toggleDone(page, 0), true);
  assert.equal(toggleDone(page, 1), true);
  writePage(page);
  const [list, , todo] = page.content.kids;
  assert.notEqual(list, page.lines[0].src);
  assert.deepEqual(list.kids[0].attrs, [['id', 'a'], ['done', 'true']]);
  list.kids[0].kids.forEach((n, k) => assert.equal(n, itemKids[k]));
  assert.deepEqual(todo.attrs, [['id', 't'], ['done', 'true']], 'done right after the id');
  assert.equal(todo.kids[0], page.lines[1].src.kids[0]);
});

test('a numbered list cut in two by a paragraph is written as two lists', () => {
  for (const crdt of [false, true]) {
    const page = load('<list id="l" kind="number" start="4" x="y"><item id="a">a</item><item id="b">b</item><item id="c">c</item></list>', { crdt });
    const p = page.lines[1];
    touch(page, p, false);
    Object.assign(p, { type: 'para' });
    delete p.list;
    const out = written(page);
    const m = /^<list id="l" kind="number" start="4" x="y"><item id="a">a<\/item><\/list>\n<para id="b">b<\/para>\n<list( id="([a-z0-9]+)")? kind="number" x="y"><item id="c">c<\/item><\/list>\n$/.exec(out);
    assert.ok(m, out);
    if (crdt) assert.equal(m[1], undefined);
    else assert.match(m[2], ID);
    assert.notEqual(page.lines[2].list, page.lines[0].list, 'moved to its own list for good');
  }
});

test('a save between an edit and its undo copy being finished leaves the undo whole', () => {
  // The later part of a list cut in two goes to a list of its own when the page is written;
  // an undo snapshot that still shared those lines took them back on that new list.
  const cut = () => {
    const page = load('<list id="l"><item id="a">a</item><item id="b">b</item><item id="c">c</item></list><para id="x">x</para>');
    const p = page.lines[1];
    touch(page, p, false);
    Object.assign(p, { type: 'para' });
    delete p.list;
    return page;
  };
  const page = cut();
  const snap = snapshotAround(page, 3, 3);
  insertText(page, sel(3, 1), 'z');
  written(page);
  restore(page, snap);
  assert.equal(page.lines[2].list, page.lines[0].list, 'the cut list is one list again, as before the edit');
  assert.equal(written(page).replace(/ id="[a-z0-9]+"(?=><item id="c")/, ''), written(cut()).replace(/ id="[a-z0-9]+"(?=><item id="c")/, ''));
});

test('normaliseLists settles depths and sub-list attributes', () => {
  const page = load('<list><item>a</item><item>b</item><item>c</item><item>d</item></list>');
  const [, b, c, d] = page.lines;
  Object.assign(b, { depth: 2, subAttrs: [['kind', 'number']] });
  Object.assign(c, { depth: 3, subAttrs: [['kind', 'todo']] });
  Object.assign(d, { depth: 1, subAttrs: [['kind', 'bullet']] });
  normaliseLists(page);
  assert.deepEqual(page.lines.map((l) => l.depth), [0, 1, 2, 1]);
  assert.deepEqual(d.subAttrs, [['kind', 'number']], 'continues the sub-list begun by b');
  assert.equal(d.dirty, true);
  assert.equal(d.inline, true, 'words unchanged');
  assert.equal(written(page), '<list><item>a<list kind="number"><item>b<list kind="todo"><item>c</item></list></item><item>d</item></list></item></list>\n');
});

test('runsToKids nests marks b, i, u, s, mark, a, code from the outside in', () => {
  const w = (runs) => runsToKids(runs).map(function out(n) {
    return n.text ?? `<${n.name}${n.attrs.map(([k, v]) => ` ${k}=${v}`).join('')}>${n.kids.map(out).join('')}</${n.name}>`;
  }).join('');
  assert.equal(w([{ text: 'x\ny', m: { b: true, a: [['href', 'h']] } }]), '<b><a href=h>x<br></br>y</a></b>');
  assert.equal(runsToKids([{ text: '\n', m: {} }])[0].selfClose, true);
  assert.equal(w([{ text: 'a', m: { code: true, i: true, s: true, mark: [], u: true } }]), '<i><u><s><mark><code>a</code></mark></s></u></i>');
  assert.equal(w([{ text: 'a', m: { b: true } }, { text: 'b', m: { b: true, i: true } }]), '<b>a</b><b><i>b</i></b>');
});

test('markKey: flags as booleans, absent pair lists differ from empty ones', () => {
  assert.equal(markKey({ b: true }), markKey({ b: true, i: false }));
  assert.notEqual(markKey({}), markKey({ mark: [] }));
  assert.notEqual(markKey({ mark: [] }), markKey({ a: [] }));
  assert.notEqual(markKey({ a: [['href', 'x']] }), markKey({ a: [['href', 'x'], ['note', '']] }));
  assert.equal(markKey({ a: [['href', 'x']] }), markKey({ a: [['href', 'x']] }));
});

test('run helpers slice, splice and normalise by code units', () => {
  const runs = [{ text: 'a😀', m: { b: true } }, { text: 'c', m: { b: true } }, { text: '', m: {} }, { text: 'd', m: {} }];
  assert.deepEqual(normalise(runs), [{ text: 'a😀c', m: { b: true } }, { text: 'd', m: {} }]);
  assert.deepEqual(sliceRuns(runs, 1, 4), [{ text: '😀', m: { b: true } }, { text: 'c', m: { b: true } }]);
});

test('marksAt: a link is not carried past its end, nor into the start of a line', () => {
  const [line] = load('<para><b>x</b><a href="h">link</a><b><a href="h">B</a></b>y</para>').lines;
  assert.deepEqual(marksAt(line, 0), { b: true });
  assert.deepEqual(marksAt(line, 1), { b: true });
  assert.deepEqual(marksAt(line, 3), { a: [['href', 'h']] });
  assert.deepEqual(marksAt(line, 5), { a: [['href', 'h']] }, 'the link goes on in bold');
  assert.deepEqual(marksAt(line, 6), { b: true }, 'its end');
  assert.deepEqual(marksAt({ runs: [] }, 0), {});
});

test('a text runs from right to left when its first letter is of a right-to-left script', () => {
  const cases = [
    ['שלום, עולם.', true], ['Hello שלום', false], ['123 مرحبا', true], ['“עברית” first', true],
    ['ܫܠܡܐ', true], ['\u200Fabc', true], ['\u200E\u05D0', false], ['', false], ['123 !?', false],
    ['日本語 עברית', false], ['𞤀𞤁', true],
  ];
  for (const [text, rtl] of cases) assert.equal(isRightToLeft(text), rtl, JSON.stringify(text));
});

test('cleanText replaces one code unit for one', () => {
  const cases = [
    ['\u0000', '\u2400'], ['\t\n', '\t\n'], ['a\r\nb', 'a\n\nb'], ['\u000B\u000C', '\n\n'], ['\u001F', '\u241F'],
    ['x\uD83D', 'x\uFFFD'], ['\uD83D\uDE00', '\uD83D\uDE00'], ['\uDE00\uD83D', '\uFFFD\uFFFD'], ['\uFFFE\uFFFF', '\uFFFD\uFFFD'],
  ];
  for (const [s, want] of cases) {
    assert.equal(cleanText(s), want, JSON.stringify(s));
    assert.equal(cleanText(s).length, s.length);
  }
});

test('isDangerousHref sees through white space, control characters and letter case', () => {
  const cases = [
    ['java\tscript:alert(1)', true], ['DATA:text/html,x', true], [' vbscript:x', true], ['jav\u0000ascript:x', true],
    ['', false], [undefined, false], ['https://example.org', false], ['mailto:a@b', false], ['ſcript:x', false],
  ];
  for (const [href, want] of cases) assert.equal(isDangerousHref(href), want, JSON.stringify(href));
});

test('nodes read are never changed in place by edits and writes', () => {
  const body = '<para id="a">x<b>y</b></para><list><item>i</item></list>';
  const page = load(body);
  const before = JSON.stringify(page.content.kids);
  insertText(page, sel(0, 1), 'Q');
  insertText(page, sel(1, 0), 'Q');
  writePage(page);
  assert.equal(JSON.stringify(page.lines[0].src), JSON.stringify(JSON.parse(before)[0]));
  assert.equal(JSON.stringify(page.lines[1].list.src), JSON.stringify(JSON.parse(before)[1]));
  assert.equal(lineText(page.lines[0]), 'xQy');
});

test('untouched blocks are written as the very nodes read; a line restyled keeps its inline nodes', () => {
  const page = load('<para id="a">x <b>y</b></para>\n<heading id="h">t</heading>\n<list><item>i</item></list>\n');
  const [para, heading, list] = page.content.kids.filter((n) => n.name);
  page.lines[1].type = 'quote';
  touch(page, page.lines[1], false);
  writePage(page);
  const [p2, q2, l2] = page.content.kids.filter((n) => n.name);
  assert.equal(p2, para);
  assert.equal(l2, list);
  assert.notEqual(q2, heading);
  assert.equal(q2.name, 'quote');
  assert.equal(q2.kids[0], heading.kids[0]);
  assert.equal(page.content.kids.length, 6, 'each block with its separator');
});
