// Where the keyboard's focus and the caret go in the window in real Chromium: presses in the
// sheet's panel outside its column, and closing the last tab from the tab list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, frontText } from './pages/app-harness.js';

const env = useBrowser();

/** Opens a sheet of the given paragraphs through the (fake) picker. */
async function openSheet(page, name, ...texts) {
  await page.evaluate(async ({ name, texts }) => {
    await __fakes.writeSheet(name, ...texts);
    __fakes.picks = [name];
    await ruvo.openDialog();
  }, { name, texts });
}

const boxOf = (page, sel) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
}, sel);

test('a press in the sheet’s panel beside or below the column keeps the focus and puts the caret in the nearest line', async () => {
  const page = await env.app();
  await page.setViewportSize({ width: 1180, height: 780 });
  await openSheet(page, 'a.qib', 'First line', 'Second line');
  const panel = await boxOf(page, '#sheet');
  const column = await boxOf(page, '#page');
  const first = await boxOf(page, '#page > :first-child');
  const second = await boxOf(page, '#page > :nth-child(2)');
  assert.ok(column.left - panel.left > 40, 'the panel is wider than the column');
  const cases = [
    // where pressed, what is typed, the sheet after
    ['left of the first line', panel.left + 10, (first.top + first.bottom) / 2, 'A', 'AFirst line\nSecond line'],
    ['right of the second line', panel.right - 30, (second.top + second.bottom) / 2, 'B', 'AFirst line\nSecond lineB'],
    ['below the last line', (column.left + column.right) / 2, panel.bottom - 10, 'C', 'AFirst line\nSecond lineBC'],
  ];
  for (const [where, x, y, letter, after] of cases) {
    // A selection elsewhere first: the press replaces it.
    await page.evaluate(() => { ruvo.editor.focus(); ruvo.editor.select({ a: { line: 0, off: 1 }, b: { line: 0, off: 4 } }); });
    assert.equal(await page.evaluate((p) => document.elementFromPoint(p.x, p.y)?.id, { x, y }), 'sheet', where + ': on the panel itself');
    await page.mouse.click(x, y);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'page', where);
    await page.keyboard.type(letter);
    assert.equal(await frontText(page), after, where);
  }
});

test('closing the last tab from the tab list sends the focus to the welcome panel’s Open… button', async () => {
  const page = await env.app();
  const ways = {
    'its close button': async () => page.click('#tabs .x'),
    'Delete on the tab': async () => { await page.focus('#tabs .tab'); await page.keyboard.press('Delete'); },
  };
  for (const [way, close] of Object.entries(ways)) {
    await openSheet(page, 'a.qib', 'Words');
    await close();
    await page.waitForFunction(() => ruvo.tabs.length === 0);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open…', way);
  }
});
