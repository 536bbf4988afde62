// The window checked by axe-core in real Chromium, in both themes: with a sheet open, with the
// menu open, with the find bar open and with a question open. No serious or critical finding.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, question } from './pages/app-harness.js';
import { EVERY_LINE, sheetBytes } from './support/screenshots.js';

const env = useBrowser();

/** The serious and critical findings, each with the elements it names. */
async function findings(page) {
  // Loaded from the page's own origin, as the content security policy allows.
  if (!(await page.evaluate(() => !!globalThis.axe))) await page.addScriptTag({ url: env.b.url + 'node_modules/axe-core/axe.min.js' });
  return page.evaluate(async () => {
    const r = await axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.help} — ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

for (const theme of ['light', 'dark']) {
  test(`no serious or critical finding in the ${theme} theme: sheet, menu, find bar, question`, async () => {
    const page = await env.app();
    await page.evaluate((t) => { localStorage.setItem('ruvo.theme', t); }, theme);
    await page.reload();
    await page.waitForFunction(() => globalThis.ruvo?.ready === true);
    assert.deepEqual(await findings(page), [], 'welcome panel');
    const bytes = await sheetBytes(page, EVERY_LINE);
    await page.evaluate(async (b) => {
      await ruvo.addTab({ name: 'Other.nalu', ref: null, bytes: new Uint8Array(b) });
      await ruvo.addTab({ name: 'Plan.qib', ref: null, bytes: new Uint8Array(b) });
    }, bytes);
    await page.keyboard.type('x');
    assert.deepEqual(await findings(page), [], 'a sheet open, changed');
    await page.keyboard.press('Alt+f');
    assert.deepEqual(await findings(page), [], 'the menu open');
    await page.keyboard.press('Escape');
    await page.click('#t-style');
    assert.deepEqual(await findings(page), [], 'the style pop-up open');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+h');
    await page.keyboard.type('the');
    assert.deepEqual(await findings(page), [], 'the find bar open');
    await page.fill('#find-q', 'nowhere');
    assert.deepEqual(await findings(page), [], 'the find bar saying No matches');
    await page.keyboard.press('Escape');
    page.evaluate(() => { ruvo.closeTab(); });
    await question(page);
    assert.deepEqual(await findings(page), [], 'a question open');
    await page.evaluate(() => localStorage.clear());
  });
}

test('every control is reached with Tab and F6 and works from the keyboard', async () => {
  const page = await env.app();
  await page.evaluate(async () => { await ruvo.addTab({ name: 'a.qib', ref: null, bytes: await __fakes.sheet('one two') }); });
  // Tab from the start of the document: the sheet keeps Tab, so F6 goes on past it.
  const reached = [];
  await page.evaluate(() => document.activeElement.blur());
  for (let k = 0; k < 12; k++) {
    const id = await page.evaluate(() => {
      const a = document.activeElement;
      return a.id || a.getAttribute('aria-label') || a.title || a.textContent;
    });
    reached.push(id);
    if (id === 'page') await page.keyboard.press('F6');
    else await page.keyboard.press('Tab');
  }
  for (const want of ['menu-btn', 't-style', 'page', 'theme-btn', 'size-btn']) assert.ok(reached.includes(want), `${want} in ${reached.join(' > ')}`);
  assert.ok(reached.some((r) => /^tab-/.test(r)), 'the tab in front');
  // The theme button from the keyboard.
  await page.focus('#theme-btn');
  const before = await page.evaluate(() => document.documentElement.dataset.theme);
  await page.keyboard.press('Enter');
  assert.notEqual(await page.evaluate(() => document.documentElement.dataset.theme), before);
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), before);
  await page.evaluate(() => localStorage.clear());
});
