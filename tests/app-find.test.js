// The find and replace bar in real Chromium: the count, going from match to match, Replace and
// Replace all, the sheet in front after a tab switch, and where the caret lands on closing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, frontText } from './pages/app-harness.js';

const env = useBrowser();

/** Opens a sheet of one paragraph per text as a tab named `name`. */
async function openSheet(page, name, ...texts) {
  await page.evaluate(async ([n, t]) => {
    await ruvo.addTab({ name: n, ref: null, bytes: await __fakes.sheet(...t) });
  }, [name, texts]);
}

const count = (page) => page.textContent('#find-count');
const selected = (page) => page.evaluate(() => {
  const s = ruvo.editor.selection() ?? ruvo.editor._last;
  return s && [s.a.line, s.a.off, s.b.line, s.b.off];
});
const highlights = (page) => page.evaluate(() => ['ruvo-find', 'ruvo-find-on'].map((n) => CSS.highlights.get(n)?.size ?? 0));
/** Where each highlight lies in the sheet, read back from the screen: [line, from, to]. */
const highlighted = (page) => page.evaluate(() => ['ruvo-find', 'ruvo-find-on'].map((n) => [...(CSS.highlights.get(n) ?? [])].map((s) => {
  const p = ruvo.editor.rangeToModel(s);
  return p && p.a.line === p.b.line ? [p.a.line, p.a.off, p.b.off] : null;
})));

// Seven "cat"s: three on line 0, one on line 1, three on line 2.
const SEVEN = ['cat cat cat', 'a Cat here', 'cat, cat and cat'];

test('the count: "3 of 7" on the third match, "7 matches" on none, "1 match", "No matches" in the danger colour', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', ...SEVEN);
  await page.keyboard.press('Control+f');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-q');
  assert.equal(await count(page), '', 'an empty query shows nothing');
  await page.keyboard.type('cat');
  assert.equal(await count(page), '1 of 7', 'typing goes to the first match at or after the caret');
  assert.deepEqual(await highlights(page), [6, 1]);
  assert.deepEqual(await highlighted(page), [[[0, 4, 7], [0, 8, 11], [1, 2, 5], [2, 0, 3], [2, 5, 8], [2, 13, 16]], [[0, 0, 3]]]);
  const cases = [
    [{ a: { line: 0, off: 8 }, b: { line: 0, off: 11 } }, '3 of 7'],
    [{ a: { line: 0, off: 11 }, b: { line: 0, off: 8 } }, '3 of 7'],
    [{ a: { line: 0, off: 8 }, b: { line: 0, off: 10 } }, '7 matches'],
    [{ a: { line: 1, off: 0 } }, '7 matches'],
  ];
  for (const [sel, want] of cases) {
    await page.evaluate(async (s) => { const { findRecount } = await import('/src/app-find.js'); ruvo.editor.select(s); findRecount(ruvo.win); }, sel);
    assert.equal(await count(page), want, JSON.stringify(sel));
  }
  await page.fill('#find-q', 'here');
  await page.evaluate(async () => { const { findRecount } = await import('/src/app-find.js'); ruvo.editor.select({ a: { line: 0, off: 0 } }); findRecount(ruvo.win); });
  assert.equal(await count(page), '1 match');
  await page.fill('#find-q', 'dog');
  assert.equal(await count(page), 'No matches');
  const colours = await page.evaluate(() => {
    const probe = document.createElement('span');
    probe.style.color = getComputedStyle(document.documentElement).getPropertyValue('--danger');
    document.body.append(probe);
    const danger = getComputedStyle(probe).color;
    probe.remove();
    return [getComputedStyle(document.getElementById('find-count')).color, danger];
  });
  assert.equal(colours[0], colours[1]);
  assert.deepEqual(await highlights(page), [0, 0]);
});

test('past the first 2,000 matches, the count still names the match the selection is on', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', 'cat '.repeat(1250), 'cat '.repeat(1250));
  await page.keyboard.press('Control+f');
  await page.keyboard.type('cat');
  const cases = [
    [{ a: { line: 1, off: 0 }, b: { line: 1, off: 3 } }, '1251 of 2500'],
    [{ a: { line: 1, off: 4996 }, b: { line: 1, off: 4999 } }, '2500 of 2500'],
    [{ a: { line: 1, off: 4996 }, b: { line: 1, off: 4998 } }, '2500 matches'],
  ];
  for (const [sel, want] of cases) {
    await page.evaluate(async (s) => { const { findRecount } = await import('/src/app-find.js'); ruvo.editor.select(s); findRecount(ruvo.win); }, sel);
    assert.equal(await count(page), want, JSON.stringify(sel));
  }
  assert.deepEqual(await highlights(page), [2000, 0], 'the first 2,000 are highlighted, the current one beyond them is not');
});

