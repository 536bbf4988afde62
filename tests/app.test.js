// The window's tabs and file flow in real Chromium, with real file handles from the origin
// private file system standing in for the person's files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, question, answer, answered, tabsOf, typeAtEnd, frontText } from './pages/app-harness.js';

const env = useBrowser();
let page;

/** Opens files through the (fake) picker, as the Open… button does. */
async function pick(p, ...names) {
  await p.evaluate((n) => { __fakes.picks = n; ruvo.openDialog(); }, names);
}

async function openByPicker(p, ...names) {
  await p.evaluate(async (n) => { __fakes.picks = n; await ruvo.openDialog(); }, names);
}

test('a file already open comes to the front with its changes, and is never opened twice', async () => {
  page = await env.app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('a.qib', 'Alpha');
    await __fakes.writeSheet('b.qib', 'Beta');
  });
  await openByPicker(page, 'a.qib', 'b.qib', 'a.qib');
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['a.qib', 'b.qib']);
  await page.evaluate(() => ruvo.select(0));
  await typeAtEnd(page, ' one');
  await page.evaluate(() => ruvo.select(1));
  await openByPicker(page, 'a.qib');
  const tabs = await tabsOf(page);
  assert.deepEqual(tabs.map((t) => [t.name, t.dirty, t.front]), [['a.qib', true, true], ['b.qib', false, false]]);
  assert.equal(await frontText(page), 'Alpha one');
  // Two requests at once still open the file once: the second waits for the first.
  await page.evaluate(async () => {
    await __fakes.writeSheet('c.qib', 'Gamma');
    const h = await __fakes.handle('c.qib');
    const file = async () => ({ name: 'c.qib', ref: { handle: h }, bytes: await __fakes.read('c.qib') });
    await Promise.all([ruvo.openFiles([await file()]), ruvo.openFiles([await file()])]);
  });
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['a.qib', 'b.qib', 'c.qib']);
});

test('an untouched Untitled gives way; numbers are never reused; a changed one stays', async () => {
  page = await env.app();
  await page.evaluate(() => ruvo.newFile());
  await page.evaluate(() => ruvo.newFile());
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['Untitled 2']);
  await page.evaluate(() => ruvo.closeTab());
  assert.equal(await page.isVisible('#welcome'), true);
  await page.evaluate(() => ruvo.newFile());
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.isNew]), [['Untitled 3', true]]);
  assert.equal(await page.textContent('#path'), 'Not saved yet');
  assert.equal(await page.isHidden('#saved'), true, 'a new sheet shows no saved state');
  await page.evaluate(() => __fakes.writeSheet('a.qib', 'Alpha'));
  await openByPicker(page, 'a.qib');
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['a.qib'], 'the blank Untitled 3 gave way');

  await page.evaluate(() => ruvo.closeTab());
  await page.evaluate(() => ruvo.newFile());
  await typeAtEnd(page, 'x');
  await openByPicker(page, 'a.qib');
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['Untitled 4', 'a.qib'], 'a changed Untitled stays');
});

test('three files with the second unreadable: the others open, then one message names it', async () => {
  page = await env.app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('one.qib', 'One');
    await __fakes.writeSheet('three.qib', 'Three');
    await __fakes.write('junk.qib', new TextEncoder().encode('not a zip at all'));
  });
  await pick(page, 'one.qib', '!two.qib', 'three.qib');
  const q = await question(page);
  assert.equal(q.title, 'Quib Ruvo could not open two.qib');
  assert.equal(q.texts.length, 1);
  assert.ok(q.texts[0].length > 0, 'the browser’s reason is given');
  assert.deepEqual(q.buttons, ['OK']);
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['one.qib', 'three.qib'], 'they opened before the message');
  await answer(page, 'OK');

  // Bytes that are no sheet are said so, and nothing else is touched.
  await pick(page, 'junk.qib');
  const bad = await question(page);
  assert.equal(bad.title, 'Quib Ruvo cannot open junk.qib');
  assert.equal(bad.texts.at(-1), 'The file has not been changed.');
  await answer(page, 'OK');
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['one.qib', 'three.qib']);
});

