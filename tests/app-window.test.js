// The window's record and the one way its changes are told, in node: no page, no Editor.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeWin, makeTab, announce, listen, frontTab, isDirty, isOpen, isTabChange, sha256Hex } from '../src/app-window.js';

const host = /** @type {any} */ ({ kind: 'basic' });
const editor = /** @type {any} */ ({ page: null });
const tabOf = (name) => makeTab({ name, ref: null, doc: /** @type {any} */ ({}), page: /** @type {any} */ ({ lines: [] }), hash: '0'.repeat(64), media: new Map() });

test('the record starts with no tab in front, and its Editor is made with the record itself', () => {
  let given = null;
  const win = makeWin(host, (w) => {
    given = w;
    return editor;
  });
  assert.equal(given, win);
  assert.equal(win.editor, editor);
  assert.equal(win.host, host);
  assert.deepEqual([win.tabs, win.active, win.untitled, win.leaving, win.find, win.toolbar, win.drawn], [[], -1, 1, false, null, null, {}]);
  assert.equal(frontTab(win), null);
});

test('a tab starts clean, its recovery key its own id; the questions every module asks', () => {
  const win = makeWin(host, () => editor);
  const [a, b] = [tabOf('a.qib'), tabOf('b.qib')];
  assert.match(a.id, /^k\d+$/);
  assert.notEqual(a.id, b.id);
  assert.equal(a.key, a.id);
  assert.equal(isDirty(a), false);
  a.version += 1;
  assert.equal(isDirty(a), true);
  a.savedVersion = a.version;
  assert.equal(isDirty(a), false);
  win.tabs.push(a, b);
  win.active = 1;
  assert.equal(frontTab(win), b);
  assert.equal(isOpen(win, a), true);
  win.tabs.splice(0, 1);
  assert.equal(isOpen(win, a), false);
  win.active = 5;
  assert.equal(frontTab(win), null, 'an index past the end names no tab');
});

test('every listener is told of each change, in the order they began to listen', () => {
  const win = makeWin(host, () => editor);
  const heard = [];
  listen(win, (c) => heard.push(['first', c.kind]));
  const stop = listen(win, (c) => heard.push(['second', c.kind]));
  announce(win, { kind: 'recent', front: false });
  stop();
  announce(win, { kind: 'front', tab: null, front: true });
  assert.deepEqual(heard, [['first', 'recent'], ['second', 'recent'], ['first', 'front']]);
});

test('a listener that fails keeps the change from none of the others; its failure is thrown after', () => {
  const win = makeWin(host, () => editor);
  const heard = [];
  listen(win, () => heard.push(1));
  listen(win, () => { throw new Error('first fault'); });
  listen(win, () => { throw new Error('second fault'); });
  listen(win, () => heard.push(4));
  assert.throws(() => announce(win, { kind: 'recent', front: false }), /first fault/);
  assert.deepEqual(heard, [1, 4]);
});

test('a change is told to those listening when it happened, even as listeners start and stop', () => {
  const win = makeWin(host, () => editor);
  const heard = [];
  let stopLast = null;
  listen(win, (c) => {
    heard.push('a:' + c.kind);
    // Starting and stopping while a change is being told: the late one hears only later changes.
    if (c.kind === 'recent') listen(win, (d) => heard.push('late:' + d.kind));
    stopLast?.();
  });
  stopLast = listen(win, (c) => heard.push('b:' + c.kind));
  announce(win, { kind: 'recent', front: false });
  announce(win, { kind: 'front', tab: null, front: true });
  assert.deepEqual(heard, ['a:recent', 'b:recent', 'a:front', 'late:front']);
});

test('a change announced while another is being told reaches every listener too', () => {
  const win = makeWin(host, () => editor);
  const heard = [];
  listen(win, (c) => {
    heard.push('a:' + c.kind);
    if (c.kind === 'front') announce(win, { kind: 'recent', front: false });
  });
  listen(win, (c) => heard.push('b:' + c.kind));
  announce(win, { kind: 'front', tab: null, front: true });
  assert.deepEqual(heard, ['a:front', 'a:recent', 'b:recent', 'b:front']);
});

test('the changes to the tabs, which the tab list and the bars redraw for, and the others', () => {
  const t = tabOf('a.qib');
  const cases = [
    [{ kind: 'added', tab: t, front: true }, true],
    [{ kind: 'closed', tab: t, front: false }, true],
    [{ kind: 'front', tab: null, front: true }, true],
    [{ kind: 'edit', tab: t, front: false }, true],
    [{ kind: 'saved', tab: t, front: false, downloaded: false }, true],
    [{ kind: 'state', state: null, front: false }, false],
    [{ kind: 'recent', front: false }, false],
    [{ kind: 'opening', front: false }, false],
  ];
  for (const [c, want] of cases) assert.equal(isTabChange(/** @type {any} */ (c)), want, c.kind);
});

test('sha256Hex: 64 lower-case hexadecimal digits', async () => {
  const cases = [
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
  ];
  for (const [text, want] of cases) assert.equal(await sha256Hex(new TextEncoder().encode(text)), want, text);
});