test('next and previous wrap; typing keeps a match that still matches; match case', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', ...SEVEN);
  await page.evaluate(() => ruvo.editor.select({ a: { line: 2, off: 13 }, b: { line: 2, off: 16 } }));
  await page.keyboard.press('Control+f');
  await page.keyboard.type('cat');
  assert.equal(await count(page), '7 of 7', 'the last match, still selected, is kept');
  await page.keyboard.press('Enter');
  assert.equal(await count(page), '1 of 7', 'next from the last wraps to the first');
  assert.deepEqual(await selected(page), [0, 0, 0, 3]);
  await page.keyboard.press('Shift+Enter');
  assert.equal(await count(page), '7 of 7', 'previous from the first wraps to the last');
  await page.click('#find-prev');
  assert.equal(await count(page), '6 of 7');
  // From a caret before every match, previous takes the last one.
  await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 0 } }));
  await page.click('#find-prev');
  assert.deepEqual(await selected(page), [2, 13, 2, 16]);
  await page.click('#find-next');
  assert.equal(await count(page), '1 of 7');
  await page.click('#find-case');
  assert.equal(await page.getAttribute('#find-case', 'aria-pressed'), 'true');
  assert.equal(await count(page), '1 of 6', 'the match kept when it still is one');
  await page.fill('#find-q', 'Cat');
  assert.equal(await count(page), '1 of 1');
  assert.deepEqual(await selected(page), [1, 2, 1, 5]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-q', 'the focus stays in the bar');
});

test('Replace with no match selected finds it; again replaces it and selects the next', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', 'one two one', 'one');
  await page.keyboard.press('Control+h');
  assert.equal(await page.isVisible('#find-r'), true);
  // The bar's height is set, not taken from its rows: every control must still lie within it.
  const fits = () => page.evaluate(() => {
    const bar = document.getElementById('find').getBoundingClientRect();
    return [...document.querySelectorAll('#find .frow:not([hidden]) > *')].every((el) => {
      const r = el.getBoundingClientRect();
      return r.width === 0 || (r.top >= bar.top && r.bottom <= bar.bottom);
    });
  });
  assert.equal(await fits(), true, 'both rows');
  await page.click('#find-more');
  assert.equal(await fits(), true, 'the find row alone');
  await page.click('#find-more');
  await page.focus('#find-q');
  await page.keyboard.type('one');
  await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 2 } }));
  await page.fill('#find-r', 'three');
  await page.click('#find-one');
  assert.equal(await frontText(page), 'one two one\none', 'only found');
  assert.deepEqual(await selected(page), [0, 8, 0, 11]);
  await page.focus('#find-r');
  await page.keyboard.press('Enter');
  assert.equal(await frontText(page), 'one two three\none');
  assert.deepEqual(await selected(page), [1, 0, 1, 3], 'the next match after the new words');
  assert.equal(await count(page), '2 of 2');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-r', 'the focus stays in the bar');
});

test('after Replace of the last match, and after Replace all, the focus stays in the bar: letters land there, Escape closes it', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', 'one two', 'two');
  await page.keyboard.press('Control+h');
  await page.keyboard.type('two');
  await page.focus('#find-r');
  await page.keyboard.type('six');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.equal(await frontText(page), 'one six\nsix');
  // The caret the edit put aside goes on screen a task or a frame later.
  await frames(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-r');
  await page.keyboard.type('x');
  assert.equal(await page.inputValue('#find-r'), 'sixx');
  assert.equal(await frontText(page), 'one six\nsix', 'the letter went to the field');
  await page.fill('#find-q', 'six');
  await page.click('#find-all');
  assert.equal(await count(page), 'Replaced 2');
  await frames(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-all');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#find'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'page');
});

test('Replace all of twelve is one undo step', async () => {
  const page = await env.app();
  const texts = ['ab ab ab ab', 'x ab', 'ab ab ab ab ab ab ab'];
  await openSheet(page, 'a.qib', ...texts);
  await page.keyboard.press('Control+h');
  await page.keyboard.type('ab');
  assert.equal(await count(page), '1 of 12');
  await page.fill('#find-r', 'xyz');
  await page.click('#find-all');
  assert.equal(await count(page), 'Replaced 12');
  assert.equal(await frontText(page), texts.join('\n').replaceAll('ab', 'xyz'));
  assert.deepEqual(await selected(page), [2, 27, 2, 27], 'the caret after the last replacement');
  await page.click('#find-q');
  await page.fill('#find-q', 'nothing here');
  await page.click('#find-all');
  assert.equal(await count(page), 'No matches');
  await page.evaluate(() => ruvo.editor.command('undo'));
  assert.equal(await frontText(page), texts.join('\n'));
});