test('closing tabs: which comes to the front, the welcome panel, Escape on a dirty tab', async () => {
  page = await env.app();
  await page.evaluate(async () => {
    for (const n of ['a', 'b', 'c', 'd']) await __fakes.writeSheet(n + '.qib', n.toUpperCase());
  });
  await openByPicker(page, 'a.qib', 'b.qib', 'c.qib', 'd.qib');
  const front = async () => (await tabsOf(page)).find((t) => t.front)?.name;
  await page.evaluate(() => ruvo.select(1));
  await page.evaluate(() => ruvo.closeTab(1));
  assert.equal(await front(), 'c.qib', 'the following tab comes forward');
  await page.evaluate(() => ruvo.closeTab(2));
  assert.equal(await front(), 'c.qib', 'closing a tab after the front leaves the sheet');
  assert.equal(await frontText(page), 'C');
  await page.evaluate(() => ruvo.closeTab(1));
  assert.equal(await front(), 'a.qib', 'closing the last tab brings the one before it');

  await typeAtEnd(page, '!');
  page.evaluate(() => { ruvo.closeTab(); });
  const q = await question(page);
  assert.deepEqual(q, {
    title: 'Save the changes to a.qib?',
    texts: ['Your changes are lost if you close without saving.'],
    buttons: ['Save', 'Don’t save', 'Cancel'],
  });
  await answered(page, () => page.keyboard.press('Escape'));
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.dirty]), [['a.qib', true]]);

  page.evaluate(() => { ruvo.closeTab(); });
  await answer(page, 'Don’t save');
  await page.waitForFunction(() => ruvo.tabs.length === 0);
  assert.equal(await page.isVisible('#welcome'), true);
  assert.equal(await page.isHidden('#page'), true);
  assert.deepEqual(await page.evaluate(() => [ruvo.editor.page, ruvo.editor.els.size, ruvo.editor.undo.length]), [null, 0, 0],
    'the Editor holds nothing of the closed sheet');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'open', 'the focus is not lost');
  assert.equal(await page.title(), 'Quib Ruvo');
  assert.equal(await page.textContent('#words'), '');
});

test('names: a dirty Notes.qib and an Old.nalu as the title, the tab list and the status show them', async () => {
  page = await env.app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('Notes.qib', 'Some words here');
    await __fakes.writeSheet('Old.nalu', 'Old');
  });
  await openByPicker(page, 'Old.nalu', 'Notes.qib');
  await typeAtEnd(page, '!');
  assert.equal(await page.title(), '• Notes — Quib Ruvo');
  const shown = await page.evaluate(() => [...document.querySelectorAll('#tabs .tab')].map((t) => ({
    name: t.querySelector('.name').textContent,
    ext: t.querySelector('.ext')?.textContent ?? null,
    dot: !!t.querySelector('.dot'),
    title: t.title,
    selected: t.getAttribute('aria-selected'),
    described: t.getAttribute('aria-describedby') ? document.getElementById(t.getAttribute('aria-describedby')).textContent : null,
  })));
  assert.deepEqual(shown, [
    { name: 'Old.nalu', ext: '.nalu', dot: false, title: 'Old.nalu, in a folder you chose', selected: 'false', described: null },
    { name: 'Notes', ext: null, dot: true, title: 'Notes.qib, in a folder you chose', selected: 'true', described: 'Notes.qib, in a folder you chose, unsaved changes' },
  ]);
  assert.equal(await page.textContent('#filename'), 'Notes');
  assert.equal(await page.textContent('#path'), 'Notes.qib, in a folder you chose');
  assert.equal(await page.textContent('#words'), '3 words');
  assert.equal(await page.textContent('#saved'), 'Unsaved changes');
  assert.equal(await page.getAttribute('#page', 'aria-label'), 'Sheet: Notes.qib');
  await page.evaluate(() => ruvo.select(0));
  assert.equal(await page.title(), 'Old.nalu — Quib Ruvo');
  assert.equal(await page.textContent('#words'), '1 word');
  assert.equal(await page.textContent('#saved'), 'Saved');
});

