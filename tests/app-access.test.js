// The window for the keyboard and screen readers in real Chromium: where the focus and the caret
// go on presses in the sheet's panel outside its column and on closing the last tab from the tab
// list, and what the tab list tells assistive technology (checked by axe-core and Chromium's own
// accessibility tree).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { useBrowser, frontText, typeAtEnd } from './pages/app-harness.js';
import { REPO } from './support/browser.js';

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
    'its close button': async () => {
      await openSheet(page, 'a.qib', 'Words');
      await page.click('#tabs .x');
    },
    'Delete on the tab': async () => {
      // The tab takes the focus as soon as its sheet is open, not a frame later.
      const focused = await page.evaluate(async () => {
        await __fakes.writeSheet('a.qib', 'Words');
        __fakes.picks = ['a.qib'];
        await ruvo.openDialog();
        const tab = document.querySelector('#tabs .tab');
        tab.focus();
        return document.activeElement === tab;
      });
      assert.ok(focused, 'the new tab takes the focus');
      await page.keyboard.press('Delete');
    },
  };
  for (const [way, openAndClose] of Object.entries(ways)) {
    await openAndClose();
    await page.waitForFunction(() => ruvo.tabs.length === 0);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Open…', way);
  }
});

/** Runs axe-core's checks in the page (evaluated, so the page's content security policy stays as it is). */
async function axeViolations(page, context, rules) {
  await page.evaluate(await readFile(join(REPO, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8'));
  return page.evaluate(async ({ context, rules }) => {
    const out = await axe.run(context, { runOnly: { type: 'rule', values: rules } });
    return out.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
  }, { context, rules });
}

/** The accessible name and description Chromium gives an element. */
async function heard(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
  await cdp.detach();
  const node = nodes.find((n) => !n.ignored);
  return { role: node.role?.value, name: node.name?.value, description: node.description?.value ?? '' };
}

test('the tab list holds only tabs, and a dirty tab’s description adds to where its file is', async () => {
  const page = await env.app();
  await openSheet(page, 'a.qib', 'Words');
  await openSheet(page, 'b.qib', 'More');
  await typeAtEnd(page, '!');
  assert.deepEqual(await axeViolations(page, '#rail', ['aria-required-children', 'aria-required-parent', 'aria-hidden-focus', 'nested-interactive']), []);
  assert.deepEqual(await heard(page, '#tabs .tabrow:nth-child(1) .tab'), { role: 'tab', name: 'a', description: 'a.qib, in a folder you chose' });
  assert.deepEqual(await heard(page, '#tabs .tabrow:nth-child(2) .tab'),
    { role: 'tab', name: 'b', description: 'b.qib, in a folder you chose, unsaved changes' });
  // The close buttons are the pointer's; the keyboard closes the tab with Delete on it.
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#tabs .x')].map((x) => x.tabIndex)), [-1, -1]);
  assert.equal(await page.getAttribute('#tabs .tabrow:nth-child(1) .tab', 'aria-keyshortcuts'), 'Delete');
});
