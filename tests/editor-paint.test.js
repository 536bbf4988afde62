// Painting the page and mapping between screen and page, in real Chromium.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditor } from './support/editor-harness.js';
import { numberLabel } from '../src/editor-paint.js';

test('number labels: decimal, letters and Roman numerals by depth', () => {
  const cases = [
    [1, 0, '1'], [10, 3, '10'], [1, 1, 'a'], [26, 1, 'z'], [27, 1, 'aa'], [28, 1, 'ab'], [52, 1, 'az'],
    [53, 1, 'ba'], [702, 1, 'zz'], [703, 1, 'aaa'], [4, 2, 'iv'], [9, 2, 'ix'], [14, 2, 'xiv'],
    [1994, 2, 'mcmxciv'], [2, 4, 'b'], [3, 5, 'iii'],
  ];
  for (const [n, depth, want] of cases) assert.equal(numberLabel(n, depth), want, `${n} at depth ${depth}`);
});

describe('sheet painting', () => {
  let h;
  before(async () => { h = await openEditor(); });
  after(() => h.close());

  /** The sheet's markup after mounting a builder expression. */
  const paint = async (expr) => { await h.mount(expr); return h.run('ed.root.innerHTML'); };
  /** The same, each description's id given as the words it names. */
  const painted = async (expr) => { await h.mount(expr); return h.run(`ed.root.innerHTML.replace(/aria-describedby="([^"]+)"/g,
    (m, id) => 'aria-describedby="' + document.getElementById(id).textContent + '"')`); };
  /** Tag, classes and data attributes of every line element, one text a line. */
  const shapes = (expr) => h.mount(expr).then(() => h.run(`[...ed.root.children].map((e) =>
    [e.tagName.toLowerCase() + (e.className ? '.' + e.className.replace(/ /g, '.') : ''),
     ...[...e.attributes].filter((a) => a.name.startsWith('data-') && a.name !== 'data-l').map((a) => a.name + '=' + a.value),
     e.style.textAlign && 'align=' + e.style.textAlign, e.style.getPropertyValue('--indent') && 'indent=' + e.style.getPropertyValue('--indent'),
    ].filter(Boolean).join(' '))`));

  test('each kind of line becomes its element with its attributes', async () => {
    assert.deepEqual(await shapes(`doc(p('a'), quote('q'), h('1', 'x'), h('2', 'x'), h('3', 'x'), h('4', 'x'),
      h('5', 'x'), h('6', 'x'), h('7', 'x'), h(null, 'x'), h('0', 'x'), h('zz', 'x'),
      todo(null, 't'), todo('', 't'), todo('true', 't'),
      list({ kind: 'number' }, li(0, 'n'), li(1, { sub: 'todo', done: 'true' }, 'k')))`), [
      'p', 'blockquote', 'h1', 'h2', 'h3', 'h3', 'h4.label', 'h3', 'h3', 'h1', 'h1', 'h1',
      'p.todo data-done=false', 'p.todo data-done=false', 'p.todo data-done=true',
      'div.li data-depth=0 data-kind=number data-num=1.', 'div.li data-depth=1 data-kind=todo data-done=true',
    ]);
    assert.deepEqual(await shapes(`doc(p({ align: 'center' }, 'a'), p({ align: 'middle' }, 'a'),
      p({ indent: '12' }, 'a'), p({ indent: '3' }, 'a'), p({ indent: '0' }, 'a'), p({ indent: '-1' }, 'a'), p({ indent: 'x' }, 'a'))`),
    ['p align=center', 'p', 'p indent=8', 'p indent=3', 'p', 'p', 'p']);
  });

  test("runs nest on screen s, u, em, strong, highlight, link, code, with the text innermost", async () => {
    const html = await paint(`doc(p(s(u(i(b(hl({ highlight: 'yellow' }, a('https://x.example/', code('w')))))))))`);
    assert.equal(html, '<p data-l="0"><s><u><em><strong><span class="mark hl"><a href="https://x.example/" '
      + 'title="https://x.example/ (Ctrl+click to open)"><code>w</code></a></span></strong></em></u></s></p>');
    assert.equal(await paint(`doc(p(hl('plain'), hl({ highlight: '' }, 'e')))`),
      '<p data-l="0"><span class="mark">plain</span><span class="mark">e</span></p>');
  });

  test('links that would run code or have no address are never clickable', async () => {
    const html = await paint(`doc(p(a('java\\tscript:alert(1)', 'x')), p(a('DATA:text/html,x', 'y')),
      p(a({ note: 'n1' }, 'z')), p(a(' vbscript:x', 'v')), p(a('mailto:a@b.example', 'm')))`);
    const offs = html.match(/class="link-off"/g) ?? [];
    assert.equal(offs.length, 4, html);
    assert.match(html, /<a href="mailto:a@b.example"/);
    assert.doesNotMatch(html, /javascript|DATA:|vbscript/i);
  });

  test('hard breaks, the placeholder break, and tick boxes', async () => {
    assert.equal(await paint(`doc(p(''), p('ab\\n'), p('a\\nb'))`), '<p data-l="0"><br data-ph=""></p>'
      + '<p data-l="1">ab<br><br data-ph=""></p><p data-l="2">a<br>b</p>');
    assert.equal(await painted(`doc(list({ kind: 'todo' }, li(0, { done: 'true' }, 'x')), todo(null, ''))`),
      '<div class="li" data-depth="0" data-kind="todo" data-done="true" role="group" aria-describedby="To-do, done" data-l="0">'
      + '<span class="box" contenteditable="false" '
      + 'role="checkbox" aria-checked="true" aria-label="Done: x" title="Untick (Ctrl+Alt+Enter)"></span>x</div>'
      + '<p class="todo" data-done="false" role="group" aria-describedby="To-do" data-l="1"><span class="box" contenteditable="false" role="checkbox" '
      + 'aria-checked="false" aria-label="Done" title="Tick (Ctrl+Alt+Enter)"></span><br data-ph=""></p>');
  });

  test('each line runs in the direction of its own first strong letter; the page is not changed by it', async () => {
    await h.mount(`doc(p('שלום, עולם.'), p('Hello, world.'), p('123 مرحبا'), h1('“עברית” first'),
      list({ kind: 'todo' }, li(0, 'משימה')), list({ kind: 'number' }, li(0, 'Left')))`);
    const looks = await h.run(`[...ed.root.children].map((e) => {
      const r = e.getBoundingClientRect();
      const mark = e.querySelector('.box')?.getBoundingClientRect();
      return [getComputedStyle(e).direction, mark ? (mark.left - r.left > r.right - mark.right ? 'mark right' : 'mark left') : ''];
    })`);
    assert.deepEqual(looks, [['rtl', ''], ['ltr', ''], ['rtl', ''], ['rtl', ''], ['rtl', 'mark right'], ['ltr', '']]);
    // The full stop of a right-to-left line ends it at its left.
    const stop = await h.run(`(() => { const t = ed.root.children[0].firstChild; const r = document.createRange();
      r.selectNodeContents(t); const all = r.getBoundingClientRect();
      r.setStart(t, t.length - 1); r.setEnd(t, t.length); const dot = r.getBoundingClientRect();
      return [dot.left - all.left, all.right - dot.right]; })()`);
    assert.ok(stop[0] < 2 && stop[1] > 20, 'the full stop sits at the left end: ' + stop);
    assert.deepEqual(await h.run('ed.page.lines.map((l) => l.attrs.length)'), [0, 0, 0, 1, 0, 0], 'no attribute is added to the page');
  });

  test('a screen reader hears each item’s list, number and level, and each tick box’s task', async () => {
    await h.mount(`doc(list({ kind: 'number' }, li(0, 'one'), li(1, 'sub'), li(0, 'two')), list({ kind: 'bullet' }, li(0, 'dot')),
      list({ kind: 'todo' }, li(0, { done: 'true' }, 'Buy milk'), li(0, '')), todo(null, ' Old task '))`);
    const heard = await h.run(`[...ed.root.children].map((e) => [e.getAttribute('role'),
      document.getElementById(e.getAttribute('aria-describedby'))?.textContent ?? null, e.querySelector('.box')?.getAttribute('aria-label') ?? null])`);
    assert.deepEqual(heard, [
      ['group', 'Numbered list item 1, level 1', null], ['group', 'Bulleted list item, level 2', null],
      ['group', 'Numbered list item 2, level 1', null], ['group', 'Bulleted list item, level 1', null],
      ['group', 'To-do, done', 'Done: Buy milk'], ['group', 'To-do', 'Done'], ['group', 'To-do', 'Done: Old task'],
    ]);
    // Typing into a task renames its box.
    await h.run(`ed.select({ a: { line: 4, off: 8 } })`);
    await h.page.keyboard.type(' and eggs');
    assert.equal(await h.run(`ed.root.children[4].querySelector('.box').getAttribute('aria-label')`), 'Done: Buy milk and eggs');
  });

  test('blocks kept as they are: tables, pictures, code, dividers, newer blocks, hidden comments', async () => {
    await h.mount(`doc(table([['a', { text: 'b', colspan: '2' }], [{ text: 'c', rowspan: 'x' }]]),
      image({ src: 'media/ok.png', alt: 'A cat', width: '5000' }), image({ src: 'media/gone.png', alt: 'Gone' }),
      image({}), codeBlock('x = 1\\n'), divider(), newer('chart', 'data'), comment(), strayText('loose'))`);
    const boxes = await h.run(`[...ed.root.children].map((e) => ({
      label: e.getAttribute('aria-label'), role: e.getAttribute('role'), editable: e.contentEditable,
      hidden: e.hidden, head: e.querySelector('.lk')?.textContent ?? null,
      icon: e.querySelector('.lk svg')?.getAttribute('viewBox') ?? null,
      body: e.querySelector('table, img, pre, .other, hr')?.outerHTML ?? null }))`);
    assert.deepEqual(boxes.map((b) => b.label), ['Table, kept as it is', 'Picture, kept as it is',
      'Picture, kept as it is', 'Picture, kept as it is', 'Code, kept as it is', 'Divider, kept as it is',
      'Something newer, kept as it is', 'Something newer, kept as it is', 'Something newer, kept as it is']);
    assert.ok(boxes.every((b) => b.role === 'group' && b.editable === 'false'));
    assert.equal(boxes[0].head, 'Table, kept as it is');
    assert.equal(boxes[0].icon, '0 0 16 16');
    assert.equal(boxes[0].body, '<table><tbody><tr><td>a</td><td colspan="2">b</td></tr><tr><td>c</td></tr></tbody></table>');
    assert.match(boxes[1].body, /^<img src="data:image\/svg\+xml,[^"]+" alt="A cat" width="2000">$/);
    assert.equal(boxes[2].body, '<div class="other">Gone</div>');
    assert.equal(boxes[3].body, '<div class="other">A picture</div>');
    assert.equal(boxes[4].body, '<pre>x = 1\n</pre>');
    assert.equal(boxes[5].body, '<hr>');
    assert.equal(boxes[5].head, null, 'a divider is only a hairline');
    assert.equal(boxes[6].body, '<div class="other">data</div>');
    assert.equal(boxes[7].hidden, true, 'a comment between blocks shows nothing');
    assert.equal(boxes[8].body, '<div class="other">loose</div>');
    assert.deepEqual(await h.run('log.media.slice(-3)'), ['media/ok.png', 'media/gone.png', '']);
  });

  test('numbering: start, restarts, and labels by depth', async () => {
    const nums = () => h.run(`[...ed.root.children].map((e) => e.dataset.num ?? '-')`);
    await h.mount(`doc(list({ kind: 'number', start: '5' }, li(0, 'a'), li(0, 'b')), p('x'),
      list({ kind: 'number', start: '5' }, li(0, 'c')), list({ kind: 'number', start: '0' }, li(0, 'd')),
      list({ kind: 'number', start: '1' }, li(0, 'e')), list({ kind: 'number', start: 'ten' }, li(0, 'f')))`);
    assert.deepEqual(await nums(), ['5.', '6.', '-', '5.', '1.', '1.', '1.']);
    // The first line interrupts the list object; the rest run through the depths.
    const items = Array.from({ length: 28 }, (_, k) => `li(1, { sub: 'number' }, 'x${k}')`).join(',');
    await h.mount(`doc(list({ kind: 'number' }, li(0, 'top'), ${items}, li(2, { sub: 'number' }, 'r1'),
      li(2, { sub: 'number' }, 'r2'), li(2, { sub: 'number' }, 'r3'), li(2, { sub: 'number' }, 'r4'),
      li(3, { sub: 'number' }, 'd3'), li(1, { sub: 'bullet' }, 'continues'), li(2, { sub: 'number' }, 'again')))`);
    const got = await nums();
    assert.deepEqual(got.slice(0, 4), ['1.', 'a.', 'b.', 'c.']);
    assert.deepEqual(got.slice(26, 29), ['z.', 'aa.', 'ab.']);
    assert.deepEqual(got.slice(29, 33), ['i.', 'ii.', 'iii.', 'iv.']);
    assert.equal(got[33], '1.');
    // An item continuing a sub-list takes its kind and count; a sub-list begun again counts from 1.
    assert.deepEqual(got.slice(34), ['ac.', 'i.']);
  });

  /**
   * Watches the sheet from now on; `changed()` then gives every line element something changed in
   * or that was put into the sheet, as [its index, its text], leaving out the editor's own marks
   * (index, far, shown), and `added()` the number of elements put into the sheet.
   */
  const watch = () => h.run(`(window.watcher?.disconnect(), window.touched = new Set(), window.put = 0, window.heard = (ms) => {
      for (const m of ms) {
        if (m.attributeName === 'data-l' || m.attributeName === 'data-cut' || m.attributeName === 'data-off') continue;
        if (m.target === ed.root) { put += m.addedNodes.length; m.addedNodes.forEach((n) => touched.add(n)); continue; }
        touched.add([...ed.root.children].find((c) => c.contains(m.target)));
      }
    }, window.watcher = new MutationObserver(heard), watcher.observe(ed.root, { childList: true, subtree: true, attributes: true, characterData: true }), 0)`);
  const changed = () => h.run(`(heard(watcher.takeRecords()), [...touched].filter((el) => el?.parentNode === ed.root)
    .map((el) => [[...ed.root.children].indexOf(el), el.textContent]).sort((x, y) => x[0] - y[0]))`);
  const added = () => h.run('(heard(watcher.takeRecords()), put)');

  test('only changed lines are painted again, within their own elements; moved lines keep theirs', async () => {
    const lines = Array.from({ length: 1000 }, (_, k) => `p('line ${k}')`).join(',');
    await h.mount(`doc(${lines})`);
    await h.run('ed.select({ a: { line: 500, off: 4 } })');
    await watch();
    await h.page.keyboard.type('x');
    await h.run('new Promise(requestAnimationFrame)');
    assert.deepEqual(await changed(), [[500, 'linex 500']], 'the typed line alone changed');
    assert.equal(await added(), 0, 'within its own element');

    await h.mount(`doc(p('before'), list({ kind: 'number' }, li(0, 'a'), li(0, 'b<a>'), li(0, 'c'), li(0, 'd')), p('after'))`);
    await watch();
    await h.page.keyboard.press('Enter');
    assert.deepEqual(await changed(), [[3, ''], [4, 'c'], [5, 'd']], 'the new item, and the items whose numbers moved');
    assert.equal(await added(), 1, 'the new item alone is a new element');
    assert.deepEqual(await h.run(`[...ed.root.children].map((e) => [e.textContent, e.dataset.num ?? ''])`),
      [['before', ''], ['a', '1.'], ['b', '2.'], ['', '3.'], ['c', '4.'], ['d', '5.'], ['after', '']]);
    assert.equal(await h.run(`document.getElementById(ed.root.children[4].getAttribute('aria-describedby')).textContent`),
      'Numbered list item 4, level 1');
    assert.deepEqual(await h.run(`[...ed.root.children].map((e) => e.dataset.l)`), ['0', '1', '2', '3', '4', '5', '6']);
  });

  test('undo paints again only the lines that look different, in the elements standing there', async () => {
    const lines = Array.from({ length: 300 }, (_, k) => `p('line ${k}')`).join(',');
    await h.mount(`doc(${lines}, table([['t']]), list({ kind: 'number' }, li(0, 'a'), li(0, 'b')))`);
    await h.run('ed.select({ a: { line: 150, off: 4 } })');
    await h.page.keyboard.type('xy');
    await h.page.keyboard.press('Enter');
    await watch();
    await h.page.keyboard.press('Control+z');
    assert.deepEqual(await changed(), [[150, 'linexy 150']], 'undoing the Enter paints the joined line alone');
    assert.equal(await added(), 0);
    await watch();
    await h.page.keyboard.press('Control+z');
    assert.deepEqual(await changed(), [[150, 'line 150']]);
    assert.equal(await h.run(`[...ed.root.children].every((e, k) => e.dataset.l === String(k)) && ed.els.size`), 303);
    assert.equal(await h.run(`ed.root.children[300].className + ' ' + ed.root.children[302].dataset.num`), 'locked 2.');
    assert.equal(await h.run(`[...ed.root.children].every((e) => ed.els.get(ed.page.lines[+e.dataset.l]) === e)`), true,
      'each element is its line\'s');
    await h.page.keyboard.press('Control+y');
    assert.equal(await h.run('ed.root.children[150].textContent'), 'linexy 150');
  });

  test('a line whose words alone changed keeps its text nodes; every line ends as a fresh paint makes it', async () => {
    // [sheet, what is done, whether line 0's text nodes are the same ones after]
    const cases = [
      [`doc(p('ab', b('c<a>d'), 'ef'))`, `key:x`, true],
      [`doc(todo(null, 'tas<a>k'))`, `key:s`, true],
      [`doc(list({ kind: 'number' }, li(0, 'on<a>e'), li(0, 'two')))`, `key:e`, true],
      [`doc(p('<a>abc'))`, `key:ש`, true],
      [`doc(p('ab<a>c'), p('x'))`, `key:Shift+Enter`, false],
      [`doc(p('<a>ab<b>c'))`, `key:Control+b`, false],
      // An element the browser wrote into is built afresh.
      [`doc(p('ab<a>c'))`, `run:ed.root.firstChild.append(document.createElement('span'))`, false],
      [`doc(p('ab<a>c'))`, `run:ed.root.firstChild.firstChild.data = 'zzz'`, false],
    ];
    for (const [sheet, act, kept] of cases) {
      await h.mount(sheet);
      await h.run(`window.before = [...ed.root.firstChild.childNodes].map((n) => n.firstChild ?? n)`);
      const [how, what] = [act.slice(0, 3), act.slice(4)];
      if (how === 'key') await (what.length === 1 ? h.page.keyboard.type(what) : h.page.keyboard.press(what));
      else await h.run(`${what}; ed.edit(null, (sel) => model.insertText(ed.page, sel, 'x'), { a: { line: 0, off: 3 }, b: { line: 0, off: 3 } })`);
      assert.equal(await h.run(`(() => { const now = [...ed.root.firstChild.childNodes].map((n) => n.firstChild ?? n);
        return now.length === before.length && now.every((n, k) => n === before[k]); })()`), kept, `${sheet} ${act}: kept`);
      assert.deepEqual(await unlikeFresh(), [], `${sheet} ${act}`);
    }
  });

  /**
   * The line elements that differ from what a fresh paint of their line makes, or that carry
   * another index than their place, or that are not their line's element, with their markup.
   */
  const unlikeFresh = () => h.run(`import('/src/editor-paint.js').then(({ buildLine, numberLabels }) => {
    const labels = numberLabels(ed.page.lines);
    const kids = [...ed.root.children];
    if (kids.length !== ed.page.lines.length) return ['lines ' + ed.page.lines.length + ', elements ' + kids.length];
    return kids.flatMap((el, k) => {
      const mine = el.cloneNode(true);
      mine.removeAttribute('data-l');
      const same = mine.isEqualNode(buildLine(ed.page.lines[k], labels[k], {}));
      return same && el.dataset.l === String(k) && ed.els.get(ed.page.lines[k]) === el ? [] : [k + ' ' + el.outerHTML];
    });
  })`);

  test('lines added or taken out in one place: the others keep their elements, and the sheet ends as a fresh paint makes it', async () => {
    const rest = Array.from({ length: 20 }, (_, k) => `p('r${k}')`).join(',');
    // [sheet, keys, elements put into the sheet]
    const cases = [
      [`doc(p('a'), p('<a>b'), ${rest})`, ['Backspace'], 0],
      [`doc(p('a<a>'), p('b'), ${rest})`, ['Delete'], 0],
      [`doc(p('<a>a'), ${rest})`, ['Enter'], 1],
      [`doc(${rest}, p('a'), p('<a>b'))`, ['Backspace'], 0],
      [`doc(p('a'), p('b<a>c'), h('2', 'd'), quote('e'), p('f<b>g'), ${rest})`, ['Delete'], 0],
      [`doc(p('a'), p('b<a>c'), h('2', 'd'), quote('e'), p('f<b>g'), ${rest})`, ['Enter'], 1],
      [`doc(list({ kind: 'number' }, li(0, 'a'), li(0, '<a>b'), li(0, 'c')), ${rest})`, ['Backspace', 'Backspace'], 1],
      [`doc(list({ kind: 'number' }, li(0, 'a<a>'), li(0, 'c')), ${rest})`, ['Enter', 'Enter'], 2],
      [`doc(p('a'), table([['t']]), p('<a>b'), ${rest})`, ['Backspace'], 0],
      [`doc(p('a'), p('<a>b'), ${rest})`, ['Enter', 'Enter', 'Backspace', 'x'], 2],
    ];
    for (const [sheet, keys, put] of cases) {
      await h.mount(sheet);
      await h.run(`window.was = new Map(ed.page.lines.map((line) => [line, ed.els.get(line)]))`);
      await watch();
      for (const key of keys) await (key.length === 1 ? h.page.keyboard.type(key) : h.page.keyboard.press(key));
      assert.equal(await added(), put, `${sheet} ${keys}: elements put in`);
      assert.equal(await h.run('ed.page.lines.filter((line) => was.has(line) && was.get(line) !== ed.els.get(line)).length'), 0,
        `${sheet} ${keys}: a line still there keeps its element`);
      assert.deepEqual(await unlikeFresh(), [], `${sheet} ${keys}`);
      assert.equal(await h.run('ed.els.size'), await h.run('ed.page.lines.length'), `${sheet} ${keys}: no element kept for a line gone`);
    }
  });

  test('typing, Enter and deleting beside a list renumber and settle the whole list below, however far it runs', async () => {
    const rest = Array.from({ length: 12 }, (_, k) => `p('r${k}')`).join(',');
    const items = (from, n, depth = 0) => Array.from({ length: n }, (_, k) => `li(${depth}, 'i${from + k}')`).join(',');
    // [sheet, keys]: each changes the numbers or the depths of items after the lines it edits.
    const cases = [
      [`doc(${rest}, list({ kind: 'number' }, li(0, 'a<a>'), ${items(0, 8)}), ${rest})`, ['Enter']],
      [`doc(${rest}, list({ kind: 'number' }, li(0, 'a'), li(0, '<a>b'), ${items(0, 8)}), ${rest})`, ['Backspace']],
      [`doc(${rest}, list({ kind: 'number' }, li(0, 'a'), li(0, '<a>'), ${items(0, 3, 1)}, ${items(3, 5)}), ${rest})`, ['Enter']],
      [`doc(${rest}, p('x<a>'), list({ kind: 'number' }, li(0, 'a'), ${items(0, 3, 1)}, ${items(3, 5)}), ${rest})`, ['Delete']],
      [`doc(${rest}, list({ kind: 'number' }, li(0, 'a'), li(1, '<a>b'), ${items(0, 3, 2)}, ${items(3, 5, 1)}), ${rest})`, ['Backspace']],
      [`doc(${rest}, list({ kind: 'number' }, li(0, 'a'), li(0, 'b<a>'), ${items(0, 8)}), ${rest})`, ['Shift+Enter', 'x']],
      [`doc(${rest}, list({ kind: 'number' }, li(0, 'a'), li(0, 'b')), p('<a>'), list({ kind: 'number' }, ${items(0, 8)}), ${rest})`, ['Backspace']],
    ];
    for (const [sheet, keys] of cases) {
      await h.mount(sheet);
      for (const key of keys) await (key.length === 1 ? h.page.keyboard.type(key) : h.page.keyboard.press(key));
      // Every item's depth and sub-list as settling the whole page leaves them.
      assert.equal(await h.run(`(() => { const shape = () => JSON.stringify(ed.page.lines.map((l) => [l.depth, l.subAttrs]));
        const was = shape(); model.normaliseLists(ed.page); return shape() === was; })()`), true, `${sheet} ${keys}: settled`);
      assert.deepEqual(await unlikeFresh(), [], `${sheet} ${keys}`);
    }
  });

  test('select scrolls the focus line into view at the next frame', async () => {
    const lines = Array.from({ length: 400 }, (_, k) => `p('line ${k}')`).join(',');
    await h.mount(`doc(${lines})`);
    await h.run('scrollTo(0, 0); ed.select({ a: { line: 0, off: 0 }, b: { line: 399, off: 2 } })');
    await h.run('new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)))');
    const box = await h.run('(() => { const r = ed.root.children[399].getBoundingClientRect(); return [r.top, r.bottom, innerHeight]; })()');
    assert.ok(box[0] >= 0 && box[1] <= box[2], `line 399 in view: ${box}`);
    assert.ok(await h.run('scrollY') > 0);
  });

  test('a run of edits anywhere, undone and redone, always leaves the sheet as a fresh paint makes it', async () => {
    const rest = Array.from({ length: 40 }, (_, k) => (k % 9 === 4 ? `h('2', 'head ${k}')`
      : k % 13 === 6 ? `list({ kind: 'number' }, li(0, 'a${k}'), li(0, 'b${k}'), li(1, 'c${k}'), li(0, 'd${k}'))`
        : `p('line ${k} words')`)).join(',');
    await h.mount(`doc(p('<a>top'), list({ kind: 'number' }, li(0, 'one'), li(1, 'two'), li(0, 'three')), ${rest},
      table([['t']]), todo(null, 'task'), quote('said'), p('end'))`);
    // A fixed draw of places and keys, so a failure names a step that happens again.
    let seed = 7;
    const draw = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    const keys = ['Enter', 'Backspace', 'Delete', 'x', 'Control+z', 'Control+y', 'across'];
    for (let step = 0; step < 80; step++) {
      const n = await h.run('ed.page.lines.length');
      const line = draw(n);
      const key = keys[draw(keys.length)];
      const at = `{ line: ${line}, off: Math.min(${draw(6)}, ed.page.lines[${line}].runs ? model.lineLength(ed.page.lines[${line}]) : 0) }`;
      const to = Math.min(n - 1, line + 1 + draw(4));
      if (key === 'across') {
        await h.run(`ed.select({ a: ${at}, b: { line: ${to}, off: 0 } })`);
        await h.page.keyboard.press('Delete');
      } else {
        if (!key.startsWith('Control')) await h.run(`ed.select({ a: ${at} })`);
        await (key.length === 1 ? h.page.keyboard.type(key) : h.page.keyboard.press(key));
      }
      const where = `step ${step}: ${key} at line ${line}`;
      assert.deepEqual(await unlikeFresh(), [], where);
      assert.equal(await h.run('ed.els.size'), await h.run('ed.page.lines.length'), where);
    }
  });

  test('undo brings back every line as it was before each edit, however soon the next edit comes', async () => {
    const rest = Array.from({ length: 30 }, (_, k) => `p('line ${k}')`).join(',');
    await h.mount(`doc(p('<a>top'), list({ kind: 'number' }, li(0, 'one'), li(1, 'two'), li(1, 'three'), li(0, 'four')), ${rest})`);
    // Edits as typing, Enter and deleting make them, mixed with edits over lines far from them,
    // all in one task: no frame comes between one and the next.
    const near = (fn, sel) => `ed.edit(null, (s) => ${fn}, ${sel}, false, true)`;
    const edits = [
      near('model.splitLine(ed.page, s)', '{ a: { line: 0, off: 1 } }'),
      'ed.select({ a: { line: 20, off: 0 }, b: { line: 24, off: 1 } }); ed.command("style", "h2")',
      near('model.splitLine(ed.page, s)', '{ a: { line: 3, off: 0 } }'),
      near('model.joinBackward(ed.page, 12)', '{ a: { line: 12, off: 0 } }'),
      'ed.select({ a: { line: 9, off: 0 }, b: { line: 14, off: 2 } }); ed.command("list", "number")',
      near('model.joinBackward(ed.page, 3)', '{ a: { line: 3, off: 0 } }'),
      near('model.joinBackward(ed.page, 2)', '{ a: { line: 2, off: 0 } }'),
      near('model.insertText(ed.page, s, "x")', '{ a: { line: 20, off: 0 }, b: { line: 23, off: 1 } }'),
      'ed.select({ a: { line: 0, off: 0 }, b: { line: 30, off: 0 } }); ed.command("style", "h1")',
      near('model.pasteText(ed.page, s, "p\\nq\\nr")', '{ a: { line: 5, off: 1 } }'),
    ];
    const { shapes, undone, redone } = await h.run(`(() => {
      const shape = () => JSON.stringify(ed.page.lines.map((l) => [l.type, model.lineText(l), l.attrs, l.depth, l.subAttrs, l.list?.attrs]));
      const shapes = [shape()];
      ${edits.map((e) => `${e}; shapes.push(shape());`).join('\n')}
      const undone = [];
      while (ed.undo.length) { ed.step(true); undone.push(shape()); }
      const redone = [];
      while (ed.redo.length) { ed.step(false); redone.push(shape()); }
      return { shapes, undone, redone };
    })()`);
    assert.equal(new Set(shapes).size, edits.length + 1, 'every edit changed the page');
    assert.deepEqual(undone.map((u) => shapes.indexOf(u)), shapes.map((_, k) => k).reverse().slice(1));
    assert.deepEqual(redone.map((r) => shapes.indexOf(r)), shapes.map((_, k) => k).slice(1));
  });

  test('selected words in every run lie on the accent tint, each in its own colour', async () => {
    await h.mount(`doc(p('plain ', b(i('marked')), ' ', a('https://x.example/', 'link')), quote('q'))`);
    const looks = await h.run(`(() => {
      const sel = (el) => getComputedStyle(el, '::selection');
      const tint = sel(ed.root).backgroundColor;
      const els = [ed.root.querySelector('em'), ed.root.querySelector('a'), ed.root.querySelector('blockquote')];
      return { tint, backs: els.map((el) => sel(el).backgroundColor), link: [sel(els[1]).color, getComputedStyle(els[1]).color] };
    })()`);
    assert.match(looks.tint, /^(color|rgb)/);
    assert.notEqual(looks.tint, 'rgba(0, 0, 0, 0)');
    assert.deepEqual(looks.backs, [looks.tint, looks.tint, looks.tint]);
    assert.equal(looks.link[0], looks.link[1], 'a selected link keeps its colour');
  });

  test('stray nodes left in the sheet are removed by the next paint', async () => {
    await h.mount(`doc(p('a'), p('b'))`);
    await h.run(`ed.root.append(document.createElement('div'), 'text'); ed.root.insertBefore(document.createElement('span'), ed.root.firstChild); ed.paint()`);
    assert.equal(await h.run('ed.root.innerHTML'), '<p data-l="0">a</p><p data-l="1">b</p>');
    // Lines swapped for others or moved behind the editor's back, far from a letter typed next.
    for (const meddle of ['ed.root.replaceChild(document.createElement("p"), ed.root.children[2])',
      'ed.root.append(ed.root.children[1])', 'ed.root.children[2].remove(); ed.root.append(document.createElement("p"))']) {
      await h.mount(`doc(p('<a>a'), p('b'), p('c'), p('d'))`);
      await h.run(meddle);
      await h.page.keyboard.type('x');
      assert.equal(await h.run('ed.root.innerHTML'), '<p data-l="0">xa</p><p data-l="1">b</p><p data-l="2">c</p><p data-l="3">d</p>', meddle);
    }
  });

  describe('mapping between screen and page', () => {
    /** Runs `pointToModel` on a point chosen by an expression over the line element `e`. */
    const toModel = (line, expr) => h.run(`(() => { const e = ed.root.children[${line}]; const [n, o] = ${expr};
      const p = ed.pointToModel(n, o); return p && p.line + ':' + p.off; })()`);
    /** Describes `modelToPoint` as "node-description@offset". */
    const toPoint = (line, off) => h.run(`(() => { const { node, off } = ed.modelToPoint({ line: ${line}, off: ${off} });
      const name = node.nodeType === 3 ? JSON.stringify(node.data) : node === ed.root ? 'root' : node.tagName.toLowerCase();
      return name + '@' + off; })()`);

    test('empty lines, hard breaks and the placeholder', async () => {
      await h.mount(`doc(p(''), p('ab\\n'), todo(null, ''))`);
      assert.equal(await toPoint(0, 0), 'p@0');
      assert.equal(await toModel(0, '[e, 0]'), '0:0');
      assert.equal(await toPoint(1, 3), 'p@2', 'just before the placeholder, after the hard break');
      assert.equal(await toPoint(1, 2), '"ab"@2', 'before the hard break: the end of the text');
      assert.equal(await toModel(1, '[e, 2]'), '1:3');
      assert.equal(await toModel(1, '[e, 3]'), '1:3', 'after the placeholder is still the line end');
      assert.equal(await toPoint(2, 0), 'p@1', 'after the tick box');
      assert.equal(await toModel(2, '[e, 0]'), '2:0', 'before the tick box counts nothing');
    });

    test('text node boundaries map to the end of the first node and back', async () => {
      await h.mount(`doc(p(b('ab'), 'cd'))`);
      assert.equal(await toPoint(0, 2), '"ab"@2');
      assert.equal(await toPoint(0, 3), '"cd"@1');
      assert.equal(await toModel(0, '[e.firstChild.firstChild, 2]'), '0:2');
      assert.equal(await toModel(0, '[e.lastChild, 0]'), '0:2');
      assert.equal(await toModel(0, '[e.firstChild, 1]'), '0:2', 'after the bold element');
      assert.equal(await toModel(0, '[e, 0]'), '0:0');
      assert.equal(await toModel(0, '[e, 2]'), '0:4');
    });

    test('points on the sheet itself, locked lines, and points outside', async () => {
      await h.mount(`doc(p('abc'), table([['x']]), p('de'))`);
      assert.equal(await h.run(`(() => { const p = ed.pointToModel(ed.root, 1); return p.line + ':' + p.off; })()`), '1:0');
      assert.equal(await h.run(`(() => { const p = ed.pointToModel(ed.root, 3); return p.line + ':' + p.off; })()`), '2:2');
      assert.equal(await toModel(1, `[e.querySelector('td').firstChild, 1]`), '1:0');
      assert.equal(await toPoint(1, 0), 'root@1');
      assert.equal(await h.run(`ed.pointToModel(document.getElementById('outside'), 0)`), null);
      assert.equal(await h.run(`ed.lineIndexOf(document.body)`), -1);
      assert.equal(await h.run(`ed.lineIndexOf(ed.root.children[2].firstChild)`), 2);
      await h.mount(`doc(table([['x']]))`);
      assert.equal(await h.run(`(() => { const p = ed.pointToModel(ed.root, 1); return p.line + ':' + p.off; })()`), '0:0');
    });

    test('a selection whose focus lies outside the sheet gives none', async () => {
      await h.mount(`doc(p('a<a>bc'))`);
      assert.equal(await h.run('where()'), '0:1');
      await h.run(`getSelection().setBaseAndExtent(ed.root.firstChild.firstChild, 1, document.getElementById('outside'), 0)`);
      assert.equal(await h.run('ed.selection()'), null);
      await h.run(`document.getElementById('outside').focus()`);
      assert.equal(await h.run('ed.selection()'), null);
      assert.deepEqual(await h.run('ed._last'), { a: { line: 0, off: 1 }, b: { line: 0, off: 1 } });
    });

    test('select records the selection at once and round-trips through the screen', async () => {
      await h.mount(`doc(p(b('ab'), 'cd\\nef'), p('x'))`);
      for (const off of [0, 1, 2, 3, 4, 5, 6, 7]) {
        assert.equal(await h.run(`ed.select({ a: { line: 0, off: ${off} } }), where()`), `0:${off}`);
      }
      assert.equal(await h.run(`ed.select({ a: { line: 1, off: 1 }, b: { line: 0, off: 2 } }), JSON.stringify(ed._last)`),
        '{"a":{"line":1,"off":1},"b":{"line":0,"off":2}}');
      assert.equal(await h.run('where()'), '1:1-0:2');
    });
  });
});
