// Typing, deleting, keys, commands, undo grouping, armed marks, the clipboard and presses,
// driven with real key presses in Chromium.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditor } from './support/editor-harness.js';
import { pressUnnamedShiftTab } from './support/browser.js';

describe('sheet input', () => {
  let h;
  let kb;
  before(async () => { h = await openEditor(); kb = h.page.keyboard; });
  after(() => h.close());
  // Real time unless a test sets the clock; the coalescing rules are about time.
  beforeEach(() => h.run('window.clock = null; Date.now = () => window.clock ?? performance.timeOrigin + performance.now()'));

  const texts = () => h.run('texts()');
  const where = () => h.run('where()');
  const steps = () => h.run('ed.undo.length');
  const runs = (line) => h.run(`JSON.stringify(ed.page.lines[${line}].runs.map((r) => [r.text, Object.keys(r.m).sort().join('')]))`);
  const undo = () => kb.press('Control+z');

  describe('undo grouping', () => {
    test('a word, its space and the next word are three steps; two spaces join', async () => {
      await h.mount(`doc(p('<a>'))`);
      await kb.type('one  two');
      assert.equal(await steps(), 3);
      await undo();
      assert.deepEqual(await texts(), ['one  ']);
      await undo();
      assert.deepEqual(await texts(), ['one']);
      assert.equal(await where(), '0:3', 'the caret before the first space typed');
      await undo();
      assert.deepEqual(await texts(), ['']);
      assert.equal(await h.run('ed.undo.length + "/" + ed.redo.length'), '0/3');
    });

    test('a pause of 1200 ms, a click elsewhere, or an undo starts a new step', async () => {
      await h.mount(`doc(p('<a>'), p('other'))`);
      await h.run('clock = 1000');
      await kb.type('ab');
      await h.run('clock = 1000 + 1199');
      await kb.type('c');
      assert.equal(await steps(), 1, 'under 1200 ms joins');
      await h.run('clock = 2199 + 1200');
      await kb.type('d');
      assert.equal(await steps(), 2, 'a pause of 1200 ms does not');
      await h.run('ed.select({ a: { line: 1, off: 5 } })');
      await kb.type('e');
      assert.equal(await steps(), 3, 'typing elsewhere does not');
      await undo();
      await kb.type('f');
      assert.equal(await steps(), 3, 'the letter after an undo is a step of its own');
      await undo();
      assert.deepEqual(await texts(), ['abcd', 'other']);
    });

    test('Backspaces join one step; forward deletes are a step each', async () => {
      await h.mount(`doc(p('abcdef<a>'))`);
      await kb.press('Backspace');
      await kb.press('Backspace');
      assert.equal(await steps(), 1);
      await h.run('ed.select({ a: { line: 0, off: 0 } })');
      await kb.press('Delete');
      await kb.press('Delete');
      assert.equal(await steps(), 3);
      assert.deepEqual(await texts(), ['cd']);
    });

    test('after 101 steps that do not join, the first can no longer be undone', async () => {
      await h.mount(`doc(p('<a>'))`);
      await h.run(`for (let k = 0; k < 101; k++) ed.edit(null, (s) => model.insertText(ed.page, s, String(k % 10)))`);
      assert.equal(await steps(), 100);
      await h.run('for (let k = 0; k < 100; k++) ed.step(true)');
      assert.deepEqual(await texts(), ['0'], 'the first step is gone, its edit stays');
      assert.equal(await h.run('ed.state().canUndo'), false);
    });

    test('undo puts back the selection the step began over; redo the one on screen when undone', async () => {
      await h.mount(`doc(p('ab<a>cd<b>ef'))`);
      await kb.type('X');
      assert.equal(await where(), '0:3');
      await h.run('ed.select({ a: { line: 0, off: 0 }, b: { line: 0, off: 1 } })');
      await undo();
      assert.deepEqual(await texts(), ['abcdef']);
      assert.equal(await where(), '0:2-0:4');
      await h.run('ed.select({ a: { line: 0, off: 5 } })');
      await kb.press('Control+Shift+z');
      assert.deepEqual(await texts(), ['abXef']);
      assert.equal(await where(), '0:0-0:1');
      await undo();
      await kb.press('Control+y');
      assert.deepEqual(await texts(), ['abXef']);
      assert.equal(await h.run('ed.page.edited'), true);
    });

    test('undo history belongs to the page and survives switching pages', async () => {
      await h.run(`window.one = doc(p('<a>')); window.two = doc(p('two<a>'))`);
      await h.run('mount(one)');
      await kb.type('abc');
      await h.run('mount(two)');
      assert.equal(await h.run('ed.state().canUndo'), false);
      await h.run('mount(one)');
      await undo();
      assert.deepEqual(await texts(), ['']);
      assert.equal(await h.run('log.state.canRedo'), true);
    });
  });

  describe('typing and deleting', () => {
    test('Enter splits, Shift+Enter breaks, and letters take the marks before them', async () => {
      await h.mount(`doc(h1('Tit<a>le'), p(b('bold')))`);
      await kb.press('Enter');
      assert.deepEqual(await texts(), ['Tit', 'le', 'bold']);
      assert.equal(await where(), '1:0');
      await kb.press('Shift+Enter');
      assert.deepEqual(await texts(), ['Tit', '\nle', 'bold']);
      assert.equal(await where(), '1:1');
      await h.run('ed.select({ a: { line: 2, off: 2 } })');
      await kb.type('x');
      assert.equal(await runs(2), '[["boxld","b"]]');
    });

    test('characters outside the Basic Multilingual Plane go whole', async () => {
      await h.mount(`doc(p('a\u{1F600}<a>\u{1F600}b'))`);
      await kb.press('Backspace');
      assert.deepEqual(await texts(), ['a\u{1F600}b']);
      assert.equal(await where(), '0:1');
      await kb.press('Delete');
      assert.deepEqual(await texts(), ['ab']);
      await h.mount(`doc(p('\u{1F600}<a>'))`);
      await kb.press('Backspace');
      assert.deepEqual(await texts(), ['']);
    });

    test('Backspace at the start of an item brings it out; at the start of the page it changes nothing', async () => {
      await h.mount(`doc(p('x'), li(0, 'a'), li(1, '<a>b'))`);
      await kb.press('Backspace');
      assert.equal(await h.run('ed.page.lines[2].depth'), 0);
      await kb.press('Backspace');
      assert.equal(await h.run('ed.page.lines[2].type'), 'para');
      assert.deepEqual(await texts(), ['x', 'a', 'b']);
      await h.mount(`doc(p('<a>ab'), p('c'))`);
      await kb.press('Backspace');
      assert.deepEqual(await texts(), ['ab', 'c']);
      assert.equal(await where(), '0:0');
      // The only text line, empty under a table, goes; a stand-by paragraph comes in the same
      // step, so the next letters still have a place, and one undo brings the line back.
      await h.mount(`doc(table([['t']]), p('<a>'))`);
      await kb.press('Backspace');
      assert.deepEqual(await texts(), [null, '']);
      assert.equal(await h.run('ed.page.lines[1].ghost'), true);
      assert.equal(await where(), '1:0');
      await kb.type('x');
      assert.deepEqual(await texts(), [null, 'x']);
      await kb.press('Control+z');
      await kb.press('Control+z');
      assert.deepEqual(await texts(), [null, '']);
      assert.equal(await h.run('!!ed.page.lines[1].ghost'), false, 'the line as it was, not a stand-by');
      assert.equal(await h.run('ed.undo.length'), 0);
      assert.equal(await where(), '1:0');
    });

    test('word deletions use the browser range; deleting across a locked block keeps it', async () => {
      await h.mount(`doc(p('one two three<a>'))`);
      await kb.press('Control+Backspace');
      assert.deepEqual(await texts(), ['one two ']);
      await h.mount(`doc(p('ab<a>c'), table([['t']]), p('d<b>e'))`);
      await kb.press('Backspace');
      assert.deepEqual(await texts(), ['ab', null, 'e']);
      assert.equal(await where(), '0:2');
    });

    test("the browser's own formatting inputs change nothing but bold and italic", async () => {
      await h.mount(`doc(p('a<a>bc<b>d'))`);
      const html = await h.run('ed.root.innerHTML');
      await kb.press('Control+u');
      const input = (type) => h.run(`(() => { const ev = new InputEvent('beforeinput', { inputType: '${type}', bubbles: true,
        cancelable: true }); ed.root.firstChild.firstChild.dispatchEvent(ev); return ev.defaultPrevented; })()`);
      for (const type of ['formatUnderline', 'formatStrikeThrough', 'insertOrderedList', 'insertUnorderedList',
        'formatJustifyCenter', 'formatIndent', 'formatFontColor', 'formatRemove', 'insertHorizontalRule', 'insertLink']) {
        assert.equal(await input(type), true, type);
        assert.equal(await h.run('ed.root.innerHTML'), html, type);
      }
      assert.equal(await steps(), 0);
      await input('formatBold');
      assert.equal(await runs(0), '[["a",""],["bc","b"],["d",""]]');
      await input('formatItalic');
      assert.equal(await runs(0), '[["a",""],["bc","bi"],["d",""]]');
      assert.equal(await where(), '0:1-0:3');
    });

    test('a spelling suggestion carries its text in the data transfer and its range in the target range', async () => {
      await h.mount(`doc(p('the wrod is<a>'))`);
      await h.run(`(() => { const t = ed.root.firstChild.firstChild; const dt = new DataTransfer(); dt.setData('text/plain', 'word');
        const ev = new InputEvent('beforeinput', { inputType: 'insertReplacementText', dataTransfer: dt, cancelable: true, bubbles: true,
          targetRanges: [new StaticRange({ startContainer: t, startOffset: 4, endContainer: t, endOffset: 8 })] });
        ed.root.dispatchEvent(ev); return ev.defaultPrevented; })()`);
      assert.deepEqual(await texts(), ['the word is']);
      assert.equal(await where(), '0:8');
    });
  });

  describe('marks armed at a caret', () => {
    test('Ctrl+B then typing gives bold letters; twice leaves the marks as they were', async () => {
      await h.mount(`doc(p('ab<a>'))`);
      await kb.press('Control+b');
      assert.equal(await h.run('log.state.b'), true);
      assert.equal(await steps(), 0, 'arming is no edit');
      await kb.type('XY');
      assert.equal(await runs(0), '[["ab",""],["XY","b"]]');
      await kb.press('Control+b');
      await kb.press('Control+b');
      await kb.type('Z');
      assert.equal(await runs(0), '[["ab",""],["XYZ","b"]]');
      await kb.press('Control+b');
      await kb.press('Control+i');
      await kb.type('W');
      assert.equal(await runs(0), '[["ab",""],["XYZ","b"],["W","i"]]');
    });

    test('moving the caret disarms them', async () => {
      await h.mount(`doc(p('ab<a>'))`);
      await kb.press('Control+b');
      await kb.press('ArrowLeft');
      await h.run('new Promise((ok) => setTimeout(ok, 20))');
      assert.equal(await h.run('ed.pending'), null);
      await kb.type('x');
      assert.equal(await runs(0), '[["axb",""]]');
    });
  });

  describe('keys and commands', () => {
    test('Tab indents items and types a tab elsewhere; Shift+Tab there does nothing and keeps the focus', async () => {
      await h.mount(`doc(p('a<a>b'), li(0, 'one'), li(0, 'two'))`);
      await kb.press('Tab');
      assert.deepEqual(await texts(), ['a\tb', 'one', 'two']);
      await kb.press('Shift+Tab');
      assert.deepEqual(await texts(), ['a\tb', 'one', 'two']);
      assert.equal(await h.run('document.activeElement === ed.root'), true);
      await h.run('ed.select({ a: { line: 2, off: 1 } })');
      await kb.press('Tab');
      assert.equal(await h.run('ed.page.lines[2].depth'), 1);
      await kb.press('Shift+Tab');
      assert.equal(await h.run('ed.page.lines[2].depth'), 0);
      await h.run('ed.select({ a: { line: 1, off: 0 } })');
      await kb.press('Tab');
      assert.equal(await h.run('ed.page.lines[1].depth'), 0, 'the first item cannot go deeper');
      await h.run(`document.getElementById('outside').focus()`);
      await kb.press('Tab');
      assert.deepEqual(await texts(), ['a\tb', 'one', 'two'], 'with the focus outside the key is not handled');
    });

    test('Shift+Tab as WebKitGTK names it ("Unidentified", its code "Tab") outdents an item and keeps the focus', async () => {
      await h.mount(`doc(li(0, 'one'), li(1, 't<a>wo'))`);
      const seen = h.run(`new Promise((ok) => ed.root.addEventListener('keydown', (e) => ok([e.key, e.code, e.shiftKey]), { once: true }))`);
      await pressUnnamedShiftTab(h.cdp);
      assert.deepEqual(await seen, ['Unidentified', 'Tab', true], 'the key arrives unnamed');
      assert.equal(await h.run('ed.page.lines[1].depth'), 0);
      assert.equal(await h.run('document.activeElement === ed.root'), true);
    });

    test('style, list and tick keys; Ctrl+Alt+Enter on a line that is no to-do records nothing', async () => {
      await h.mount(`doc(p('a<a>'), p('b'))`);
      await kb.press('Control+Alt+Enter');
      assert.equal(await steps(), 0);
      await kb.press('Control+Alt+2');
      assert.equal(await h.run('log.state.style'), 'h2');
      await kb.press('Control+Alt+0');
      assert.equal(await h.run('log.state.style'), 'para');
      await kb.press('Control+Shift+L');
      assert.equal(await h.run('log.state.list'), 'bullet');
      await kb.press('Control+Shift+X');
      assert.equal(await h.run('log.state.list'), 'todo');
      assert.equal(await h.run(`ed.root.querySelectorAll('.box').length`), 1);
      await kb.press('Control+Shift+X');
      assert.equal(await h.run('log.state.list'), null);
      await h.mount(`doc(todo('false', 'x<a>'))`);
      await kb.press('Control+Alt+Enter');
      assert.equal(await h.run(`ed.root.querySelector('.box').getAttribute('aria-checked')`), 'true');
      assert.equal(await steps(), 1);
      await kb.press('Control+k');
      assert.equal(await h.run('log.linkRequests'), 1);
    });

    test('a press on a to-do box ticks that line and leaves the caret where it was', async () => {
      await h.mount(`doc(p('ab<a>c'), list({ kind: 'todo' }, li(0, 'one'), li(0, 'two')))`);
      await h.page.click('#page > div:nth-child(3) .box');
      assert.equal(await h.run(`ed.page.lines[2].attrs.find(([k]) => k === 'done')?.[1]`), 'true');
      assert.equal(await where(), '0:2');
      assert.equal(await h.run(`ed.root.children[2].dataset.done`), 'true');
    });

    test("the browser's select-all maps to the whole sheet and copies every text line", async () => {
      await h.mount(`doc(table([['t']]), p('fi<a>rst'), p('second'), codeBlock('x'))`);
      await kb.press('Control+a');
      assert.equal(await where(), '1:0-2:6', 'from the first to the last place the caret can be');
      await kb.press('Control+c');
      assert.equal(await h.run('navigator.clipboard.readText()'), 'first\nsecond');
    });

    test('the link command sets, replaces and types links', async () => {
      await h.mount(`doc(p('go ', a({ href: 'https://a.example/', note: 'n' }, 'th<a>ere'), ' now'))`);
      await h.run(`ed.command('link', 'https://b.example/')`);
      assert.equal(await where(), '0:3-0:8', 'the whole link ends selected');
      assert.equal(await h.run(`JSON.stringify(ed.page.lines[0].runs[1].m.a)`), '[["href","https://b.example/"]]');
      await h.run(`ed.select({ a: { line: 0, off: 12 } }), ed.command('link', 'https://c.example/')`);
      assert.deepEqual(await texts(), ['go there nowhttps://c.example/']);
      assert.equal(await where(), '0:30');
      await h.run(`ed.select({ a: { line: 0, off: 0 } }), ed.command('link', null)`);
      assert.equal(await steps(), 2, 'removing at a caret in no link changes nothing');
    });
  });

  describe('links and other presses', () => {
    test('Ctrl+click opens a link through the window only; a plain click does not follow it', async () => {
      await h.mount(`doc(p(a('https://x.example/', 'site')), p(a('javascript:alert(1)', 'bad')))`);
      await h.page.click('#page a', { modifiers: ['Control'] });
      await h.page.click('#page a');
      await h.page.click('#page .link-off', { modifiers: ['Control'] });
      assert.deepEqual(await h.run('log.links'), ['https://x.example/']);
      assert.match(await h.run('location.href'), /editor\.html$/);
    });

    test('a press on a table or picture puts the caret beside it; the selection from before is let go', async () => {
      for (const block of [`table([['t', 'u']])`, `image({ src: 'media/ok.png', alt: 'dot' })`]) {
        await h.mount(`doc(p('ab<a>cd<b>'), ${block}, p('ef'))`);
        await h.page.click('#page > .locked', { position: { x: 40, y: 12 } });
        assert.equal(await where(), '1:0', block);
        // The toolbar's state follows the caret's selectionchange, which comes a task later.
        await h.page.waitForFunction(() => window.log.state?.locked === true, null, { timeout: 5000 }).catch(() => {});
        assert.equal(await h.run('log.state.locked'), true, block);
        await kb.type('X');
        assert.deepEqual(await texts(), ['abcd', null, 'ef'], block + ': nothing elsewhere is replaced');
        // Shift extends the selection there from where it began.
        await h.run(`ed.select({ a: { line: 0, off: 1 } })`);
        await h.page.click('#page > .locked', { position: { x: 40, y: 12 }, modifiers: ['Shift'] });
        assert.equal(await where(), '0:1-1:0', block);
      }
    });

    test('a press between lines or in the sheet’s padding puts the caret in the nearest line', async () => {
      await h.mount(`doc(p('<a>first'), p('second'), table([['t']]), p('last line'))`);
      const box = (sel) => h.run(`(() => { const r = document.querySelector('${sel}').getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; })()`);
      const root = await box('#page');
      const first = await box('#page > p:nth-child(1)');
      const second = await box('#page > p:nth-child(2)');
      const last = await box('#page > p:nth-child(4)');
      const cases = [
        // where pressed, the caret expected
        ['below the last line, at its left', root.left + 40, last.bottom + 30, '3:9'],
        ['in the left padding beside the first line', root.left + 3, (first.top + first.bottom) / 2, '0:0'],
        ['in the right padding beside the second line', root.right - 3, (second.top + second.bottom) / 2, '1:6'],
        ['in the gap just below the first line', first.left + 2, first.bottom + 1, '0:0'],
        ['in the top padding', first.right - 2, root.top + 2, '0:5'],
      ];
      for (const [what, x, y, caret] of cases) {
        await h.run(`ed.select({ a: { line: 1, off: 2 }, b: { line: 1, off: 4 } })`);
        await h.page.mouse.click(x, y);
        assert.equal(await where(), caret, what);
        assert.equal(await h.run('document.activeElement.id'), 'page', what);
      }
      await kb.type('!');
      assert.deepEqual(await texts(), ['first!', 'second', null, 'last line']);
      // A drag begun in the padding selects on through the lines.
      await h.page.mouse.move(root.left + 3, (first.top + first.bottom) / 2);
      await h.page.mouse.down();
      await h.page.mouse.move(root.right - 3, (second.top + second.bottom) / 2, { steps: 4 });
      await h.page.mouse.up();
      assert.equal(await where(), '0:0-1:6');
      await h.page.mouse.move(root.left + 3, last.bottom + 30);
      assert.equal(await where(), '0:0-1:6', 'moving after the button is up changes nothing');
    });

    test('drags out of the sheet and drops of words are refused; drops of files are left to the window', async () => {
      await h.mount(`doc(p('a<a>b<b>c'))`);
      const prevented = (expr) => h.run(`(() => { const ev = ${expr}; ed.root.firstChild.dispatchEvent(ev); return ev.defaultPrevented; })()`);
      assert.equal(await prevented(`new DragEvent('dragstart', { bubbles: true, cancelable: true })`), true);
      assert.equal(await prevented(`(() => { const dt = new DataTransfer(); dt.setData('text/plain', 'x');
        return new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }); })()`), true);
      assert.equal(await prevented(`(() => { const dt = new DataTransfer(); dt.items.add(new File(['x'], 'a.qib'));
        return new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }); })()`), false);
      assert.equal(await prevented(`new InputEvent('beforeinput', { inputType: 'insertFromDrop', bubbles: true, cancelable: true })`), true);
      assert.deepEqual(await texts(), ['abc']);
    });
  });

  describe('clipboard', () => {
    test('copy and cut across a locked block give its neighbours joined by one line feed; the block stays', async () => {
      await h.mount(`doc(p('ab<a>c'), table([['secret']]), p('de<b>f'))`);
      await kb.press('Control+c');
      assert.equal(await h.run('navigator.clipboard.readText()'), 'c\nde');
      assert.deepEqual(await texts(), ['abc', null, 'def']);
      await kb.press('Control+x');
      assert.equal(await h.run('navigator.clipboard.readText()'), 'c\nde');
      assert.deepEqual(await texts(), ['ab', null, 'f']);
      await undo();
      assert.deepEqual(await texts(), ['abc', null, 'def']);
    });

    test('hard breaks copy as line feeds; a caret copies nothing of ours', async () => {
      await h.mount(`doc(p('<a>a\\nb'), p('c<b>'))`);
      await kb.press('Control+c');
      assert.equal(await h.run('navigator.clipboard.readText()'), 'a\nb\nc');
      await h.run(`navigator.clipboard.writeText('kept')`);
      await h.run('ed.select({ a: { line: 0, off: 1 } })');
      await kb.press('Control+c');
      assert.equal(await h.run('navigator.clipboard.readText()'), 'kept');
    });

    test('pasting text with Windows line ends makes one line per line, as one edit; markup is never taken', async () => {
      await h.mount(`doc(p('ab<a>cd'))`);
      await h.run(`navigator.clipboard.write([new ClipboardItem({ 'text/plain': new Blob(['one\\r\\ntwo\\r\\nthree'], { type: 'text/plain' }),
        'text/html': new Blob(['<b>bold</b>'], { type: 'text/html' }) })])`);
      await kb.press('Control+v');
      assert.deepEqual(await texts(), ['abone', 'two', 'threecd']);
      assert.equal(await where(), '2:5');
      assert.equal(await runs(1), '[["two",""]]');
      await undo();
      assert.deepEqual(await texts(), ['abcd']);
      await h.run(`ed.paste('')`);
      assert.equal(await steps(), 0);
    });
  });

  test('state and callbacks follow edits and selection changes', async () => {
    await h.mount(`doc(h('5', 'La<a>bel'), p(b('bo'), i('it')), table([['x']]))`);
    assert.deepEqual(await h.run('log.state'), { style: 'h5', list: null, locked: false, b: false, i: false, link: null, canUndo: false, canRedo: false });
    const changes = await h.run('log.changes');
    await kb.type('x');
    assert.equal(await h.run('log.changes'), changes + 1);
    await h.run('ed.select({ a: { line: 1, off: 0 }, b: { line: 1, off: 2 } })');
    await h.run('new Promise((ok) => setTimeout(ok, 20))');
    assert.equal(await h.run('log.state.b + "/" + log.state.i'), 'true/false');
    await h.run('ed.select({ a: { line: 1, off: 1 }, b: { line: 1, off: 3 } })');
    await h.run('new Promise((ok) => setTimeout(ok, 20))');
    assert.equal(await h.run('log.state.b'), false);
    assert.deepEqual(await h.run(`ed.select({ a: { line: 2, off: 0 } }), [ed.state().locked, ed.state().style]`), [true, null]);
    await h.run('ed.setPage(null)');
    assert.equal(await h.run('log.state'), null);
    assert.equal(await h.run(`ed.command('b'), ed.edit(null, () => 1)`), undefined);
  });
});
