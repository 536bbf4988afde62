// Where list marks stand against their words, in Chromium with the sheet's own styles: every
// mark, at every depth and of every kind, ends the same small distance before its item's words.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditor } from './support/editor-harness.js';

let h;
before(async () => { h = await openEditor(); });
after(() => h.close());

test('every list mark, at every depth, stands as far from its words as the others', async () => {
  // One list of each kind, an item at each depth, every sub-list of the same kind.
  const lists = ['bullet', 'number', 'todo'].map((kind) => `list({ kind: '${kind}' }, ${[0, 1, 2, 3]
    .map((d) => `li(${d}, { sub: '${kind}' }, 'w')`).join(', ')})`);
  await h.mount(`doc(${lists.join(', ')})`);
  const gaps = await h.run(`[...ed.root.children].map((el) => {
    const r = el.getBoundingClientRect();
    const words = r.left + parseFloat(getComputedStyle(el).paddingLeft);
    const box = el.querySelector('.box');
    let end;
    if (box) end = box.getBoundingClientRect().right;
    else {
      const mark = getComputedStyle(el, '::before');
      end = r.left + parseFloat(mark.left) + parseFloat(mark.width);
    }
    return [el.dataset.kind, Number(el.dataset.depth), Math.round((words - end) * 10) / 10];
  })`);
  assert.deepEqual(gaps.map(([kind, depth]) => kind + depth).join(' '),
    'bullet0 bullet1 bullet2 bullet3 number0 number1 number2 number3 todo0 todo1 todo2 todo3');
  const size = await h.run('parseFloat(getComputedStyle(ed.root).fontSize)');
  for (const [kind, depth, gap] of gaps) {
    assert.ok(Math.abs(gap - 0.3 * size) < 1, `${kind} at depth ${depth} stands ${gap} px from its words, not ${0.3 * size} px`);
  }
});
