// The controls around the sheet in real Chromium: the link dialog, the window's keys in a
// browser, the menu and its recent list, the toolbar's state and keys, light or dark and size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, question, answer, answered, noQuestion, tabsOf, frontText, asDesktop } from './pages/app-harness.js';
import { sheetBytes } from './support/screenshots.js';
import { pressUnnamedShiftTab } from './support/browser.js';

const env = useBrowser();

/** Opens a sheet whose page part is `xml` as a tab. */
async function openXml(page, name, xml) {
  const bytes = await sheetBytes(page, xml);
  await page.evaluate(async ([n, b]) => { await ruvo.addTab({ name: n, ref: null, bytes: new Uint8Array(b) }); }, [name, bytes]);
}

const hrefs = (page) => page.evaluate(() => ruvo.editor.page.lines.flatMap((l) => (l.runs ?? [])
  .filter((r) => r.m.a).map((r) => [r.text, Object.fromEntries(r.m.a)])));

test('the link dialog: a mail address, a bare host name, a refused address, removing, a link to another sheet', async () => {
  const page = await env.app();
  await openXml(page, 'a.qib', '<content version="1"><para id="p1">write to me</para><para id="p2">see <a note="n1">there</a></para></content>');
  const cases = [
    ['someone@example.org', 'mailto:someone@example.org', 'Add a link'],
    ['example.org/path', 'https://example.org/path', 'Edit link'],
    ['ftp://files.example.org', 'ftp://files.example.org', 'Edit link'],
  ];
  for (const [typed, want, title] of cases) {
    await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 0 }, b: { line: 0, off: 5 } }));
    await page.keyboard.press('Control+k');
    const q = await question(page);
    assert.equal(q.title, title);
    await page.fill('#ask-body input', typed);
    await answered(page, () => page.keyboard.press('Enter'));
    assert.deepEqual((await hrefs(page))[0], ['write', { href: want }], typed);
  }

  // An address that would run code is refused with its message, and nothing changes.
  await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 6 }, b: { line: 0, off: 8 } }));
  await page.click('#toolbar [data-cmd="link"]');
  assert.equal((await question(page)).title, 'Add a link');
  assert.equal(await page.getAttribute('#ask-body input', 'placeholder'), 'https://');
  await page.fill('#ask-body input', ' javascript:alert(1) ');
  await answer(page, 'OK');
  await page.waitForFunction(() => document.getElementById('ask-title').textContent === 'That address cannot be a link');
  assert.deepEqual((await question(page)).texts, ['Quib Ruvo does not make links that run code.']);
  // Its close puts the caret back where it was, a task after the press: the next selection waits.
  await answered(page, () => answer(page, 'OK'));
  assert.equal((await hrefs(page)).length, 2);

  // On a link: its address to edit, and Remove link.
  await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 2 } }));
  await page.keyboard.press('Control+k');
  const edit = await question(page);
  assert.deepEqual([edit.title, edit.buttons], ['Edit link', ['OK', 'Remove link', 'Cancel']]);
  assert.equal(await page.inputValue('#ask-body input'), 'ftp://files.example.org');
  await answered(page, () => answer(page, 'Remove link'));
  assert.deepEqual(await hrefs(page), [['there', { note: 'n1' }]]);

  // A link to another sheet is kept as it is: no field, and OK changes nothing.
  await page.evaluate(() => ruvo.editor.select({ a: { line: 1, off: 6 } }));
  await page.keyboard.press('Control+k');
  const other = await question(page);
  assert.deepEqual(other, { title: 'Edit link', texts: ['This is a link to another sheet. Quib Ruvo keeps it as it is.'], buttons: ['OK', 'Remove link', 'Cancel'] });
  assert.equal(await page.$('#ask-body input'), null);
  await answer(page, 'OK');
  assert.deepEqual(await hrefs(page), [['there', { note: 'n1' }]]);
});

