// The tab list's look in real Chromium: the tab in front is kept in view in a long list and in
// the narrow window's strip, and the strip shows when more tabs lie past either end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './pages/app-harness.js';

const env = useBrowser();

/** Opens thirty sheets named "Sheet 1" to "Sheet 30". */
async function thirty(page) {
  await page.evaluate(async () => {
    const bytes = await __fakes.sheet('words');
    for (let k = 1; k <= 30; k++) await ruvo.addTab({ name: `Sheet ${k}.qib`, ref: null, bytes });
  });
}

/** Where the tab in front stands against the list's visible box, and the list's edge marks. */
const frontInView = (page) => page.evaluate(() => {
  const list = document.getElementById('tabs');
  const on = list.querySelector('.tabrow.on').getBoundingClientRect();
  const box = list.getBoundingClientRect();
  const rail = document.getElementById('rail');
  return {
    inside: on.top >= box.top - 0.5 && on.bottom <= box.bottom + 0.5 && on.left >= box.left - 0.5 && on.right <= box.right + 0.5,
    before: rail.classList.contains('more-before'),
    after: rail.classList.contains('more-after'),
  };
});

for (const [w, h, where] of [[1180, 780, 'a long tab list'], [600, 700, 'the narrow window’s strip']]) {
  test(`in ${where} the tab in front is scrolled into view, and the ends say when more lie past them`, async () => {
    const page = await env.app();
    await page.setViewportSize({ width: w, height: h });
    await thirty(page);
    const cases = [
      [29, { inside: true, before: true, after: false }],
      [0, { inside: true, before: false, after: true }],
      [24, { inside: true, before: true, after: true }],
    ];
    for (const [i, want] of cases) {
      await page.evaluate((k) => ruvo.select(k), i);
      await page.waitForFunction(() => new Promise((ok) => requestAnimationFrame(() => ok(true))));
      assert.deepEqual(await frontInView(page), want, `tab ${i + 1}`);
    }
    // The keyboard in the list moves the view with it.
    await page.focus('#tabs .tabrow.on .tab');
    await page.keyboard.press('End');
    // The edge marks follow the list's scroll event, which comes with the next frame.
    await page.waitForFunction(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok(true)))));
    assert.deepEqual(await frontInView(page), { inside: true, before: true, after: false });
    if (w <= 640) {
      // The sign that the strip goes on is drawn where the strip's last visible tab would be cut.
      const sign = await page.evaluate(() => {
        document.querySelector('#tabs').scrollLeft = 0;
        return new Promise((ok) => requestAnimationFrame(() => ok(getComputedStyle(document.getElementById('rail'), '::after').content)));
      });
      assert.equal(sign, '"›"');
    }
  });
}
