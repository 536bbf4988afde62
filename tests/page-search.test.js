import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  findMatches, countMatches, replaceMatch, replaceAll, pasteText, snapshot, restore, wordCount, wordCountInTurns, firstWords,
  insertText, lineText, lineAttr, splitLine, joinBackward, deleteRange, toggleMark,
} from '../src/page.js';
import { load, written, sel, shape, ID } from './page-fixture.js';
import { countWords } from '../src/page-text.js';

const found = (page, q, o) => findMatches(page, q, o).map((m) => `${m.line}:${m.from}-${m.to}`);

test('a search again for the same query sees the lines changed since, and only that query', () => {
  const page = load('<para>ab Ab</para><para>xab</para><para>none</para>');
  for (let k = 0; k < 2; k++) assert.deepEqual(found(page, 'ab'), ['0:0-2', '0:3-5', '1:1-3']);
  insertText(page, sel(2, 0), 'AB');
  splitLine(page, sel(0, 3));
  assert.deepEqual(found(page, 'ab'), ['0:0-2', '1:0-2', '2:1-3', '3:0-2']);
  for (let k = 0; k < 3; k++) assert.deepEqual(found(page, 'ab', { matchCase: true }), ['0:0-2', '2:1-3']);
  assert.deepEqual(found(page, 'ab'), ['0:0-2', '1:0-2', '2:1-3', '3:0-2']);
  assert.deepEqual(found(page, 'b'), ['0:1-2', '1:1-2', '2:2-3', '3:1-2']);
});

test('find takes the query literally and folds case code point by code point', () => {
  const page = load([
    '<para>a.b [x] a b</para>',
    '<para>Straße STRASSE</para>',
    '<para>ΣΊΣΥΦΟΣ σίσυφος</para>',
    '<para>\u212Aelvin kelvin</para>',
    '<para>aaa</para>',
    '<para>😀x\uD83Dx</para>',
    '<table><para>hidden</para></table>',
    '<para>two<br/>lines</para>',
  ].join(''));
  const cases = [
    ['', {}, []],
    ['.', {}, ['0:1-2']],
    ['[x]', {}, ['0:4-7']],
    ['A', {}, ['0:0-1', '0:8-9', '1:3-4', '1:10-11', '4:0-1', '4:1-2', '4:2-3']],
    ['A', { matchCase: true }, ['1:10-11']],
    ['ss', {}, ['1:11-13'], 'a sharp s is one code point, never two letters s'],
    ['STRASSE', {}, ['1:7-14']],
    ['σίσυφος', {}, ['2:0-7', '2:8-15'], 'final sigma folds like sigma'],
    ['KELVIN', {}, ['3:0-6', '3:7-13']],
    ['aa', {}, ['4:0-2'], 'matches never overlap'],
    ['\uD83D', {}, ['5:3-4'], 'half a pair matches only an unpaired half'],
    ['\uDE00x', {}, []],
    ['😀', {}, ['5:0-2']],
    ['hidden', {}, []],
    ['o\nl', {}, ['7:2-5']],
  ];
  for (const [q, o, want, why] of cases) assert.deepEqual(found(page, q, o), want, why ?? q);
});

test('counting keeps records of the first matches only, and finds the one a selection is on wherever it lies', () => {
  const page = load('<para>ab ab</para><para>none</para><para>AB xab</para><para>😀ab</para>');
  const all = ['0:0-2', '0:3-5', '2:0-2', '2:4-6', '3:2-4'];
  const on = (line, from, to = from + 2) => ({ a: { line, off: from }, b: { line, off: to } });
  const cases = [
    // keep, selection, matchCase, what is kept, the selection's match
    [Infinity, null, false, all, -1],
    [2, on(2, 4), false, all.slice(0, 2), 3],
    [0, on(3, 2), false, [], 4],
    [2, on(0, 3), false, all.slice(0, 2), 1],
    [5, on(2, 4, 5), false, all, -1, 'a selection over part of a match is on none'],
    [5, on(2, 3), false, all, -1, 'nor one next to a match'],
    [5, on(2, 4), true, ['0:0-2', '0:3-5', '2:4-6', '3:2-4'], 2],
  ];
  for (const [keep, at, matchCase, first, index, why] of cases) {
    const got = countMatches(page, 'ab', { matchCase }, keep, at);
    const label = why ?? `keep ${keep}, ${JSON.stringify(at)}, matchCase ${matchCase}`;
    assert.deepEqual(got.first.map((m) => `${m.line}:${m.from}-${m.to}`), first, label);
    assert.equal(got.total, matchCase ? 4 : 5, label);
    assert.equal(got.at, index, label);
  }
  const none = countMatches(page, '', {}, 3, on(0, 0), { line: 0, off: 0 });
  assert.deepEqual([none.total, none.first, none.at, none.next], [0, [], -1, 0]);
});

