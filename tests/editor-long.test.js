// What keeps long sheets quick, in real Chromium: the caret an edit places inside an input event
// reaching the screen just after it, and a long sheet laying out only the lines near the screen
// and the selection.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditor } from './support/editor-harness.js';

describe('long sheets', () => {
  let h;
  before(async () => { h = await openEditor(); });
  after(() => h.close());

  const frame = () => h.run('new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)))');
  /**
   * Waits for the view to stop moving: Chromium animates a scroll by keys (Page Down) over a
   * dozen frames or more, and a scroll made meanwhile has the rest of it added on top.
   */
  const atRest = () => h.run(`(async () => { let y = NaN;
    for (let k = 0; k < 60 && y !== scrollY; k++) { y = scrollY; await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))); } })()`);
  /** How many line elements stand out of layout (or for a run of lines out of layout). */
  const outOfLayout = () => h.run(`ed.root.querySelectorAll(':scope > [data-off], :scope > [data-gap]').length`);
  const settled = () => h.run('ed.settled().then(() => "settled")');
  const longSheet = (n, marked) => `doc(${Array.from({ length: n }, (_, k) => `p('line ${k}${k === marked ? '<a>' : ''}')`).join(',')})`;
  /** Dispatches the typing input events of `text` back to back, with no task between them. */
  const typeInOneTask = (text) => h.run(`[...${JSON.stringify(text)}].forEach((c) => ed.root.dispatchEvent(
    new InputEvent('beforeinput', { inputType: 'insertText', data: c, cancelable: true, bubbles: true })))`);

  test('letters typed in one task each go after the one before; the caret is on screen when read', async () => {
    await h.mount(`doc(p('ab<a>cd'), p('x'))`);
    await typeInOneTask('XYZ');
    assert.deepEqual(await h.run('texts()'), ['abXYZcd', 'x']);
    assert.equal(await h.run('where()'), '0:5');
    assert.equal(await h.run('getSelection().focusNode.data.slice(0, getSelection().focusOffset)'), 'abXYZ');
    await h.page.keyboard.type('12');
    await h.page.keyboard.press('Enter');
    await h.page.keyboard.type('3');
    assert.deepEqual(await h.run('texts()'), ['abXYZ12', '3cd', 'x']);
    assert.equal(await h.run('where()'), '1:1');
  });

  test('no caret is put on screen while a key is being handled, with the window hearing the state', async () => {
    await h.mount(`doc(p('ab<a>'), list({ kind: 'number' }, li(0, 'x')))`);
    await h.run(`window.during = []; window.set = Selection.prototype.setBaseAndExtent;
      Selection.prototype.setBaseAndExtent = function (...a) { if (/^key|input$/.test(window.event?.type)) during.push(window.event.type); return set.apply(this, a); }`);
    try {
      // Letters back to back; other keys once the caret before them is on screen, as they use it.
      await h.page.keyboard.type('cdefgh');
      for (const key of ['Enter', 'Backspace', 'Backspace', 'Shift+ArrowLeft', 'Control+b', 'Control+z', 'Tab']) {
        await frame();
        await h.page.keyboard.press(key);
      }
    } finally {
      await h.run('Selection.prototype.setBaseAndExtent = set');
    }
    assert.deepEqual(await h.run('during'), []);
    assert.deepEqual(await h.run('texts()'), ['abcdef\t', 'x']);
    assert.equal(await h.run('where()'), '0:7');
    assert.equal(await h.run('log.state.canUndo'), true);
  });

  test('a caret waiting for the screen never takes the focus back from where it went', async () => {
    await h.mount(`doc(p('ab<a>'))`);
    await h.run(`ed.root.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: 'c', cancelable: true, bubbles: true }));
      document.getElementById('outside').focus()`);
    await frame();
    assert.equal(await h.run('document.activeElement.id'), 'outside');
    assert.deepEqual(await h.run('ed._last'), { a: { line: 0, off: 3 }, b: { line: 0, off: 3 } });
    assert.deepEqual(await h.run('texts()'), ['abc']);
  });

  test('a caret that could not reach the screen leaves no stale selection for the window to read', async () => {
    // A button takes the focus without moving the document's selection out of the sheet, so
    // what the screen still shows there is from before the edit.
    await h.mount(`doc(p('ab<a>'), p('second'))`);
    const read = `JSON.stringify([ed.selection() ?? ed._last, ed.state()?.canUndo, document.activeElement.tagName])`;
    const now = await h.run(`(() => { const btn = document.createElement('button'); btn.id = 'elsewhere';
      document.body.append(btn);
      ed.root.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: 'c', cancelable: true, bubbles: true }));
      btn.focus();
      return ${read}; })()`);
    const caret = { a: { line: 0, off: 3 }, b: { line: 0, off: 3 } };
    assert.deepEqual(JSON.parse(now), [caret, true, 'BUTTON']);
    await frame();
    assert.deepEqual(JSON.parse(await h.run(read)), [caret, true, 'BUTTON'], 'and still after the selection change');
    await h.run(`ed.command('link', 'https://x.example')`);
    assert.deepEqual(await h.run('texts()'), ['abchttps://x.example', 'second'], 'a toolbar command works at the caret');
    await h.run(`document.getElementById('elsewhere').remove()`);
  });

  test('an edit that changes most lines keeps their elements when it keeps their kind, else puts new ones in at once', async () => {
    const nine = `doc(p('<a>l0'), p('l1'), p('l2'), p('l3'), p('l4'), p('l5'), p('l6<b>'), p('l7'), p('l8'))`;
    const shown = () => h.run(`[...ed.root.children].map((e, k) => (kept.includes(e) ? 'kept ' : 'new ') + e.dataset.l + ':' + e.innerHTML).join(' ')`);
    await h.mount(nine);
    await h.run('window.kept = [...ed.root.children]');
    await h.page.keyboard.press('Control+b');
    assert.equal(await shown(), 'kept 0:<strong>l0</strong> kept 1:<strong>l1</strong> kept 2:<strong>l2</strong> kept 3:<strong>l3</strong> '
      + 'kept 4:<strong>l4</strong> kept 5:<strong>l5</strong> kept 6:<strong>l6</strong> kept 7:l7 kept 8:l8', 'bold');
    assert.equal(await h.run('where()'), '0:0-6:2');
    await h.page.keyboard.press('Control+z');
    assert.equal(await shown(), 'kept 0:l0 kept 1:l1 kept 2:l2 kept 3:l3 kept 4:l4 kept 5:l5 kept 6:l6 kept 7:l7 kept 8:l8', 'its undo');
    await h.mount(nine);
    await h.run('window.kept = [...ed.root.children]');
    await h.run(`ed.command('style', 'h1')`);
    assert.equal(await shown(), 'new 0:l0 new 1:l1 new 2:l2 new 3:l3 new 4:l4 new 5:l5 new 6:l6 kept 7:l7 kept 8:l8', 'Heading 1');
    assert.deepEqual(await h.run(`[...ed.root.children].map((e) => e.localName)`), ['h1', 'h1', 'h1', 'h1', 'h1', 'h1', 'h1', 'p', 'p']);
    assert.equal(await h.run('where()'), '0:0-6:2');
    assert.equal(await h.run(`ed.root.childNodes.length`), 9);
  });

  test('joining or splitting lines near the top of a long sheet changes only the lines concerned', async () => {
    // Each element added or taken out of the sheet counts once; the lines below must stay put.
    const cases = [
      ['Backspace at a line start', 'ed.select({ a: { line: 3, off: 0 } })', ['Backspace'], 'line 2line 3', 1499],
      ['Delete at a line end', 'ed.select({ a: { line: 2, off: 6 } })', ['Delete'], 'line 2line 3', 1499],
      ['a selection across lines deleted', 'ed.select({ a: { line: 2, off: 4 }, b: { line: 5, off: 4 } })', ['Backspace'], 'line 5', 1497],
      ['a selection across lines cut', 'ed.select({ a: { line: 2, off: 4 }, b: { line: 5, off: 4 } })', ['Control+x'], 'line 5', 1497],
      ['Enter', 'ed.select({ a: { line: 2, off: 4 } })', ['Enter'], 'line', 1501],
    ];
    for (const [name, place, keys, joined, count] of cases) {
      await h.mount(longSheet(1500));
      await h.run(place);
      await frame();
      await h.run(`window.moved = 0; window.watch = new MutationObserver((rs) => { for (const r of rs) moved += r.addedNodes.length + r.removedNodes.length; });
        watch.observe(ed.root, { childList: true })`);
      for (const key of keys) await h.page.keyboard.press(key);
      await h.run('watch.takeRecords().forEach((r) => { moved += r.addedNodes.length + r.removedNodes.length; }), watch.disconnect()');
      assert.equal(await h.run('texts()[2]'), joined, name);
      assert.equal(await h.run('texts().length'), count, name);
      assert.ok(await h.run('moved') <= 6, `${name}: ${await h.run('moved')} elements added or taken out`);
      assert.deepEqual(await h.run(`[...ed.root.children].every((e, k) => e.dataset.l === String(k) && e.textContent === texts()[k])`), true, name);
    }
  });

  /**
   * Lines on screen that are not shown or not laid out (a line standing for a run not shown among
   * them), and the line elements shown in all.
   */
  const unshownNow = `(() => { const kids = [...ed.root.children];
    const off = kids.filter((e) => { const r = e.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight
      && (getComputedStyle(e).visibility !== 'visible' || getComputedStyle(e).contentVisibility !== 'visible'); }).map((e) => e.dataset.l);
    return { off, shown: kids.filter((e) => e.getClientRects().length && getComputedStyle(e).visibility === 'visible').length }; })()`;
  const unshown = () => h.run(unshownNow);

  test('caret keys and clicks reach far lines of a long sheet before they are laid out', async () => {
    await h.mount(longSheet(1500));
    await h.run(`ed.select({ a: { line: 1000, off: 2 } })`);
    await frame();
    for (const key of ['ArrowDown', 'ArrowDown', 'End']) await h.page.keyboard.press(key);
    assert.equal(await h.run('where()'), '1002:9');
    await h.page.keyboard.type('Z');
    assert.equal(await h.run('texts()[1002]'), 'line 1002Z');
    const onScreen = (k) => h.run(`(() => { const r = ed.root.children[${k}].getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; })()`);
    await frame();
    await h.page.keyboard.press('PageDown');
    await atRest();
    const down = await h.run('ed.selection().b.line');
    assert.ok(down > 1002 && down < 1100, `PageDown went to line ${down}`);
    assert.equal(await onScreen(down), true, 'and that line is on screen');
    // A press on a line scrolled to from far away, out of layout until then.
    await h.run('scrollTo(0, document.scrollingElement.scrollHeight * 1300 / 1500 - innerHeight / 2)');
    await frame();
    const k = await h.run('(([top, bottom]) => (top + bottom) >> 1)(ed.linesOnScreen())');
    assert.ok(k > 1200 && k < 1400, `line ${k} mid-screen`);
    const box = await h.run(`(() => { const r = document.createRange(); r.selectNodeContents(ed.root.children[${k}]);
      const b = r.getBoundingClientRect(); return { x: b.left + 12, y: b.top + b.height / 2 }; })()`);
    assert.deepEqual((await unshown()).off, [], 'what came on screen is laid out');
    await h.page.mouse.click(box.x, box.y);
    const [line, off] = (await h.run('where()')).split(':').map(Number);
    assert.ok(line === k && off > 0 && off < 5, `the press put the caret at ${line}:${off}`);
    await h.page.keyboard.type('Q');
    assert.equal(await h.run(`texts()[${k}]`), `line ${k}`.slice(0, off) + 'Q' + `line ${k}`.slice(off));
  });

  test('a very long sheet shows the lines on screen and near the caret, wherever keys, scrolling and clicks take them', async () => {
    await h.mount(longSheet(2500));
    await h.run(`ed.select({ a: { line: 1200, off: 2 } })`);
    await frame();
    let seen = await unshown();
    assert.deepEqual(seen.off, []);
    assert.ok(seen.shown < 600, `${seen.shown} lines shown`);
    // The caret walks on line by line well past the lines first shown round it.
    for (let k = 0; k < 130; k++) await h.page.keyboard.press('ArrowDown');
    assert.equal(await h.run('where()'), '1330:2');
    for (let k = 0; k < 5; k++) await h.page.keyboard.press('PageDown');
    const down = await h.run('ed.selection().b.line');
    assert.ok(down > 1340, `PageDown went to line ${down}`);
    await h.page.keyboard.type('Z');
    assert.equal(await h.run(`texts()[${down}].includes('Z')`), true);
    // The scroll bar is pulled below only once the keys' scrolling is over, as a person's hand
    // would: else the browser adds the rest of its animation to where the bar was pulled.
    await atRest();
    await frame();
    assert.deepEqual((await unshown()).off, []);
    // Scrolled far from the caret: what comes on screen is shown in the frame that shows it, and a press there types there.
    // As the scroll bar dragged most of the way down: lines never laid out come on screen.
    await h.run('document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight * 0.92');
    await frame();
    assert.deepEqual((await unshown()).off, []);
    const k = await h.run(`[...ed.root.children].findIndex((e) => { const r = e.getBoundingClientRect();
      return r.height > 0 && getComputedStyle(e).visibility === 'visible' && r.top > innerHeight / 3; })`);
    assert.ok(k > 2100 && k < 2450, `line ${k} a third of the way down the screen`);
    const box = await h.run(`(() => { const r = document.createRange(); r.selectNodeContents(ed.root.children[${k}]);
      const b = r.getBoundingClientRect(); return { x: b.left + 2, y: b.top + b.height / 2 }; })()`);
    await h.page.mouse.click(box.x, box.y);
    const [line, off] = (await h.run('where()')).split(':').map(Number);
    assert.ok(line === k && off < 3, `the press put the caret at ${line}:${off}`);
    await h.page.keyboard.type('Q');
    assert.equal(await h.run(`texts()[${k}]`), `line ${k}`.slice(0, off) + 'Q' + `line ${k}`.slice(off));
    for (let j = 0; j < 120; j++) await h.page.keyboard.press('ArrowUp');
    assert.equal(await h.run(`ed.selection().b.line`), k - 120);
    // Everything selected and typed over leaves a short sheet, every line of it shown.
    await h.page.keyboard.press('Control+a');
    await h.page.keyboard.type('all');
    await frame();
    assert.deepEqual(await h.run(`[texts(), ed.root.querySelectorAll('[data-off]').length]`), [['all'], 0]);
  });

  test('lines not shown stand as tall as they would shown, once seen, and a sheet made long by a paste shows only what is near', async () => {
    // Lines of every length, wrapping over up to five rows, headings, a hidden comment and a table among them.
    const varied = `doc(${Array.from({ length: 2600 }, (_, k) => (k % 97 === 5 ? `h2('part ${k}')`
      : k % 211 === 7 ? 'comment()' : k % 503 === 9 ? `table([['a', 'b'], ['c', 'd']])`
      : `p('line ${k} ${'word '.repeat((k * 37) % 90)}')`)).join(',')})`;
    await h.run('scrollTo(0, 0)');
    await h.mount(varied);
    await frame();
    // As a person reads it through: a screen at a time, to the end and back to the top.
    const atEnd = () => h.run('scrollY + innerHeight >= document.scrollingElement.scrollHeight - 1');
    for (let k = 0; k < 2000 && !await atEnd(); k++) {
      await h.run('scrollBy(0, innerHeight)');
      await frame();
    }
    assert.ok(await atEnd(), 'read to the end');
    await h.run('scrollTo(0, 0)');
    await frame();
    await frame();
    // Every line shown for a moment behind the editor's back: where the whole sheet laid out puts each.
    const seen = await h.run(`(() => { const kids = [...ed.root.children];
      const at = (k) => kids[k].getBoundingClientRect().top + scrollY;
      const probe = [1, 640, 1303, 1990, 2590];
      const ours = [document.scrollingElement.scrollHeight, ...probe.map((k) => (ed.select({ a: { line: k, off: 0 } }, { scroll: false }), at(k)))];
      const marks = kids.map((e) => [e.getAttribute('data-off'), e.getAttribute('data-gap'), e.getAttribute('style')]);
      for (const e of kids) { e.removeAttribute('data-off'); e.removeAttribute('data-gap'); }
      const whole = [document.scrollingElement.scrollHeight, ...probe.map(at)];
      kids.forEach((e, k) => { const [o, g, st] = marks[k]; if (o != null) e.setAttribute('data-off', o); if (g != null) e.setAttribute('data-gap', g); if (st != null) e.setAttribute('style', st); else e.removeAttribute('style'); });
      return { ours, whole }; })()`);
    seen.ours.forEach((v, k) => assert.ok(Math.abs(v - seen.whole[k]) < 2, `${k ? 'line top' : 'sheet height'} ${v} against ${seen.whole[k]} with every line shown`));

    // A short sheet made long: the lines painted while it was short are let go too.
    await h.mount(`doc(${Array.from({ length: 1900 }, (_, k) => `p('line ${k}')`).join(',')}, p('end<a>'))`);
    await h.run(`ed.paste(Array.from({ length: 1000 }, (_, k) => 'pasted ' + k).join('\\n'))`);
    await frame();
    assert.equal(await h.run('texts().length'), 2900);
    const after = await unshown();
    assert.deepEqual(after.off, []);
    assert.ok(after.shown < 600, `${after.shown} lines shown`);
  });

  test('the screen\'s selection is never left in a line not laid out while the next one waits to be put there', async () => {
    // Chromium, finding a selection in a line not laid out, looks for a place it can stand line
    // by line from there: at 10,000 lines Ctrl+A pressed just after a caret was put far from the
    // screen stopped the window for a minute.
    await h.run('scrollTo(0, 0)');
    await h.mount(longSheet(2500));
    await frame();
    await h.run(`ed.select({ a: { line: 1500, off: 2 } }, { scroll: false });
      window.heard = null;
      document.addEventListener('keydown', (e) => { if (e.key !== 'a' || heard) return; const node = getSelection().anchorNode;
        const el = node?.nodeType === 3 ? node.parentElement.closest('#page > *') : node?.closest?.('#page > *');
        heard = el ? [el.dataset.l, el.hasAttribute('data-off') || el.hasAttribute('data-gap')] : []; })`);
    await h.page.keyboard.press('Control+a');
    assert.deepEqual(await h.run('heard'), ['1500', false], 'the line the screen\'s selection was still in, as the key was handled');
    await frame();
    assert.equal(await h.run('where()'), '0:0-2499:9');
    // A selection between two lines, as a sheet emptied and painted again leaves it, scrolled far from.
    await h.run('getSelection().collapse(ed.root, 0)');
    await frame();
    await h.run('ed._last = null; scrollTo(0, document.scrollingElement.scrollHeight / 2)');
    await frame();
    assert.equal(await h.run(`ed.root.children[0].hasAttribute('data-off') || ed.root.children[0].hasAttribute('data-gap')`), false);
  });

  test('a long sheet comes to rest wherever it is scrolled, headings and all at the edges of what is laid out', async () => {
    // A heading's top margin collapses with the line before it only while both are laid out: the
    // line before it measured so and not, the lines laid out went back and forth at every frame.
    const sheet = `doc(${Array.from({ length: 900 }, (_, k) => (k % 2 ? `h2('part ${k}')` : `p('line ${k} ${'word '.repeat((k * 13) % 40)}')`)).join(',')})`;
    await h.run('scrollTo(0, 0)');
    await h.mount(sheet);
    for (const at of [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1]) {
      await h.run(`scrollTo(0, document.scrollingElement.scrollHeight * ${at})`);
      // Settled within thirty frames, and then nothing changes for five more.
      const rest = await h.run(`(async () => { let frames = 0; const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
        const settled = ed.settled().then(() => 'settled');
        const late = (async () => { while (frames++ < 30) await frame(); return 'still measuring'; })();
        const how = await Promise.race([settled, late]);
        const seen = new MutationObserver(() => {}); seen.observe(ed.root, { attributes: true, subtree: true, attributeFilter: ['data-off', 'data-gap', 'style'] });
        for (let k = 0; k < 5; k++) await frame();
        const changes = seen.takeRecords().length; seen.disconnect();
        return [how, changes, scrollY]; })()`);
      assert.deepEqual(rest.slice(0, 2), ['settled', 0], `scrolled to ${at}: ${rest}`);
      assert.deepEqual((await unshown()).off, [], `scrolled to ${at}`);
    }
  });

  test('a new text size or width keeps the line at the top of the screen where it stood', async () => {
    await h.mount(`doc(${Array.from({ length: 2500 }, (_, k) => `p('line ${k} ${'word '.repeat((k * 37) % 60)}')`).join(',')})`);
    await h.run(`ed.select({ a: { line: 1500, off: 2 } })`);
    await frame();
    await frame();
    const top = () => h.run(`(() => { const [k] = ed.linesOnScreen(); const el = ed.root.children[k];
      return { k, y: Math.round(el.getBoundingClientRect().top) }; })()`);
    const at = (k) => h.run(`Math.round(ed.root.children[${k}].getBoundingClientRect().top)`);
    for (const change of [`ed.root.style.fontSize = '19px'`, `ed.root.style.maxWidth = '420px'`]) {
      const was = await top();
      await h.run(change);
      await frame();
      await frame();
      assert.ok(Math.abs(await at(was.k) - was.y) <= 2, `${change}: line ${was.k} from ${was.y} to ${await at(was.k)}`);
      assert.deepEqual((await unshown()).off, [], change);
    }
    await h.run(`ed.root.style.fontSize = ''; ed.root.style.maxWidth = ''`);
  });

  test('a selection across thousands of lines is copied, cut and undone whole', async () => {
    await h.mount(longSheet(3000));
    await h.run(`ed.select({ a: { line: 10, off: 2 } })`);
    await frame();
    await h.page.keyboard.press('Control+Shift+End');
    assert.equal(await h.run('where()'), '10:2-2999:9');
    await h.run('navigator.clipboard.writeText("")');
    await h.page.keyboard.press('Control+c');
    const copied = await h.run('navigator.clipboard.readText()');
    assert.equal(copied, ['ne 10', ...Array.from({ length: 2989 }, (_, k) => `line ${k + 11}`)].join('\n'));
    await h.page.keyboard.press('Control+x');
    assert.deepEqual(await h.run('[texts().length, texts()[10], ed.root.children.length, where()]'), [11, 'li', 11, '10:2']);
    await h.page.keyboard.press('Control+z');
    assert.deepEqual(await h.run('[texts().length, texts()[2999], ed.root.children.length, where()]'), [3000, 'line 2999', 3000, '10:2-2999:9']);
    assert.equal(await h.run(`[...ed.root.children].every((e, k) => e.dataset.l === String(k) && e.textContent === 'line ' + k)`), true);
    await h.page.keyboard.press('Control+y');
    assert.deepEqual(await h.run('[texts().length, texts()[10]]'), [11, 'li']);
  });

  test('an input method composes in a far line of a long sheet as one edit', async () => {
    await h.mount(longSheet(1500));
    await h.run(`ed.select({ a: { line: 1400, off: 4 }, b: { line: 1401, off: 5 } })`);
    await frame();
    for (const text of ['k', 'か', 'かな']) {
      await h.cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
    }
    await h.cdp.send('Input.insertText', { text: 'かな' });
    assert.deepEqual(await h.run('[texts().length, texts()[1400], texts()[1401], where()]'), [1499, 'lineかな1401', 'line 1402', '1400:6']);
    await h.page.keyboard.press('Control+z');
    assert.deepEqual(await h.run('[texts().length, texts()[1400], texts()[1401]]'), [1500, 'line 1400', 'line 1401']);
  });

  test('a long sheet brought back keeps its caret line on screen once every line is laid out', async () => {
    // As the window brings a tab forward: the sheet again, then the focus and the selection.
    const back = (expr, sel) => h.run(`(() => { const { page } = ${expr}; const sel = ${sel};
      ed.setPage(page, sel); ed.focus(); ed.select(sel); })()`);
    await h.mount(longSheet(3000));
    await h.run('window.kept = ed.page');
    await h.run(`ed.select({ a: { line: 2500, off: 3 } })`);
    await h.mount(`doc(p('another sheet<a>'))`);
    await back('({ page: kept })', '({ a: { line: 2500, off: 3 }, b: { line: 2500, off: 3 } })');
    assert.equal(await settled(), 'settled');
    await frame();
    assert.equal(await h.run('where()'), '2500:3');
    assert.equal(await h.run(`(() => { const r = ed.root.children[2500].getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; })()`), true);
  });

  test('a very long sheet is put in by turns, and whatever needs a line not put in yet puts it in first', async () => {
    const N = 40000;
    // The sheet is stored once in the page: the expression is half a megabyte.
    await h.run(`window.big = () => ${longSheet(N, 3)}`);
    const whole = () => h.run(`(() => { const kids = ed.root.children; const t = texts();
      return kids.length === t.length && [...kids].every((e, k) => e.dataset.l === String(k) && e.textContent === t[k]); })()`);
    const settle = () => settled();
    await h.run('scrollTo(0, 0)');
    // From its first turns the sheet stands as tall as it will whole. A turn comes after each
    // frame, so two frames in it still waits for lines.
    const early = await h.run(`(async () => { mount(big()); const now = ed.root.children.length;
      for (let k = 0; k < 2; k++) await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
      return [now, ed.root.children.length, document.scrollingElement.scrollHeight]; })()`);
    assert.ok(early[1] < N, `${early[0]} lines in at once, ${early[1]} after two frames`);
    await settle();
    assert.equal(await whole(), true);
    assert.ok(Math.abs(await h.run('document.scrollingElement.scrollHeight') - early[2]) < 2, `height ${early[2]} at first`);

    // Each of these comes before the second turn.
    const cases = [
      ['letters typed', `[...'ab'].forEach((c) => ed.root.dispatchEvent(
        new InputEvent('beforeinput', { inputType: 'insertText', data: c, cancelable: true, bubbles: true })))`, { where: '3:8', line: 3, text: 'line 3ab' }],
      ['Ctrl+End', `ed.root.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true, cancelable: true }))`,
        { where: `${N - 1}:10`, line: N - 1, text: `line ${N - 1}` }],
      ['the scroll bar pulled to the end', `scrollTo(0, document.scrollingElement.scrollHeight)`, { where: '3:6', line: 3, text: 'line 3' }],
      ['the scroll bar pulled to 60%', `scrollTo(0, document.scrollingElement.scrollHeight * 0.6)`, { where: '3:6', line: 3, text: 'line 3' }],
    ];
    for (const [what, act, want] of cases) {
      await h.run('scrollTo(0, 0)');
      await h.run(`(() => { mount(big()); ${act}; })()`);
      await frame();
      assert.equal(await h.run('where()'), want.where, what);
      assert.equal(await h.run(`texts()[${want.line}]`), want.text, what);
      assert.equal(await whole(), true, what);
      assert.deepEqual((await unshown()).off, [], `${what}: what is on screen is laid out`);
    }
    // Another sheet put on screen before the turns end: they end with it, the new one intact.
    await h.run(`(() => { mount(big()); mount(doc(p('another<a>'), p('sheet'))); })()`);
    for (let k = 0; k < 4; k++) await frame();
    assert.deepEqual(await h.run('texts()'), ['another', 'sheet']);
    assert.equal(await whole(), true);
  });

  /** The indexes of the lines laid out, as runs "from-to". */
  const laidOutNow = `(() => { const out = []; [...ed.root.children].forEach((e, k) => {
    if (e.hasAttribute('data-off') || e.hasAttribute('data-gap')) return; const last = out.at(-1);
    if (last && last[1] === k - 1) last[1] = k; else out.push([k, k]); }); return out.map(([a, b]) => a + '-' + b); })()`;
  const laidOut = () => h.run(laidOutNow);

  /** Checks that of a 1,500-line sheet scrolled to its top, with the caret on line 1200, only
   * the lines on screen and up to a hundred past them, up to a hundred either side of the caret,
   * and the last lines are laid out. */
  const nearOnly = async (why) => {
    const [, bottom] = await h.run('ed.linesOnScreen()');
    const runs = await laidOut();
    assert.equal(runs.length, 3, `${why}: ${runs}`);
    const [from, to] = runs[0].split('-').map(Number);
    assert.ok(from === 0 && to >= bottom && to <= bottom + 100, `${why}: ${runs[0]} laid out, ${bottom} the last on screen`);
    const [a, b] = runs[1].split('-').map(Number);
    assert.ok(a >= 1100 && a < 1190 && b > 1210 && b <= 1300, `${why}: ${runs[1]} laid out round the caret`);
    assert.ok(runs[2].endsWith('-1499') && Number(runs[2].split('-')[0]) > 1400, `${why}: ${runs[2]} laid out at the end`);
    assert.deepEqual((await unshown()).off, [], why);
  };

  test('a long sheet lays out only what is near the screen, the caret and its ends, before and after it is measured; a short one every line', async () => {
    await h.run('scrollTo(0, 0)');
    await h.run(`mount(${longSheet(1500)}); ed.select({ a: { line: 1200, off: 0 } }, { scroll: false })`);
    await nearOnly('only the lines near the screen and the caret are laid out at first');
    assert.equal(await settled(), 'settled');
    await nearOnly('and once measured');
    await h.mount(longSheet(400));
    assert.equal(await settled(), 'settled');
    assert.equal(await outOfLayout(), 0);
  });

  test('a long sheet of long paragraphs first lays out no more than it lays out once measured, the screen whole', async () => {
    // Paragraphs of a dozen rows or more, each of a length of its own.
    const paragraphs = (n) => `doc(...Array.from({ length: ${n} }, (_, k) => p('word '.repeat(200 + (k * 37) % 120) + k)))`;
    for (const [what, n, caret] of [['the caret at the start', 1500, 0], ['the caret far down', 3000, 2000]]) {
      await h.run('scrollTo(0, 0)');
      // Taken in the task that puts the sheet on screen, before any line has been measured: what
      // the first frame shows.
      const [first, screen] = await h.run(`(() => { mount(${paragraphs(n)});
        ed.select({ a: { line: ${caret}, off: 0 } }, { scroll: false }); return [${laidOutNow}, ${unshownNow}]; })()`);
      assert.deepEqual(screen.off, [], `${what}: the first frame shows what is on screen laid out`);
      assert.equal(await settled(), 'settled');
      const later = await laidOut();
      assert.equal(first.length, later.length, `${what}: ${first} at first, ${later} once measured`);
      first.forEach((run, i) => {
        const [a, b] = run.split('-').map(Number);
        const [c, d] = later[i].split('-').map(Number);
        assert.ok(a >= c - 3 && b <= d + 3, `${what}: ${first} at first, ${later} once measured`);
      });
    }
  });

  test('a sheet of 20,000 lines is laid out only near the screen and the caret, even under a selection of it all', async () => {
    const laidOutCount = () => h.run(`ed.root.querySelectorAll(':scope > :not([data-off]):not([data-gap])').length`);
    await h.run('scrollTo(0, 0)');
    await h.mount(longSheet(20000));
    for (let k = 0; k < 5; k++) await frame();
    assert.equal(await settled(), 'settled', 'nothing left to lay out or build');
    assert.ok(await laidOutCount() < 600, `${await laidOutCount()} lines laid out`);
    assert.deepEqual((await unshown()).off, []);
    await h.page.keyboard.press('Control+End');
    await frame();
    await frame();
    assert.equal(await h.run('where()'), '19999:10');
    assert.deepEqual((await unshown()).off, [], 'the end, scrolled to, is laid out');
    await h.page.keyboard.type('Z');
    assert.equal(await h.run('texts()[19999]'), 'line 19999Z');
    await h.page.keyboard.press('Control+a');
    await frame();
    assert.equal(await h.run('where()'), '0:0-19999:11');
    assert.ok(await laidOutCount() < 800, `${await laidOutCount()} lines laid out under the selection`);
    assert.deepEqual((await unshown()).off, []);
  });

  test('Ctrl+End and Ctrl+Home reach the very ends whatever is laid out yet, with Shift selecting', async () => {
    const cases = [
      ['Control+End', '1499:9', 'line 1499XY'],
      ['Control+Shift+End', '700:2-1499:9', null],
      ['Control+Home', '0:0', 'XYline 0'],
      ['Control+Shift+Home', '700:2-0:0', null],
    ];
    for (const [key, where, typed] of cases) {
      await h.mount(longSheet(1500, 700));
      await h.run(`ed.select({ a: { line: 700, off: 2 } })`);
      await frame();
      await h.page.keyboard.press(key);
      assert.equal(await h.run('where()'), where, key);
      if (typed) {
        await h.page.keyboard.type('XY');
        assert.equal(await h.run(`texts()[${where.split(':')[0]}]`), typed, key);
      } else {
        await h.page.keyboard.press('Control+x');
        assert.equal(await h.run('texts().length'), key.endsWith('End') ? 701 : 800, key);
        assert.equal(await h.run(`texts()[${key.endsWith('End') ? 700 : 0}]`), key.endsWith('End') ? 'li' : 'ne 700', key);
      }
    }
  });

  /** Whether line k is laid out. */
  const isLaidOut = (k) => h.run(`(() => { const e = ed.root.children[${k}]; return !e.hasAttribute('data-off') && !e.hasAttribute('data-gap'); })()`);

  test('typing in a long sheet before it is measured; a wide selection or Ctrl+A lays out only what is near its ends', async () => {
    await h.run('scrollTo(0, 0)');
    await h.run(`mount(${longSheet(1500)}); ed.focus(); ed.select({ a: { line: 1200, off: 9 } }, { scroll: false })`);
    await h.page.keyboard.type('ab');
    assert.equal(await h.run('texts()[1200]'), 'line 1200ab');
    assert.equal(await h.run('where()'), '1200:11');
    // The caret typed at was scrolled to: the lines round it and on screen are one run.
    await frame();
    const typed = await laidOut();
    const [top, bottom] = await h.run('ed.linesOnScreen()');
    const [a, b] = (typed[1] ?? '').split('-').map(Number);
    assert.ok(typed.length === 3 && a <= Math.min(top, 1200) && b >= Math.max(bottom, 1200) && b - a < 300,
      `typed before any line but those near was laid out: ${typed}, ${top}-${bottom} on screen`);
    assert.deepEqual((await unshown()).off, []);
    await h.page.keyboard.press('Control+a');
    const all = await laidOut();
    assert.ok(all[0].startsWith('0-') && all.at(-1).endsWith('-1499'), `${all} laid out under Ctrl+A`);
    assert.ok(await outOfLayout() > 1000, 'the lines far from both ends stay out of layout');
    assert.deepEqual((await unshown()).off, []);
    await h.page.keyboard.press('Control+b');
    assert.equal(await h.run('ed.page.lines.every((l) => l.runs.every((r) => r.m.b))'), true);

    await h.run('scrollTo(0, 0)');
    await h.mount(longSheet(1500));
    await h.run(`ed.select({ a: { line: 3, off: 0 }, b: { line: 10, off: 2 } })`);
    assert.equal((await laidOut()).length, 2, 'a selection across a few lines near the top: the top and the end');
    assert.ok(await outOfLayout() > 1300);
    await h.mount(longSheet(1500));
    await h.run(`ed.select({ a: { line: 3, off: 0 }, b: { line: 600, off: 2 } })`);
    assert.deepEqual([await isLaidOut(3), await isLaidOut(600), await isLaidOut(599), await isLaidOut(601)], [true, true, true, true],
      'a selection across 597 lines: both its ends');
    await h.mount(longSheet(1500));
    await h.page.keyboard.down('Shift');
    for (let k = 0; k < 60; k++) await h.page.keyboard.press('ArrowDown');
    await h.page.keyboard.up('Shift');
    // Chromium tells of selection changes in a task of their own, some keys behind.
    await frame();
    assert.equal(await h.run('ed._last.b.line'), 60);
    assert.equal(await isLaidOut(60), true, 'a selection drawn with the keyboard');
    assert.deepEqual((await unshown()).off, []);
  });
});