test('in a browser Ctrl+N is left to the browser and Ctrl+Alt+N makes a sheet; the menu says so', async () => {
  const page = await env.app();
  // Whether the window cancelled each key, seen after every handler of the document has run.
  await page.evaluate(() => {
    globalThis.__seen = [];
    addEventListener('keydown', (e) => __seen.push([e.key, e.defaultPrevented]));
  });
  await page.keyboard.press('Control+n');
  await page.keyboard.press('Control+w');
  assert.deepEqual(await page.evaluate(() => __seen), [['Control', false], ['n', false], ['Control', false], ['w', false]]);
  assert.equal((await tabsOf(page)).length, 0);
  await page.keyboard.press('Control+Alt+n');
  await page.waitForFunction(() => ruvo.tabs.length === 1);
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['Untitled 1']);
  const shown = await page.evaluate(() => [...document.querySelectorAll('#menu [role="menuitem"]')]
    .filter((el) => !el.hidden).map((el) => [el.querySelector('.label').textContent, el.querySelector('.keys')?.textContent ?? '']));
  assert.deepEqual(shown, [
    ['New', 'Ctrl+Alt+N'], ['Open…', 'Ctrl+O'], ['Save', 'Ctrl+S'], ['Save as…', 'Ctrl+Shift+S'],
    ['Save all', 'Ctrl+Alt+S'], ['Close file', 'Ctrl+Alt+W'],
  ]);
  await page.keyboard.press('Control+Alt+w');
  await page.waitForFunction(() => ruvo.tabs.length === 0);
});

test('the menu: Alt+F, its keys, Escape, a press outside, and an item run from it', async () => {
  const page = await env.app();
  const focused = () => page.evaluate(() => document.activeElement.querySelector?.('.label')?.textContent ?? document.activeElement.id);
  await page.keyboard.press('Alt+f');
  assert.equal(await page.isVisible('#menu'), true);
  assert.equal(await page.getAttribute('#menu-btn', 'aria-expanded'), 'true');
  assert.equal(await focused(), 'New');
  for (const [key, want] of [['ArrowUp', 'Close file'], ['ArrowDown', 'New'], ['ArrowDown', 'Open…'], ['End', 'Close file'], ['Home', 'New']]) {
    await page.keyboard.press(key);
    assert.equal(await focused(), want, key);
  }
  assert.equal(await page.textContent('#recent'), 'Nothing yet');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#menu'), true);
  assert.equal(await focused(), 'menu-btn');
  await page.keyboard.press('Enter');
  assert.equal(await page.isVisible('#menu'), true, 'the button opens it from the keyboard');
  assert.equal(await page.evaluate(() => document.elementFromPoint(400, 640).closest('button')), null, 'the press lands on no control');
  await page.mouse.click(400, 640);
  assert.equal(await page.isHidden('#menu'), true, 'a press outside closes it');
  await page.click('#menu-btn');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => ruvo.tabs.length === 1);
  assert.equal(await page.isHidden('#menu'), true);
  assert.equal(await page.getAttribute('#menu-btn', 'aria-expanded'), 'false');
  // Shift+Tab as WebKitGTK names it closes the menu behind the focus, as Shift+Tab does.
  await page.keyboard.press('Alt+f');
  assert.equal(await page.isVisible('#menu'), true);
  await pressUnnamedShiftTab(await page.context().newCDPSession(page));
  assert.equal(await page.isHidden('#menu'), true);
});

test('the recent list: files opened are listed and open again; a file gone says so and leaves the list', async () => {
  const page = await env.app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('a.qib', 'Alpha');
    await __fakes.writeSheet('b.qib', 'Beta');
    __fakes.picks = ['a.qib', 'b.qib'];
    await ruvo.openDialog();
  });
  await page.waitForFunction(() => document.querySelectorAll('#recent [role="menuitem"]').length === 2);
  await page.evaluate(() => { ruvo.closeNow(1); ruvo.closeNow(0); });
  await page.click('#menu-btn');
  const entries = await page.evaluate(() => [...document.querySelectorAll('#recent [role="menuitem"]')].map((e) => [e.textContent, e.title]));
  assert.deepEqual(entries.map((e) => e[0]).sort(), ['a.qib', 'b.qib']);
  assert.equal(await page.getAttribute('#recent', 'aria-labelledby'), 'recent-head');
  await page.click('#recent [role="menuitem"]:has-text("a.qib")');
  await page.waitForFunction(() => ruvo.tabs.length === 1);
  assert.equal(await frontText(page), 'Alpha');
  assert.equal(await page.isHidden('#menu'), true);

  await page.evaluate(async () => (await navigator.storage.getDirectory()).removeEntry('b.qib'));
  await page.click('#menu-btn');
  await page.click('#recent [role="menuitem"]:has-text("b.qib")');
  const q = await question(page);
  assert.deepEqual([q.title, q.texts], ['b.qib could not be opened', ['It may have been moved or deleted.']]);
  await answer(page, 'OK');
  await page.click('#menu-btn');
  await page.waitForFunction(() => document.querySelectorAll('#recent [role="menuitem"]').length === 1);
  assert.equal(await page.textContent('#recent'), 'a.qib');
});

