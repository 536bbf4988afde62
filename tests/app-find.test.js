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
  const cases = [
    [{ a: { line: 0, off: 8 }, b: { line: 0, off: 11 } }, '3 of 7'],
    [{ a: { line: 0, off: 11 }, b: { line: 0, off: 8 } }, '3 of 7'],
    [{ a: { line: 0, off: 8 }, b: { line: 0, off: 10 } }, '7 matches'],
    [{ a: { line: 1, off: 0 } }, '7 matches'],
  ];
  for (const [sel, want] of cases) {
    await page.evaluate((s) => { ruvo.editor.select(s); ruvo.win.hooks.findRecount(); }, sel);
    assert.equal(await count(page), want, JSON.stringify(sel));
  }
  await page.fill('#find-q', 'here');
  await page.evaluate(() => { ruvo.editor.select({ a: { line: 0, off: 0 } }); ruvo.win.hooks.findRecount(); });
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