test('the tab list keys move among tabs, wrap, and Delete closes', async () => {
  page = await env.app();
  await page.evaluate(async () => {
    for (const n of ['a', 'b', 'c']) await __fakes.writeSheet(n + '.qib', n);
  });
  await openByPicker(page, 'a.qib', 'b.qib', 'c.qib');
  const focusedTab = () => page.evaluate(() => document.activeElement.closest('.tab')?.textContent);
  await page.focus('#tabs .tabrow.on .tab');
  const steps = [['ArrowDown', 'a'], ['ArrowUp', 'c'], ['ArrowUp', 'b'], ['Home', 'a'], ['End', 'c']];
  for (const [key, name] of steps) {
    await page.keyboard.press(key);
    assert.equal(await focusedTab(), name, key);
    assert.equal((await tabsOf(page)).find((t) => t.front).name, name + '.qib');
  }
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#tabs .tab')].map((t) => t.tabIndex)), [-1, -1, 0]);
  await page.keyboard.press('Delete');
  assert.deepEqual((await tabsOf(page)).map((t) => t.name), ['a.qib', 'b.qib']);
  assert.equal(await focusedTab(), 'b', 'the keyboard stays in the list');
  // The close button closes its own tab without bringing it forward first.
  await page.click('#tabs .tabrow:first-child .x', { force: true });
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.front]), [['b.qib', true]]);
});

test('F6 and Shift+F6 move the keyboard between the sheet, which keeps Tab, and the tab list', async () => {
  page = await env.app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('a.qib', 'First line', 'Second line');
    await __fakes.writeSheet('b.qib', 'Other');
  });
  await openByPicker(page, 'a.qib', 'b.qib');
  await page.evaluate(() => { ruvo.select(0); ruvo.editor.select({ a: { line: 1, off: 3 } }); ruvo.select(1); });
  const focused = () => page.evaluate(() => {
    const a = document.activeElement;
    return a.closest('.tab')?.textContent ?? a.id;
  });
  await page.keyboard.press('Shift+F6');
  assert.equal(await focused(), 'b', 'the tab in front');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'a');
  await page.keyboard.press('F6');
  assert.equal(await focused(), 'page');
  assert.deepEqual(await page.evaluate(() => ruvo.editor.selection()?.a), { line: 1, off: 3 }, 'the caret is where it was');
  await page.keyboard.press('F6');
  assert.equal(await focused(), 'menu-btn', 'onwards, round to the title bar');
  await page.keyboard.press('Shift+F6');
  assert.equal(await focused(), 'page');
});

test('a warning button’s words stay readable in the dark theme', async () => {
  page = await env.app();
  await page.emulateMedia({ colorScheme: 'dark' });
  page.evaluate(() => { ruvo.ask({ title: 'Q', buttons: [{ label: 'Don’t save', value: 'discard', kind: 'warn' }] }); });
  await question(page);
  const ratio = await page.evaluate(() => {
    const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
    const lum = (c) => {
      const [r, g, b] = rgb(c).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const words = getComputedStyle(document.querySelector('#ask-row .warn')).color;
    const under = getComputedStyle(document.querySelector('#ask-row .warn')).backgroundColor;
    const [hi, lo] = [lum(words), lum(under)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  });
  assert.ok(ratio >= 4.5, `contrast ${ratio.toFixed(2)}:1`);
});

test('a package’s pictures: found by any of their names, never SVG, released when the tab closes', async () => {
  page = await env.app();
  const found = await page.evaluate(async () => {
    const { readZip, writeZip } = await import('/src/qib.js');
    const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
    const svg = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>');
    const base = await __fakes.sheet('Pictures');
    const bytes = await writeZip([...readZip(base),
      { name: 'media/dot.png', data: png }, { name: 'media/evil.svg', data: svg }]);
    const t = await ruvo.addTab({ name: 'pics.qib', ref: null, bytes });
    const { mediaUrl } = ruvo.editor.opts;
    const urls = ['media/dot.png', '/media/dot.png', 'dot.png', 'media/evil.svg', 'evil.svg', 'none.png'].map(mediaUrl);
    const shows = (url) => { const img = new Image(); img.src = url; return img.decode().then(() => img.naturalWidth, () => 0); };
    const width = await shows(urls[0]);
    ruvo.closeTab(ruvo.tabs.indexOf(t));
    return { urls, width, afterClose: await shows(urls[0]) };
  });
  assert.match(found.urls[0], /^blob:/);
  assert.equal(found.urls[1], found.urls[0]);
  assert.equal(found.urls[2], found.urls[0]);
  assert.deepEqual(found.urls.slice(3), [null, null, null]);
  assert.equal(found.width, 1, 'the picture shows');
  assert.equal(found.afterClose, 0, 'its address was released');
});

test('a dropped file without a handle opens as an upload; Save then asks where to save', async () => {
  page = await env.app();
  await page.evaluate(async () => {
    const bytes = await __fakes.sheet('Dropped words');
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'dropped.qib'));
    document.getElementById('sheet').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => ruvo.tabs.length === 1);
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.hasRef]), [['dropped.qib', false]]);
  assert.equal(await frontText(page), 'Dropped words');
  await page.evaluate(() => { __fakes.saveName = 'kept.qib'; });
  assert.equal(await page.evaluate(() => ruvo.save()), true);
  assert.deepEqual(await page.evaluate(() => __fakes.suggested), ['dropped.qib']);
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.hasRef, t.dirty]), [['kept.qib', true, false]]);
  assert.equal(await page.evaluate(() => __fakes.readText('kept.qib')), 'Dropped words');
});