test('a tab switch recounts for the sheet in front; closing the last tab closes the bar', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', 'cat cat');
  await openSheet(page, 'b.qib', 'cat cat cat cat');
  await page.keyboard.press('Control+h');
  await page.keyboard.type('cat');
  assert.equal(await count(page), '1 of 4');
  await page.evaluate(() => ruvo.select(0));
  assert.equal(await count(page), '2 matches');
  assert.deepEqual(await highlights(page), [2, 0]);
  // A Replace all lands on the sheet in front, not the one the count was first made on.
  await page.click('#find-all');
  assert.equal(await frontText(page), ' ');
  await page.evaluate(() => ruvo.select(1));
  assert.equal(await frontText(page), 'cat cat cat cat');
  await page.evaluate(async () => { await ruvo.closeNow(1); await ruvo.closeNow(0); });
  assert.equal(await page.isHidden('#find'), true);
  assert.equal(await page.getAttribute('#t-find', 'aria-expanded'), 'false');
  assert.deepEqual(await highlights(page), [0, 0]);
});

test('closing the last tab with the focus in the bar gives the focus to the welcome panel', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', 'cat');
  for (const keys of ['Control+f', 'Control+h']) {
    await page.keyboard.press(keys);
    if (keys === 'Control+h') await page.focus('#find-r');
    assert.equal(await page.evaluate(() => document.getElementById('find').contains(document.activeElement)), true, keys);
    await page.evaluate(() => ruvo.closeNow(0));
    assert.equal(await page.isHidden('#find'), true);
    // Left in the hidden bar, the next key would type into a field no one can see.
    assert.equal(await page.evaluate(() => document.activeElement?.closest('#welcome') && document.activeElement.dataset.act), 'open', keys);
    await openSheet(page, 'a.qib', 'cat');
  }
});

test('Escape puts the caret back in the sheet on the match last selected', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', 'first line', 'the word here', 'more words');
  await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 2 } }));
  await page.click('#t-find');
  assert.equal(await page.getAttribute('#t-find', 'aria-expanded'), 'true');
  await page.keyboard.type('word');
  await page.keyboard.press('Enter');
  assert.equal(await count(page), '2 of 2');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#find'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'page');
  assert.deepEqual(await selected(page), [2, 5, 2, 9]);
  await page.keyboard.type('W');
  assert.equal(await frontText(page), 'first line\nthe word here\nmore Ws');
});

/** The matches of the query now, as [line, from, to], from the page model. */
const matchesNow = (page) => page.evaluate(() => ruvo.P.findMatches(ruvo.editor.page, document.getElementById('find-q').value)
  .map((m) => [m.line, m.from, m.to]));
/** Every highlighted range read back from the screen, current or not, in order. */
const allHighlighted = async (page) => (await highlighted(page)).flat().sort((x, y) => x[0] - y[0] || x[1] - y[1]);
/** Where the current match's underline bars lie against its words: [bars, dx, dy] in pixels. */
const underline = (page) => page.evaluate(() => {
  const bars = [...document.querySelectorAll('#sheet > .find-marks > div')];
  const on = [...(CSS.highlights.get('ruvo-find-on') ?? [])][0];
  if (!on || !bars.length) return [bars.length, null, null];
  const r = document.createRange();
  r.setStart(on.startContainer, on.startOffset);
  r.setEnd(on.endContainer, on.endOffset);
  const words = r.getClientRects()[0];
  const bar = bars[0].getBoundingClientRect();
  return [bars.length, Math.round(bar.left - words.left), Math.round(bar.bottom - words.bottom)];
});
const frames = (page, n = 2) => page.evaluate((k) => new Promise((ok) => {
  const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : ok());
  next(k);
}), n);

test('edits between finds: the count and every highlight follow the sheet, undo too; the current match is underlined', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', ...SEVEN);
  await page.keyboard.press('Control+f');
  await page.keyboard.type('cat');
  await frames(page);
  assert.deepEqual(await underline(page), [1, 0, 0], 'one bar, at the foot of the current match');
  // Words typed into the middle line: its matches move, the others' ranges stay where they were.
  await page.evaluate(() => ruvo.editor.edit(null, () => {
    ruvo.P.insertText(ruvo.editor.page, { a: { line: 1, off: 0 }, b: { line: 1, off: 0 } }, 'CAT and ');
  }));
  assert.equal(await count(page), '1 of 8', 'the selection is still on the first match');
  assert.deepEqual(await allHighlighted(page), await matchesNow(page));
  await page.evaluate(() => ruvo.editor.command('undo'));
  assert.equal(await count(page), '1 of 7');
  assert.deepEqual(await allHighlighted(page), await matchesNow(page));
  // Match case after the edits: the folding of changed lines is not the one kept from before.
  await page.click('#find-case');
  assert.equal(await count(page), '1 of 6');
  assert.deepEqual(await allHighlighted(page), [[0, 0, 3], [0, 4, 7], [0, 8, 11], [2, 0, 3], [2, 5, 8], [2, 13, 16]]);
  await page.keyboard.press('Escape');
  await frames(page);
  assert.deepEqual(await underline(page), [0, null, null], 'no bar once the bar is closed');
});

