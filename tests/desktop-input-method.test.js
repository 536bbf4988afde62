// A real input method in the desktop window: ibus with its pinyin engine composing into the
// real build/quib-ruvo, keys pressed on the X server as a person presses them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { missing } from './support/desktop.js';
import { windowOnBus } from './support/atspi.js';
import { missingInputMethod, startInputMethod } from './support/ibus.js';

const why = missing() ?? missingInputMethod();
if (why) console.warn('[input method tests skipped]', why);

describe('an input method in the desktop window', { skip: why ?? false }, () => {
  let win;
  let ime;
  let s;
  before(async () => {
    win = await windowOnBus(async (ws) => [await ws.sheetOf('ime.qib',
      '<heading level="2">Title</heading><para>one two three</para><para>four <b>five</b> six</para>'
      + '<table><row><cell>a1</cell></row></table>')],
      startInputMethod);
    ({ s, extra: ime } = win);
  });
  after(() => win?.stop());

  const texts = () => s.run('return ruvo.editor.page.lines.map((l) => l.runs?.map((r) => r.text).join("") ?? l.src.name)');
  const steps = () => s.run('return ruvo.editor.undo.length');

  test('a composition over a selection lands exactly and one Ctrl+Z takes it back whole', async () => {
    const cases = [
      // [the selection, the lines once 你好 is composed over it]
      [{ a: { line: 1, off: 4 }, b: { line: 1, off: 7 } }, ['Title', 'one 你好 three', 'four five six', 'table']],
      [{ a: { line: 1, off: 8 }, b: { line: 2, off: 7 } }, ['Title', 'one two 你好ve six', 'table']],
      // a heading, whose line ends with its kind in words for a screen reader
      [{ a: { line: 0, off: 0 }, b: { line: 0, off: 3 } }, ['你好le', 'one two three', 'four five six', 'table']],
    ];
    await s.click('#page');
    for (const [sel, composed] of cases) {
      const before = await texts();
      const was = await steps();
      await s.run('ruvo.editor.select(arguments[0]); return 1', sel);
      await ime.press('n', 'i', 'h', 'a', 'o');
      await s.until('return ruvo.editor.composing',
        { what: 'the words being composed on screen' });
      await ime.press('space');
      await s.until('return !ruvo.editor.composing && ruvo.editor.page.lines.some((l) => l.runs?.some((r) => r.text.includes("你好")))',
        { what: 'the composed words in the sheet' });
      assert.deepEqual(await texts(), composed);
      assert.equal(await steps(), was + 1, 'one step for the deletion and the words');
      await ime.press('ctrl+z');
      await s.until('return !ruvo.editor.page.lines.some((l) => l.runs?.some((r) => r.text.includes("你好")))', { what: 'the undo' });
      assert.deepEqual(await texts(), before);
    }
  });

  test('a composition on a block kept as it is leaves it as it was, with nothing to undo', async () => {
    const shown = () => s.run('return document.querySelector("#page .locked").textContent');
    const before = [await texts(), await shown(), await steps()];
    await s.click('#page');
    await s.run('ruvo.editor.select({ a: { line: 3, off: 0 } }); return 1');
    await ime.press('n', 'i', 'h', 'a', 'o');
    await s.until('return ruvo.editor.composing', { what: 'the words being composed' });
    await ime.press('space');
    await s.until('return !ruvo.editor.composing', { what: 'the composition to end' });
    assert.deepEqual([await texts(), await shown(), await steps()], before);
  });
});
