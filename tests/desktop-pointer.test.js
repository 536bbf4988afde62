// Keys and presses as X gives them to the desktop program's own web view (WebKitGTK): the real
// build/quib-ruvo under a window manager, typed into and pressed on with xdotool, as a person
// would, where WebDriver's own keys and clicks would pass over the web view's quirks.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newQib } from '../src/qib.js';
import { managedDisplay, missing, missingWindowManager, workspace } from './support/desktop.js';

const why = missing() ?? missingWindowManager();
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

describe('real keys and presses in the desktop window', { skip: why ?? false }, () => {
  let screen;
  let ws;
  before(async () => { screen = await managedDisplay(); });
  after(() => { ws?.remove(); screen?.stop(); });

  /** Starts the program on a sheet of these lines; gives the session and the window's place on screen. */
  async function open(name, words) {
    ws?.remove();
    ws = workspace(screen.name);
    mkdirSync(join(ws.root, 'sheets'), { recursive: true });
    const path = join(ws.root, 'sheets', name);
    writeFileSync(path, await newQib({ title: 'T', blocks: words.map((w) => ({ type: 'para', words: w })) }));
    const s = await ws.start([path], { ready: 'return globalThis.ruvo?.ready === true && ruvo.tabs.length === 1' });
    const [pid] = ws.pids();
    const id = screen.xdotool('search', '--sync', '--onlyvisible', '--pid', String(pid)).split('\n')[0];
    screen.xdotool('windowactivate', '--sync', id);
    const at = Object.fromEntries(screen.xdotool('getwindowgeometry', '--shell', id)
      .split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
    return { s, at };
  }
  const caret = (s) => s.run('const c = ruvo.editor.selection(); return c && [c.a.line, c.a.off, c.b.line, c.b.off]');
  const text = (s, k) => s.run('return ruvo.P.lineText(ruvo.editor.page.lines[args[0]])', k);
  /** Waits for the key's effects: two frames and a task. */
  const settle = (s) => s.run('for (let k = 0; k < 2; k++) await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)))');

  test('Shift+Tab (X gives ISO_Left_Tab) outdents a list item, Tab indents it, the focus stays in the sheet; Ctrl+Shift+X makes a to-do list', async (t) => {
    const { s } = await open('list.qib', ['first', 'second']);
    t.after(() => s.end());
    await s.run(`const ed = ruvo.editor;
      ed.select({ a: { line: 0, off: 0 }, b: { line: 1, off: 1 } }); ed.command('list', 'bullet');
      ed.select({ a: { line: 1, off: 3 } }); ed.command('indent'); return true`);
    await s.click('#page > [data-l="1"]');
    const depth = () => s.run('return ruvo.editor.page.lines[1].depth');
    assert.equal(await depth(), 1);
    for (const [key, want] of [['shift+Tab', 0], ['Tab', 1], ['shift+Tab', 0]]) {
      screen.xdotool('key', key);
      await settle(s);
      assert.equal(await depth(), want, key);
      assert.equal(await s.run('return document.activeElement.id'), 'page', `the focus stays after ${key}`);
    }
    assert.deepEqual([await text(s, 0), await text(s, 1)], ['first', 'second'], 'no tab was typed');
    // The to-do list's key reaches the sheet: the web view keeps nothing of it for itself.
    screen.xdotool('key', 'ctrl+shift+x');
    await settle(s);
    assert.equal(await s.run('return ruvo.P.listKindOf(ruvo.editor.page.lines[1])'), 'todo');
    assert.equal(await s.run('return document.querySelector("#toolbar [data-arg=todo]").getAttribute("aria-pressed")'), 'true');
  });

  test('after Replace of the last match the focus stays in the find bar: a letter lands in its field, Escape closes it', async (t) => {
    const { s } = await open('find.qib', ['one two', 'two']);
    t.after(() => s.end());
    await s.click('#page > [data-l="0"]');
    screen.xdotool('key', 'ctrl+h');
    await s.until('return document.activeElement.id === "find-q"', { what: 'the find field' });
    screen.xdotool('type', 'two');
    await s.run('document.getElementById("find-r").focus(); return true');
    screen.xdotool('type', 'six');
    screen.xdotool('key', 'Return', 'Return');
    await settle(s);
    assert.deepEqual([await text(s, 0), await text(s, 1)], ['one six', 'six']);
    assert.equal(await s.run('return document.activeElement.id'), 'find-r');
    screen.xdotool('type', 'x');
    await settle(s);
    assert.equal(await s.run('return document.getElementById("find-r").value'), 'sixx');
    screen.xdotool('key', 'Escape');
    await settle(s);
    assert.equal(await s.run('return document.getElementById("find").hidden'), true);
    assert.deepEqual([await text(s, 0), await text(s, 1)], ['one six', 'six'], 'nothing was typed into the sheet');
  });

  test('a press on the scroll bar’s track and a drag of its thumb only scroll: the caret stays, letters land there', async (t) => {
    const words = Array.from({ length: 3000 }, (_, k) => `line ${k} of the long sheet`);
    const { s, at } = await open('long.qib', words);
    t.after(() => s.end());
    await s.click('#page > [data-l="5"]');
    await s.run('ruvo.editor.select({ a: { line: 5, off: 4 } }); return true');
    const panel = await s.run(`const r = document.getElementById('sheet').getBoundingClientRect();
      return { right: Math.round(r.right), top: Math.round(r.top), height: Math.round(r.height) }`);
    const scrolled = () => s.run('return document.getElementById("sheet").scrollTop');
    const x = at.X + panel.right - 6;
    const y = (f) => String(at.Y + panel.top + Math.round(panel.height * f));
    // The track, well below the thumb: the sheet moves, the caret does not.
    screen.xdotool('mousemove', String(x), y(0.6));
    await sleep(300);
    screen.xdotool('mousedown', '1');
    await sleep(100);
    screen.xdotool('mouseup', '1');
    await settle(s);
    const first = await scrolled();
    assert.ok(first > 0, 'the track press scrolled the sheet');
    assert.deepEqual(await caret(s), [5, 4, 5, 4], 'after the track press');
    // The thumb, where the track press took it, dragged on down.
    const thumb = await s.run(`const p = document.getElementById('sheet');
      return (p.scrollTop + p.clientHeight / 2) / p.scrollHeight`);
    screen.xdotool('mousemove', String(x), y(thumb));
    await sleep(300);
    screen.xdotool('mousedown', '1');
    for (let step = 1; step <= 8; step++) {
      screen.xdotool('mousemove', String(x), y(Math.min(thumb + step * 0.03, 0.98)));
      await sleep(40);
    }
    screen.xdotool('mouseup', '1');
    await settle(s);
    assert.ok(await scrolled() > first, 'the drag scrolled on');
    assert.deepEqual(await caret(s), [5, 4, 5, 4], 'after the drag');
    assert.equal(await s.run('return document.activeElement.id'), 'page');
    screen.xdotool('type', 'XY');
    await settle(s);
    assert.equal(await text(s, 5), 'lineXY 5 of the long sheet');
  });
});
