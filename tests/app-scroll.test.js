// Where the sheet's panel is scrolled, in real Chromium: a sheet new to the front shows its first
// line whole with the room above it, each tab comes back scrolled as it was left, and Ctrl+Home
// and Ctrl+End bring the sheet's ends into view with room beside them; a press on the scroll bar
// only scrolls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './pages/app-harness.js';

const env = useBrowser({ scrollBars: true });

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
/** Waits until a scroll the bar began (Chromium animates it) has come to rest. */
const still = (page) => page.evaluate(() => new Promise((ok) => {
  const panel = document.getElementById('sheet');
  let last = -1;
  let same = 0;
  const look = () => {
    same = panel.scrollTop === last ? same + 1 : 0;
    last = panel.scrollTop;
    if (same >= 5) ok();
    else requestAnimationFrame(look);
  };
  look();
}));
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

test('a long sheet, its far lines left out of layout, comes back to the same line at the top', async () => {
  const page = await env.app();
  await open(page, 'long.qib', Array.from({ length: 10000 }, (_, k) => `line ${k} ` + 'word '.repeat(k % 37)));
  await page.evaluate(() => ruvo.editor.settled());
  /** The line at the panel's top edge and how far its top stands above the edge. */
  const atTop = () => page.evaluate(() => {
    const box = document.getElementById('sheet').getBoundingClientRect();
    const el = [...ruvo.editor.root.children].find((e) => e.getClientRects().length && !e.hasAttribute('data-gap')
      && e.getBoundingClientRect().bottom > box.top);
    return el && [Number(el.dataset.l), Math.round(el.getBoundingClientRect().top - box.top)];
  });
  await page.evaluate(() => { const p = document.getElementById('sheet'); p.scrollTop = p.scrollHeight * 0.6; });
  await settled(page);
  await settled(page);
  const left = await atTop();
  assert.ok(left[0] > 5000, `line ${left[0]} at the top`);
  await open(page, 'short.qib', ['short']);
  await settled(page);
  await page.evaluate(() => ruvo.select(0));
  await settled(page);
  await settled(page);
  assert.deepEqual(await atTop(), left);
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

test('a press on the scroll bar and a drag of its thumb only scroll; a press beside the column still places the caret', async () => {
  const page = await env.app();
  await open(page, 'a.qib', lines('alpha'));
  await page.evaluate(() => ruvo.editor.select({ a: { line: 5, off: 3 } }));
  const panel = await page.evaluate(() => {
    const p = document.getElementById('sheet');
    const r = p.getBoundingClientRect();
    return { right: r.right, top: r.top, height: r.height, bar: p.offsetWidth - p.clientWidth };
  });
  assert.ok(panel.bar > 0, 'the bar takes room in Chromium');
  const caret = () => page.evaluate(() => { const c = ruvo.editor.selection(); return c && [c.a.line, c.a.off, c.b.line, c.b.off]; });
  const x = panel.right - Math.ceil(panel.bar / 2);
  await page.mouse.click(x, panel.top + panel.height * 0.8);
  await still(page);
  const first = (await view(page)).top;
  assert.ok(first > 0, 'the track press scrolled');
  assert.deepEqual(await caret(page), [5, 3, 5, 3]);
  const thumb = await page.evaluate(() => { const p = document.getElementById('sheet'); return (p.scrollTop + p.clientHeight / 2) / p.scrollHeight; });
  await page.mouse.move(x, panel.top + panel.height * thumb);
  await page.mouse.down();
  await page.mouse.move(x, panel.top + panel.height * Math.min(thumb + 0.2, 0.95), { steps: 5 });
  await page.mouse.up();
  await still(page);
  assert.ok((await view(page)).top > first, 'the drag scrolled on');
  assert.deepEqual(await caret(page), [5, 3, 5, 3]);
  await page.keyboard.type('Z');
  assert.equal(await page.evaluate(() => ruvo.P.lineText(ruvo.editor.page.lines[5])), 'alpZha 5');
  // Just beside the bar, in the panel's margin, a press puts the caret on the nearest line.
  await page.mouse.click(panel.right - panel.bar - 4, panel.top + panel.height / 2);
  const [k] = await caret(page);
  assert.notEqual(k, 5, 'the margin press moved the caret');
});
