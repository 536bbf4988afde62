// Where the sheet's panel is scrolled, in real Chromium: a sheet new to the front shows its first
// line whole with the room above it, each tab comes back scrolled as it was left, and Ctrl+Home
// and Ctrl+End bring the sheet's ends into view with room beside them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './pages/app-harness.js';

const env = useBrowser();

const lines = (word) => Array.from({ length: 300 }, (_, k) => `${word} ${k}`);
const open = (page, name, texts) => page.evaluate(async ([n, t]) => {
  await ruvo.addTab({ name: n, ref: null, bytes: await __fakes.sheet(...t) });
}, [name, texts]);
/** Waits for the frames a caret's scroll waits for, and a task after them. */
const settled = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok)))));
/** The panel's scroll, and how far the first line's top and the last line's bottom stand inside the panel. */
const view = (page) => page.evaluate(() => {
  const panel = document.getElementById('sheet');
  const box = panel.getBoundingClientRect();
  const root = ruvo.editor.root;
  return {
    top: panel.scrollTop,
    firstFromTop: Math.round(root.firstElementChild.getBoundingClientRect().top - box.top),
    lastFromBottom: Math.round(box.top + panel.clientHeight - root.lastElementChild.getBoundingClientRect().bottom),
  };
});
const scrollTo = (page, y) => page.evaluate((to) => { document.getElementById('sheet').scrollTop = to; }, y);

test('a sheet new to the front shows its start whole; each tab comes back scrolled as it was left', async () => {
  const page = await env.app();
  await open(page, 'a.qib', lines('alpha'));
  await settled(page);
  assert.deepEqual(await view(page).then((v) => [v.top, v.firstFromTop]), [0, 40]);
  await scrollTo(page, 2000);
  await open(page, 'b.qib', lines('beta'));
  await settled(page);
  assert.deepEqual(await view(page).then((v) => [v.top, v.firstFromTop]), [0, 40], 'opened while another was scrolled');
  await scrollTo(page, 1000);
  for (const [i, want] of [[0, 2000], [1, 1000], [0, 2000]]) {
    await page.evaluate((k) => ruvo.select(k), i);
    await settled(page);
    assert.equal((await view(page)).top, want, `tab ${i}`);
  }
});

test('Ctrl+Home and Ctrl+End leave room beside the first and last lines', async () => {
  const page = await env.app();
  await open(page, 'a.qib', lines('alpha'));
  await page.click('#page > p:nth-child(3)');
  await page.keyboard.press('Control+End');
  await settled(page);
  const end = await view(page);
  assert.ok(end.lastFromBottom >= 39, `the last line stands ${end.lastFromBottom} px above the panel's foot`);
  await page.keyboard.press('Control+Home');
  await settled(page);
  assert.deepEqual(await view(page).then((v) => [v.top, v.firstFromTop]), [0, 40]);
});
