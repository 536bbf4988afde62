// Input-method compositions in Chromium, through the DevTools protocol: the browser writes
// the composition on screen and the editor reads it back as one edit when it ends.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditor } from './support/editor-harness.js';

describe('compositions', () => {
  let h;
  before(async () => { h = await openEditor(); });
  after(() => h.close());

  const texts = () => h.run('texts()');
  const where = () => h.run('where()');
  const runs = (line) => h.run(`JSON.stringify(ed.page.lines[${line}].runs.map((r) => [r.text, Object.keys(r.m).sort().join('')]))`);
  /** Replays an input method: each text in turn as the composition, then commits the last. */
  const compose = async (...steps) => {
    for (const text of steps) {
      await h.cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
    }
    await h.cdp.send('Input.insertText', { text: steps.at(-1) });
  };

  test('a composition is one edit with the caret after its words', async () => {
    await h.mount(`doc(p('ab<a>cd'))`);
    await compose('k', 'か', 'かな');
    assert.deepEqual(await texts(), ['abかなcd']);
    assert.equal(await where(), '0:4');
    assert.equal(await h.run('ed.undo.length'), 1);
    assert.equal(await h.run('ed.composing'), false);
    await h.page.keyboard.type('x');
    assert.deepEqual(await texts(), ['abかなxcd'], 'typing goes on where the composition ended');
    await h.page.keyboard.press('Control+z');
    await h.page.keyboard.press('Control+z');
    assert.deepEqual(await texts(), ['abcd']);
  });

  test('a composition begun before the caret of a typed letter reached the screen composes after the letter', async () => {
    // Chromium runs queued input ahead of other tasks, so the caret a letter's edit put off may
    // still be waiting when the input method starts; here it would wait for good.
    // The selection change the mount makes is heard first, two frames on: heard after the
    // letter, it puts the waiting caret on screen, as it should, and nothing is left waiting.
    await h.mount(`doc(p('ab<a>cd'))`);
    await h.run('new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok))))');
    await h.run(`window.held = [window.MessageChannel, window.requestAnimationFrame];
      window.MessageChannel = class { constructor() { this.port1 = {}; this.port2 = { postMessage() {} }; } };
      window.requestAnimationFrame = () => 0`);
    try {
      await h.cdp.send('Input.insertText', { text: 'x' });
      assert.equal(await h.run('!!ed._caretDue'), true);
      await compose('か');
    } finally {
      await h.run('[window.MessageChannel, window.requestAnimationFrame] = held');
    }
    assert.deepEqual(await texts(), ['abxかcd']);
    assert.equal(await where(), '0:4');
    assert.equal(await h.run('ed.undo.length'), 2);
  });

  test('a composition takes the marks of the letter before it, in an empty line too', async () => {
    await h.mount(`doc(p(b('bo<a>ld')), p(''))`);
    await compose('漢');
    assert.equal(await runs(0), '[["bo漢ld","b"]]');
    await h.run('ed.select({ a: { line: 1, off: 0 } })');
    await compose('字');
    assert.deepEqual(await texts(), ['bo漢ld', '字']);
    assert.equal(await h.run('ed.root.children[1].outerHTML'), '<p data-l="1">字</p>');
  });

  test('composing right after Ctrl+B at a caret does not double the first letter', async () => {
    await h.mount(`doc(p('ab<a>'))`);
    await h.page.keyboard.press('Control+b');
    await compose('に', 'にほ');
    assert.deepEqual(await texts(), ['abにほ']);
    assert.equal(await h.run('ed.root.textContent'), 'abにほ');
    assert.equal(await where(), '0:4');
  });

  test('Ctrl+B pressed during a composition duplicates nothing', async () => {
    await h.mount(`doc(p('ab<a>cd'))`);
    await h.cdp.send('Input.imeSetComposition', { text: 'ね', selectionStart: 1, selectionEnd: 1 });
    await h.page.keyboard.press('Control+b');
    const refused = await h.run(`['formatBold', 'historyUndo'].map((inputType) => { const ev = new InputEvent('beforeinput',
      { inputType, bubbles: true, cancelable: true }); ed.root.firstChild.dispatchEvent(ev); return ev.defaultPrevented; })`);
    assert.deepEqual(refused, [true, true], 'formatting and history inputs are refused mid-composition');
    await h.cdp.send('Input.imeSetComposition', { text: 'ねこ', selectionStart: 2, selectionEnd: 2 });
    await h.cdp.send('Input.insertText', { text: 'ねこ' });
    assert.deepEqual(await texts(), ['abねこcd']);
    assert.equal(await h.run('ed.root.textContent'), 'abねこcd');
    assert.equal(await runs(0), '[["abねこcd",""]]');
    assert.equal(await h.run('ed.undo.length'), 1);
  });

  test('Tab pressed during a composition keeps the focus in the sheet and types nothing', async () => {
    await h.mount(`doc(p('ab<a>cd'), li(0, 'item'))`);
    await h.cdp.send('Input.imeSetComposition', { text: 'ね', selectionStart: 1, selectionEnd: 1 });
    await h.page.keyboard.press('Tab');
    assert.equal(await h.run('document.activeElement === ed.root'), true);
    await h.cdp.send('Input.insertText', { text: 'ね' });
    assert.deepEqual(await texts(), ['abねcd', 'item']);
    assert.equal(await h.run('ed.undo.length'), 1);
  });

  test('a composition over a selection across two lines undoes in one step to the lines as they were', async () => {
    await h.mount(`doc(p('one <a>two'), p(b('thr<b>ee')))`);
    // Where the browser is to write the composition once the sheet has handled its start.
    await h.run(`document.addEventListener('compositionstart', () => {
      const s = getSelection(); window.composesAt = s.rangeCount ? [s.anchorNode.data, s.anchorOffset, s.isCollapsed] : null;
    }, { once: true })`);
    await compose('あ', 'あい');
    assert.deepEqual(await h.run('composesAt'), ['one ', 4, true], 'the caret is on screen where the words were taken out');
    assert.deepEqual(await texts(), ['one あいee']);
    assert.equal(await where(), '0:6');
    assert.equal(await h.run('ed.undo.length'), 1);
    await h.page.keyboard.press('Control+z');
    assert.deepEqual(await texts(), ['one two', 'three']);
    assert.equal(await runs(1), '[["three","b"]]');
  });

  test('a composition over a selection within one line replaces it', async () => {
    await h.mount(`doc(p('a', b('b<a>c'), 'd<b>e'))`);
    await compose('ん');
    assert.deepEqual(await texts(), ['abんe']);
    await h.page.keyboard.press('Control+z');
    assert.deepEqual(await texts(), ['abcde']);
  });

  test('a selection taken out for a composition just before it starts (as WebKitGTK does) undoes with it in one step', async () => {
    const cases = [
      // [sheet, once the selection is out, once composed, after one undo, whether the caret moves first]
      [`doc(p('a', b('b<a>c'), 'd<b>e'))`, ['abe'], ['abんe'], ['abcde'], false],
      [`doc(p('one <a>two'), p(b('thr<b>ee')))`, ['one ee'], ['one んee'], ['one two', 'three'], false],
      [`doc(p('ab<a>c<b>d'))`, ['abd'], ['aんbd'], ['abd'], true],
    ];
    for (const [sheet, taken, composed, undone, moved] of cases) {
      await h.mount(sheet);
      // Chromium's events know no such input type, so the event is given it.
      await h.run(`(() => { const e = new InputEvent('beforeinput', { bubbles: true, cancelable: true });
        Object.defineProperty(e, 'inputType', { value: 'deleteByComposition' }); ed.root.dispatchEvent(e); })()`);
      assert.deepEqual(await texts(), taken, sheet);
      if (moved) await h.run(`ed.select({ a: { line: 0, off: 1 } })`);
      await compose('ん');
      assert.deepEqual(await texts(), composed, sheet);
      assert.equal(await h.run('ed.undo.length'), moved ? 2 : 1, sheet);
      await h.page.keyboard.press('Control+z');
      assert.deepEqual(await texts(), undone, sheet);
    }
  });

  test('a cancelled composition changes nothing and records no step', async () => {
    await h.mount(`doc(p('ab<a>cd'), p('x'))`);
    await h.cdp.send('Input.imeSetComposition', { text: 'て', selectionStart: 1, selectionEnd: 1 });
    await h.cdp.send('Input.imeSetComposition', { text: '', selectionStart: 0, selectionEnd: 0 });
    await h.run('new Promise((ok) => setTimeout(ok, 20))');
    assert.equal(await h.run('ed.composing'), false);
    assert.deepEqual(await texts(), ['abcd', 'x']);
    assert.equal(await h.run('ed.root.firstChild.outerHTML'), '<p data-l="0">abcd</p>');
    assert.equal(await h.run('ed.undo.length'), 0);
    assert.equal(await where(), '0:2');
  });

  test('a composition whose line went away meanwhile is dropped and the sheet painted from the page', async () => {
    await h.mount(`doc(p('gone<a>'), p('stays'))`);
    await h.cdp.send('Input.imeSetComposition', { text: 'た', selectionStart: 1, selectionEnd: 1 });
    await h.run('ed.page.lines.splice(0, 1)');
    await h.cdp.send('Input.insertText', { text: 'た' });
    assert.deepEqual(await texts(), ['stays']);
    assert.equal(await h.run('ed.root.innerHTML'), '<p data-l="0">stays</p>');
  });
});