test('Replace all by words holding the query: the new matches are counted and highlighted; one undo brings the old ones back', async () => {
  const page = await env.app();
  const texts = ['ab ab x', 'none here', 'ab'];
  await openSheet(page, 'a.qib', ...texts);
  await page.keyboard.press('Control+h');
  await page.keyboard.type('ab');
  await page.fill('#find-r', 'abab');
  await page.click('#find-all');
  assert.equal(await count(page), 'Replaced 3');
  assert.equal(await frontText(page), 'abab abab x\nnone here\nabab');
  // What is left to find is highlighted after the frame that shows the new words.
  await page.waitForFunction(() => CSS.highlights.has('ruvo-find') && CSS.highlights.get('ruvo-find').size > 0);
  assert.equal(await count(page), 'Replaced 3');
  assert.deepEqual(await allHighlighted(page), [[0, 0, 2], [0, 2, 4], [0, 5, 7], [0, 7, 9], [2, 0, 2], [2, 2, 4]]);
  await page.evaluate(() => ruvo.editor.command('undo'));
  assert.equal(await frontText(page), texts.join('\n'));
  assert.deepEqual(await allHighlighted(page), [[0, 0, 2], [0, 3, 5], [2, 0, 2]]);
});

test('a long sheet: the matches near the screen are highlighted, and the highlights follow a scroll', async () => {
  const page = await env.app();
  const texts = Array.from({ length: 1500 }, (_, k) => `line ${k} holds a cat here`);
  await openSheet(page, 'long.qib', ...texts);
  await page.evaluate(() => ruvo.editor.settled());
  await page.keyboard.press('Control+f');
  await page.keyboard.type('cat');
  assert.equal(await count(page), '1 of 1500');
  const onScreen = () => page.evaluate(() => ruvo.editor.linesOnScreen());
  const lit = async () => new Set((await allHighlighted(page)).map((h) => h[0]));
  const check = async (what) => {
    const [top, bottom] = await onScreen();
    const lines = await lit();
    for (let k = top; k <= Math.min(bottom, 1499); k++) assert.ok(lines.has(k), `${what}: line ${k} on screen is highlighted`);
    // The screen's own, a few hundred more around it at most, and the current match's.
    assert.ok(lines.size <= 400, `${what}: ${lines.size} lines highlighted`);
  };
  await check('at the top');
  await page.evaluate(() => { const s = document.getElementById('sheet'); s.scrollTop = s.scrollHeight; });
  await frames(page, 3);
  await check('at the end');
  await page.evaluate(() => { const s = document.getElementById('sheet'); s.scrollTop = s.scrollHeight / 2; });
  await frames(page, 3);
  await check('in the middle');
  // Going to a far match shows it and the matches around it.
  await page.keyboard.press('Shift+Enter');
  assert.equal(await count(page), '1500 of 1500');
  await frames(page, 3);
  await check('at the last match');
});

test('a line painted again with the same words (a task ticked) keeps live highlights', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', 'cat one', 'cat two');
  await page.evaluate(() => {
    ruvo.editor.focus();
    ruvo.editor.select({ a: { line: 0, off: 0 }, b: { line: 1, off: 3 } });
    ruvo.editor.command('list', 'todo');
  });
  await page.keyboard.press('Control+f');
  await page.keyboard.type('cat');
  await page.evaluate(() => ruvo.editor.command('tick', 1));
  await frames(page);
  assert.deepEqual(await page.evaluate(() => [...ruvo.editor.root.children].map((e) => e.dataset.done ?? '')), ['', 'true']);
  const lost = await page.evaluate(() => ['ruvo-find', 'ruvo-find-on']
    .flatMap((n) => [...(CSS.highlights.get(n) ?? [])]).filter((r) => !r.startContainer.isConnected).length);
  assert.equal(lost, 0, 'every highlight lies on words in the sheet');
  assert.deepEqual(await allHighlighted(page), await matchesNow(page));
});