test('counting from a place finds the first match not before it, with its neighbours and the last match', () => {
  const page = load('<para>ab ab</para><para>none</para><para>AB xab</para><para>😀ab</para>');
  const show = (m) => m && `${m.line}:${m.from}-${m.to}`;
  const cases = [
    // from, next, [before, at, after]
    [{ line: 0, off: 0 }, 0, [null, '0:0-2', '0:3-5']],
    [{ line: 0, off: 1 }, 1, ['0:0-2', '0:3-5', '2:0-2'], 'a place inside a match starts after it'],
    [{ line: 1, off: 2 }, 2, ['0:3-5', '2:0-2', '2:4-6'], 'a line without matches'],
    [{ line: 3, off: 2 }, 4, ['2:4-6', '3:2-4', null], 'the last match'],
    [{ line: 3, off: 3 }, 5, ['3:2-4', null, null], 'past every match'],
  ];
  for (const [from, next, near, why] of cases) {
    const got = countMatches(page, 'ab', {}, 2, null, from);
    const label = why ?? JSON.stringify(from);
    assert.equal(got.next, next, label);
    assert.deepEqual([got.around.before, got.around.at, got.around.after].map(show), near, label);
    assert.equal(show(got.around.last), '3:2-4', label);
    assert.equal(got.total, 5, label);
  }
  assert.deepEqual(countMatches(page, 'zz', {}, 2, null, { line: 0, off: 0 }).around, { before: null, at: null, after: null, last: null });
});

test('replacing one match takes the marks of its first letter, a link included', () => {
  const page = load('<para><a href="h">link</a> tail</para>');
  const [m] = findMatches(page, 'li');
  assert.deepEqual(replaceMatch(page, m, 'LI\r'), { line: 0, off: 3 });
  assert.deepEqual(page.lines[0].runs.map((r) => [r.text, !!r.m.a]), [['LI\nnk', true], [' tail', false]]);
  const [end] = findMatches(page, 'tail');
  replaceMatch(page, { ...end, from: 10, to: 10 }, '!');
  assert.deepEqual(page.lines[0].runs.at(-1), { text: ' tail!', m: {} });
  const gone = load('<table/>');
  assert.deepEqual(replaceMatch(gone, { line: 0, from: 0, to: 1 }, 'x'), { line: 0, off: 0 });
});

test('replacing all puts the caret after the last replacement', () => {
  const page = load('<para>xaxax</para><para>a a a</para>');
  assert.deepEqual(replaceAll(page, 'A', 'bb'), { count: 5, caret: { line: 1, off: 8 } });
  assert.deepEqual(shape(page), ['para:xbbxbbx', 'para:bb bb bb']);
  assert.equal(page.lines[1].runs.length, 1);
  const empty = load('<para>abcab</para>');
  assert.deepEqual(replaceAll(empty, 'ab', ''), { count: 2, caret: { line: 0, off: 1 } });
  assert.deepEqual(shape(empty), ['para:c']);
  assert.deepEqual(replaceAll(empty, 'zz', 'y'), { count: 0, caret: null });
});

test('pasting plain text, a line per paragraph', () => {
  const page = load('<para id="p" align="center"><b>before after</b></para>');
  assert.deepEqual(pasteText(page, sel(0, 7), 'one\r\ntwo'), { line: 1, off: 3 });
  assert.deepEqual(shape(page), ['para:before one', 'para:twoafter']);
  assert.match(lineAttr(page.lines[1], 'id'), ID);
  assert.equal(lineAttr(page.lines[1], 'align'), 'center');
  assert.equal(page.lines[1].runs[0].m.b, true);

  const lines = load('<para>x</para>');
  assert.deepEqual(pasteText(lines, sel(0, 1), 'a\rb\n\n\u000Cc\u0001'), { line: 4, off: 2 });
  assert.deepEqual(shape(lines), ['para:xa', 'para:b', 'para:', 'para:', 'para:c\u2401']);
});

test('pasting into to-dos and items, and onto a locked line', () => {
  const todo = load('<todo done="true">t</todo>');
  pasteText(todo, sel(0, 1), '1\n2\n3');
  assert.deepEqual(shape(todo), ['todo:t1', 'para:2', 'para:3']);

  const item = load('<list><item>a<list kind="todo"><item done="true">b</item></list></item></list>');
  pasteText(item, sel(1, 1), '1\n\n3');
  assert.deepEqual(shape(item), ['item0:a', 'item1:b1', 'item1:', 'item1:3']);
  assert.ok(item.lines.slice(2).every((l) => lineAttr(l, 'done') === 'false' && l.list === item.lines[0].list));
  assert.match(written(item), /^<list><item>a<list kind="todo"><item done="true">b1<\/item><item id="[a-z0-9]{4}" done="false"><\/item>/);

  const locked = load('<table/><para>p</para>');
  assert.deepEqual(pasteText(locked, sel(0, 0), 'a\nb'), { line: 0, off: 0 });
  assert.deepEqual(shape(locked), ['locked:', 'para:p']);
  assert.equal(locked.edited, false);
});