test('a browser without file handles shows no recent list', async () => {
  const page = await env.app({ basic: true });
  await page.click('#menu-btn');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('recent-head').hidden, document.getElementById('recent').hidden]), [true, true]);
  assert.equal(await page.isHidden('#winbtns'), true);
  assert.equal(await page.isHidden('#menu [data-act="exit"]'), true);
});

test('toolbar state: a to-do list presses To-do list alone, level 5 shows Label, a table line is kept as it is; the buttons never move', async () => {
  const page = await env.app();
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('#toolbar button')].every((b) => b.disabled)), true, 'nothing open');
  await openXml(page, 'a.qib', '<content version="1"><list id="l1" kind="todo"><item id="i1">task</item></list>'
    + '<heading id="h" level="5">small</heading><table id="t"><row><cell>x</cell></row></table>'
    + '<list id="l2" kind="number"><item id="i2">first <b>bold</b></item></list><heading id="h2" level="2">two</heading>'
    + '<heading id="h4" level="4">four</heading><quote id="q">quoted</quote></content>');
  const shown = () => page.evaluate(() => {
    const on = (sel) => document.querySelector(sel).getAttribute('aria-pressed');
    return {
      label: document.getElementById('t-style-lbl').textContent,
      b: on('[data-cmd="b"]'), bullet: on('[data-arg="bullet"]'), number: on('[data-arg="number"]'), todo: on('[data-arg="todo"]'),
      checked: [...document.querySelectorAll('#style-pop [aria-checked="true"]')].map((e) => e.dataset.style),
      undo: document.querySelector('[data-cmd="undo"]').disabled,
    };
  });
  const cases = [
    [{ line: 0, off: 2 }, { label: 'List', b: 'false', bullet: 'false', number: 'false', todo: 'true', checked: [], undo: true }],
    [{ line: 1, off: 2 }, { label: 'Label', b: 'false', bullet: 'false', number: 'false', todo: 'false', checked: [], undo: true }],
    [{ line: 2, off: 0 }, { label: 'Kept as it is', b: 'false', bullet: 'false', number: 'false', todo: 'false', checked: [], undo: true }],
    [{ line: 3, off: 8 }, { label: 'List', b: 'true', bullet: 'false', number: 'true', todo: 'false', checked: [], undo: true }],
    [{ line: 4, off: 1 }, { label: 'Heading 2', b: 'false', bullet: 'false', number: 'false', todo: 'false', checked: ['h2'], undo: true }],
    [{ line: 5, off: 1 }, { label: 'Heading 4', b: 'false', bullet: 'false', number: 'false', todo: 'false', checked: [], undo: true }],
    [{ line: 6, off: 1 }, { label: 'Quote', b: 'false', bullet: 'false', number: 'false', todo: 'false', checked: [], undo: true }],
  ];
  // The buttons after the style name stay where they are whatever name it shows.
  const boldAt = new Set();
  for (const [at, want] of cases) {
    await page.evaluate((a) => ruvo.editor.select({ a }), at);
    await page.waitForFunction((l) => document.getElementById('t-style-lbl').textContent === l, want.label);
    assert.deepEqual(await shown(page), want, JSON.stringify(at));
    boldAt.add(await page.evaluate(() => document.querySelector('#toolbar [data-cmd="b"]').getBoundingClientRect().left));
  }
  assert.equal(boldAt.size, 1, `Bold moved with the style name: ${[...boldAt]}`);
  // Bold from the toolbar keeps the caret in the sheet and enables Undo; Undo disables it again.
  await page.evaluate(() => ruvo.editor.select({ a: { line: 4, off: 0 }, b: { line: 4, off: 3 } }));
  await page.click('#toolbar [data-cmd="b"]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'page');
  assert.deepEqual(await shown(page), { label: 'Heading 2', b: 'true', bullet: 'false', number: 'false', todo: 'false', checked: ['h2'], undo: false });
  await page.click('#toolbar [data-cmd="undo"]');
  assert.equal((await shown(page)).undo, true);
  assert.equal(await page.evaluate(() => document.querySelector('[data-cmd="redo"]').disabled), false);
  // The To-do list button makes a to-do list of the line, and takes it out again.
  const quote = () => page.evaluate(() => { const l = ruvo.editor.page.lines[6]; return [l.type, l.type === 'item' ? ruvo.P.listKindOf(l) : null]; });
  await page.evaluate(() => ruvo.editor.select({ a: { line: 6, off: 1 } }));
  await page.click('#toolbar [data-arg="todo"]');
  assert.deepEqual(await quote(), ['item', 'todo']);
  assert.deepEqual(await shown(page), { label: 'List', b: 'false', bullet: 'false', number: 'false', todo: 'true', checked: [], undo: false });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'page');
  await page.click('#toolbar [data-arg="todo"]');
  assert.deepEqual(await quote(), ['para', null]);
});