test('a dialog puts the caret back where it was, but only on the sheet it was taken on', async () => {
  page = await env.app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('a.qib', 'First line', 'Second line');
    await __fakes.writeSheet('b.qib', 'Other');
  });
  await openByPicker(page, 'a.qib');
  await page.evaluate(() => ruvo.editor.select({ a: { line: 1, off: 3 } }));
  page.evaluate(() => { ruvo.tell('Hello', 'Text'); });
  const q = await question(page);
  assert.deepEqual(q, { title: 'Hello', texts: ['Text'], buttons: ['OK'] });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'OK', 'the default button has the focus');
  await answered(page, () => page.keyboard.press('Enter'));
  assert.deepEqual(await page.evaluate(() => ruvo.editor.selection()), { a: { line: 1, off: 3 }, b: { line: 1, off: 3 } });

  // A hand-over brings another sheet forward while the dialog is open: it keeps its own caret.
  page.evaluate(() => { ruvo.tell('Hello'); });
  await question(page);
  await page.evaluate(async () => {
    const h = await __fakes.handle('b.qib');
    ruvo.select(-1);
    await ruvo.openFiles([{ name: 'b.qib', ref: { handle: h }, bytes: await __fakes.read('b.qib') }]);
  }).catch(() => {});
  await answered(page, () => answer(page, 'OK'));
  assert.equal(await frontText(page), 'Other');
  assert.deepEqual(await page.evaluate(() => ruvo.editor.selection()?.a), { line: 0, off: 0 });
});

test('the question dialog: fields, Enter for the default, answers', async () => {
  page = await env.app();
  const asked = page.evaluate(() => ruvo.ask({
    title: 'Add a link', text: ['One', ''],
    input: { type: 'url', placeholder: 'https://', label: 'Address' },
    buttons: [{ label: 'Remove', value: 'remove', kind: 'warn' }, { label: 'OK', value: 'ok', kind: 'primary' }, { label: 'Cancel', value: 'cancel' }],
  }));
  const q = await question(page);
  assert.deepEqual(q.texts, ['One', '']);
  const field = await page.evaluate(() => {
    const f = document.activeElement;
    return { tag: f.tagName, type: f.type, label: f.getAttribute('aria-label'), placeholder: f.placeholder };
  });
  assert.deepEqual(field, { tag: 'INPUT', type: 'url', label: 'Address', placeholder: 'https://' });
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#ask-row button')].map((b) => b.className)),
    ['btn warn', 'btn primary', 'btn']);
  await page.keyboard.type('  example.org  ');
  await page.keyboard.press('Enter');
  assert.deepEqual(await asked, ['ok', 'example.org']);

  const cancelled = page.evaluate(() => ruvo.ask({ title: 'Q', input: {}, buttons: [{ label: 'Cancel', value: 'cancel' }] }));
  await question(page);
  await page.keyboard.press('Escape');
  assert.equal(await cancelled, undefined);
  const removed = page.evaluate(() => ruvo.ask({ title: 'Q', input: {}, buttons: [{ label: 'Remove', value: 'remove' }] }));
  await answer(page, 'Remove');
  assert.equal(await removed, 'remove');
});