test('snapshots are independent of the page and restore alike every time', () => {
  const body = '<para id="p"><b>x</b></para>\n<list id="l"><item>a</item><item>b</item></list>\n<table/>\n';
  const page = load(body);
  const snap = snapshot(page);
  assert.equal(snap.lines[1].list, snap.lines[2].list, 'a list copied once and shared');
  assert.notEqual(snap.lines[1].list, page.lines[1].list);
  assert.equal(snap.lines[3].src, page.lines[3].src, 'nodes read are shared');

  insertText(page, sel(0, 1), 'y');
  pasteText(page, sel(1, 1), 'q\nr');
  page.lines[1].list.attrs.push(['kind', 'number']);
  assert.deepEqual(snap.lines.map((l) => l.type === 'locked' ? '' : lineText(l)), ['x', 'a', 'b', '']);
  assert.equal(snap.edited, false);

  restore(page, snap);
  assert.equal(page.edited, false);
  assert.equal(written(page), body, 'back to how it was read, written as read');
  insertText(page, sel(2, 0), 'z');
  restore(page, snap);
  assert.deepEqual(shape(page), ['para:x', 'item0:a', 'item0:b', 'locked:']);
  assert.equal(page.lines[1].list, page.lines[2].list);
  assert.equal(page.content.kids[2], page.lines[1].list.src);
});

test('counting words and the first words', () => {
  const page = load('<para>  </para><para>two words<br/>three</para><table><para>not counted</para></table><para>\u3000x\u00A0y\u2003</para>');
  assert.equal(wordCount(page), 5);
  assert.equal(firstWords(page), 'two words\nthree');
  const long = load(`<para>\t${'a'.repeat(39)}😀 more</para>`);
  assert.equal(firstWords(long), 'a'.repeat(39), 'never half a character');
  assert.equal(firstWords(long, 3), 'aaa');
  assert.equal(firstWords(load('<para> </para><table/>')), '');
});

test('words counted in turns are the count at the end, whatever changed between the turns', async () => {
  const page = load('<para>one two</para>'.repeat(120000));
  const fresh = load('<para>one two</para>'.repeat(120000));
  let turns = 0;
  const counting = wordCountInTurns(page, () => {
    // A line counted already and one not yet, changed while the window answers.
    if (++turns === 1) insertText(page, sel(0, 0), 'more ');
    if (turns === 1) deleteRange(page, sel(119998, 0, 119999, 7));
  });
  // One word more on the first line; the last two lines joined and emptied.
  assert.equal(await counting, 240000 + 1 - 4);
  assert.ok(turns >= 2, `${turns} turns`);
  assert.equal(await wordCountInTurns(fresh), wordCount(fresh));
});

test('the word count follows every edit, counted again only where words changed', () => {
  const page = load('<para>one two</para><para>three</para>');
  assert.equal(wordCount(page), 3);
  const before = snapshot(page);
  const steps = [
    ['typed words', () => insertText(page, sel(0, 3), ' more'), 4],
    ['a word split by Enter', () => splitLine(page, sel(0, 1)), 5],
    ['joined again', () => joinBackward(page, 1), 4],
    ['bold changes no count', () => toggleMark(page, sel(0, 0, 1, 5), 'b'), 4],
    ['a space typed inside a word', () => insertText(page, sel(1, 2), ' '), 5],
    ['a deletion across lines', () => deleteRange(page, sel(0, 2, 1, 3)), 1],
    ['undone', () => restore(page, before), 3],
  ];
  for (const [name, edit, words] of steps) {
    edit();
    assert.equal(wordCount(page), words, name);
  }
});

test('the word count kept by difference equals a full count after every kind of edit', () => {
  const full = (page) => page.lines.filter((l) => l.type !== 'locked').reduce((n, l) => n + countWords(lineText(l)), 0);
  const page = load('<para>one two</para><list><item><para>a b</para></item><item><para>c</para></item></list>'
    + '<table><para>not counted</para></table><para>three four five</para><para>six</para>');
  const undone = [];
  const redone = [];
  const steps = [
    ['a letter typed', () => insertText(page, sel(0, 7), 's')],
    ['a space splitting a word', () => insertText(page, sel(0, 1), ' ')],
    ['Enter inside a word', () => splitLine(page, sel(4, 5))],
    ['Enter on an item', () => splitLine(page, sel(1, 1))],
    ['a join', () => joinBackward(page, 5)],
    ['a paste of many lines', () => pasteText(page, sel(0, 2), 'x y\n\nz w v\nu')],
    ['a line typed into and joined before one count', () => { insertText(page, sel(2, 0), 'p q '); joinBackward(page, 2); }],
    ['lines removed across the table', () => deleteRange(page, sel(1, 1, 6, 2))],
    ['undo', () => { redone.push(snapshot(page)); restore(page, undone.at(-1)); }],
    ['redo', () => restore(page, redone.pop())],
    ['a line typed into after the redo', () => insertText(page, sel(page.lines.length - 1, 0), 'more words ')],
    ['every line removed', () => deleteRange(page, sel(0, 0, page.lines.length - 1, lineText(page.lines.at(-1)).length))],
    ['typed into the stand-by line', () => insertText(page, sel(page.lines.findIndex((l) => l.type !== 'locked'), 0), 'last one')],
  ];
  wordCount(page);
  for (const [name, edit] of steps) {
    undone.push(snapshot(page));
    edit();
    assert.equal(wordCount(page), full(page), name);
  }
});