test('the toolbar from the keyboard: one tab stop, arrows with wrapping, the style pop-up', async () => {
  const page = await env.app();
  await openXml(page, 'a.qib', '<content version="1"><para id="p">words here</para></content>');
  await page.evaluate(() => ruvo.editor.select({ a: { line: 0, off: 0 }, b: { line: 0, off: 5 } }));
  const stops = () => page.evaluate(() => [...document.querySelectorAll('#toolbar > button')].filter((b) => b.tabIndex === 0).map((b) => b.title));
  assert.deepEqual(await stops(), ['Paragraph style']);
  await page.keyboard.press('F6');
  await page.keyboard.press('F6');
  const focused = () => page.evaluate(() => document.activeElement.title);
  assert.equal(await focused(), 'Paragraph style');
  // Undo and Redo are disabled: the arrows pass over them.
  for (const [key, want] of [['ArrowLeft', 'Find and replace (Ctrl+F)'], ['ArrowRight', 'Paragraph style'], ['ArrowRight', 'Bold (Ctrl+B)'], ['End', 'Find and replace (Ctrl+F)'], ['Home', 'Paragraph style'], ['ArrowRight', 'Bold (Ctrl+B)']]) {
    await page.keyboard.press(key);
    assert.equal(await focused(), want, key);
  }
  assert.deepEqual(await stops(), ['Bold (Ctrl+B)'], 'the one moved to takes the tab stop');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('[data-cmd="b"]', 'aria-pressed'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'page', 'the sheet gets the focus back');

  await page.keyboard.press('F6');
  await page.keyboard.press('F6');
  assert.equal(await focused(), 'Bold (Ctrl+B)');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#t-style', 'aria-expanded'), 'true');
  const item = () => page.evaluate(() => document.activeElement.textContent);
  assert.equal(await item(), 'Body', 'the checked style has the focus');
  // Its tooltip would stand over the first item while the pop-up is open.
  assert.equal(await page.getAttribute('#t-style', 'title'), null);
  await page.keyboard.press('ArrowUp');
  assert.equal(await item(), 'Heading 3');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#style-pop'), true);
  assert.equal(await focused(), 'Paragraph style');
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await item(), 'Heading 2');
  await page.keyboard.press('Enter');
  assert.equal(await page.isHidden('#style-pop'), true);
  assert.equal(await page.evaluate(() => ruvo.editor.page.lines[0].type + ruvo.P.lineText(ruvo.editor.page.lines[0])), 'headingwords here');
  assert.equal(await page.textContent('#t-style-lbl'), 'Heading 2');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'page');
});

test('light or dark and the text size: shown, stored, and kept over a reload', async () => {
  const page = await env.app();
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForFunction(() => globalThis.ruvo?.ready === true);
  const look = () => page.evaluate(() => ({
    theme: document.documentElement.dataset.theme,
    themeLabel: document.getElementById('theme-btn').getAttribute('aria-label'),
    sheet: getComputedStyle(document.getElementById('page')).fontSize,
    size: document.getElementById('size-btn').title,
    rail: getComputedStyle(document.body).backgroundColor,
  }));
  assert.deepEqual(await look(), { theme: 'dark', themeLabel: 'Switch to light', sheet: '15px', size: 'Text size: medium', rail: 'rgb(26, 26, 25)' },
    'the system prefers dark');
  await page.click('#theme-btn');
  const sizes = [];
  for (let k = 0; k < 4; k++) {
    await page.click('#size-btn');
    sizes.push([(await look()).size, (await look()).sheet]);
  }
  assert.deepEqual(sizes, [['Text size: large', '17px'], ['Text size: largest', '19.5px'], ['Text size: small', '14px'], ['Text size: medium', '15px']]);
  await page.click('#size-btn');
  await page.reload();
  await page.waitForFunction(() => globalThis.ruvo?.ready === true);
  assert.deepEqual(await look(), { theme: 'light', themeLabel: 'Switch to dark', sheet: '17px', size: 'Text size: large', rail: 'rgb(243, 244, 246)' });
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('ruvo.theme'), localStorage.getItem('ruvo.size')]), ['light', 'large']);
  await page.evaluate(() => localStorage.setItem('ruvo.size', 'huge'));
  await page.reload();
  await page.waitForFunction(() => globalThis.ruvo?.ready === true);
  assert.equal((await look()).size, 'Text size: small', 'a name not known starts at small');
  await page.evaluate(() => localStorage.clear());
});

test('every colour of both themes', async () => {
  const page = await env.app();
  const TABLE = {
    '--rail': ['#F3F4F6', '#1A1A19'], '--head': ['#FFFFFF', '#232322'], '--sheet': ['#FFFFFF', '#232322'],
    '--text': ['#2B2C2F', '#DAD8D4'], '--quiet': ['#6A6C71', '#9B9893'], '--border': ['#E3E5E8', '#333331'],
    '--hover': ['#E7E8EB', '#2B2B2A'], '--accent': ['#005FA8', '#5AA9E6'], '--sel': ['#E8F1FC', '#1E3347'],
    '--seltext': ['#0B4F8C', '#B5D8F7'], '--fill': ['#F1F2F4', '#2D2D2B'], '--hl': ['#FFF1A8', '#5A4E16'],
    '--danger': ['#C42B1C', '#C42B1C'],
  };
  for (const [k, theme] of ['light', 'dark'].entries()) {
    const got = await page.evaluate(([t, names]) => {
      document.documentElement.dataset.theme = t;
      const s = getComputedStyle(document.documentElement);
      return Object.fromEntries(names.map((n) => [n, s.getPropertyValue(n).trim().toUpperCase()]));
    }, [theme, Object.keys(TABLE)]);
    assert.deepEqual(got, Object.fromEntries(Object.entries(TABLE).map(([n, v]) => [n, v[k]])), theme);
  }
  await page.evaluate(() => localStorage.clear());
});

test('on the desktop: the window buttons and Exit, Ctrl+N and Ctrl+W as they are, recent entries by path', async () => {
  const page = await env.app();
  await asDesktop(page, [{ name: 'Plan.qib', path: '/home/me/Plan.qib' }]);
  assert.equal(await page.evaluate(() => ruvo.host.kind), 'desktop');
  assert.equal(await page.isVisible('#winbtns'), true);
  // Close turns the danger colour under the pointer, its cross white on it.
  await page.hover('#win-close');
  assert.deepEqual(await page.evaluate(() => { const s = getComputedStyle(document.getElementById('win-close')); return [s.backgroundColor, s.color]; }),
    ['rgb(196, 43, 28)', 'rgb(255, 255, 255)']);
  const label = (id) => page.evaluate((i) => [document.getElementById(i).getAttribute('aria-label'), document.getElementById(i).title], id);
  assert.deepEqual(await label('win-max'), ['Maximise', 'Maximise']);
  await page.evaluate(() => ruvoShell.maximised(true));
  assert.deepEqual(await label('win-max'), ['Restore', 'Restore']);
  for (const id of ['win-min', 'win-max', 'win-close']) await page.click('#' + id);
  await page.click('#menu-btn');
  await page.click('#menu [data-act="exit"]');
  assert.deepEqual(await page.evaluate(() => ruvoShell.calls), ['minimise', 'toggleMaximise', 'close', 'close']);

  await page.click('#menu-btn');
  const keys = await page.evaluate(() => ['new', 'close', 'exit'].map((a) => document.querySelector(`#menu [data-act="${a}"] .keys`).textContent));
  assert.deepEqual(keys, ['Ctrl+N', 'Ctrl+W', 'Alt+F4']);
  const entry = page.locator('#recent [role="menuitem"]');
  assert.deepEqual([await entry.textContent(), await entry.getAttribute('title')], ['Plan.qib', '/home/me/Plan.qib']);
  await entry.click();
  assert.equal((await question(page)).title, 'Plan.qib could not be opened');
  await answer(page, 'OK');
  await page.keyboard.press('Control+n');
  await page.waitForFunction(() => ruvo.tabs.length === 1);
  await page.keyboard.press('Control+w');
  await page.waitForFunction(() => ruvo.tabs.length === 0);
  assert.equal(await noQuestion(page), true);
});
