// What a screen reader is given by the desktop window: the real build/quib-ruvo under a session
// bus of the test's own, read over AT-SPI as a screen reader reads it (roles, names,
// descriptions, states, the sheet's lines by the Text interface's own line boundaries, events).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { readZip, writeZip } from '../src/qib.js';
import { KEYS } from './support/webdriver.js';
import { missing } from './support/desktop.js';
import { missingReader, nodes, startReader, windowOnBus } from './support/atspi.js';

const why = missing() ?? missingReader();
if (why) console.warn('[screen reader tests skipped]', why);

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Waits until `reader` has heard the window's status notice show with `words`: what Orca speaks
 * wherever the focus is (it needs the reader to listen for showing changes).
 */
const noticeHeard = (reader, words) => until(async () => (await reader.events())
  .some((e) => e.type === 'object:state-changed:showing' && e.role === 'notification' && e.detail1 === 1 && e.name === words),
`the notice to say ${words}`);

async function until(check, what, timeout = 20000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > end) throw new Error('gave up waiting for ' + what);
    await sleep(100);
  }
}

const SHEET = '<heading level="2">Title here</heading>'
  + '<para>Words before <a href="https://example.com/x">a link</a> and after it.</para>'
  + '<para>Second line of more digging. What to order.</para>'
  + '<list kind="number"><item>One<list kind="number"><item>Sub<list kind="number"><item>Deep</item></list></item></list></item><item>Two</item></list>'
  + '<list kind="todo"><item done="true">Ticked task</item><item>Open task</item></list>'
  + '<quote>Said once.</quote><table><row><cell>a1</cell><cell>b1</cell></row></table><code>let x = 1;</code>'
  + '<image src="media/p.png" alt="Sketch of the beds"/><para>Last words.</para>';

/** A picture of one pixel. */
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

/** A sheet whose page is `content`, with the picture beside it. */
async function sheetWithPicture(ws, name, content) {
  const path = await ws.sheetOf(name, content);
  writeFileSync(path, await writeZip([...readZip(readFileSync(path)), { name: 'media/p.png', data: new Uint8Array(PNG), store: true }]));
  return path;
}

describe('the desktop window, read by a screen reader', { skip: why ?? false }, () => {
  let win;
  let s;
  let reader;
  before(async () => {
    win = await windowOnBus(async (ws) => [await sheetWithPicture(ws, 'walk.qib', SHEET)]);
    s = win.s;
    reader = await startReader(win.ws.env);
  });
  after(async () => {
    reader?.stop();
    await win?.stop();
  });

  const noticeSaid = (words) => noticeHeard(reader, words);

  /** The sheet's entry, once its text holds `words`. */
  const sheet = (words) => until(async () => {
    const entry = nodes(await reader.tree()).find((n) => n.attrs?.id === 'page');
    return entry?.text?.includes(words) && entry;
  }, 'the sheet to hold ' + words);

  test('every line is read whole, a link in it or not, and ends with what it is', async () => {
    const entry = await sheet('Last words.');
    // Each line as the reader walks them: from one line's end to the next, never a fragment.
    const lines = entry.lines.map((l) => l.text.replace(/\n$/, ''));
    assert.deepEqual([...new Set(lines)], ['Title here, Heading 2', 'Words before a link and after it.',
      'Second line of more digging. What to order.', 'One, Numbered list item 1, level 1',
      'Sub, Numbered list item a, level 2', 'Deep, Numbered list item i, level 3', 'Two, Numbered list item 2, level 1',
      'Ticked task, To-do, done', 'Open task, To-do', 'Said once., Quote',
      // A block kept as it is is lines of its own: its heading, then its cells or its code.
      'TABLE, KEPT AS IT IS', 'a1\t', 'b1', 'CODE, KEPT AS IT IS', 'let x = 1;', 'PICTURE, KEPT AS IT IS, Sketch of the beds',
      'Last words.']);
    for (const l of entry.lines) {
      assert.equal(entry.text.slice(l.start, l.end), l.text, 'offsets and words agree');
      assert.equal(l.spoken, l.text.replace(/\n$/, ''), 'Orca says the whole line');
    }

    const inside = nodes(entry);
    const link = inside.find((n) => n.role === 'link');
    assert.deepEqual([link?.name, link?.description], ['a link', 'https://example.com/x (Ctrl+click to open)']);
    const heading = inside.find((n) => n.role === 'heading');
    assert.deepEqual([heading?.name, heading?.attrs?.level], ['Title here, Heading 2', '2']);
    const boxes = inside.filter((n) => n.role === 'check box');
    assert.deepEqual(boxes.map((b) => [b.name, b.states.includes('checked')]),
      [['Done: Ticked task', true], ['Done: Open task', false]]);
  });

  test('the words said for the reader are no part of the page: keys at a line’s end type after its own words', async () => {
    await s.click('#page');
    const cases = [
      // [the line, the key that takes the caret to its end, the line's words after "X" is typed]
      [0, null, 'Title hereX'],
      [3, KEYS.end, 'OneX'],
      [7, KEYS.end, 'Ticked taskX'],
    ];
    for (const [k, key, words] of cases) {
      await s.run('const [k, off] = arguments; ruvo.editor.select({ a: { line: k, off } }); return 1', k, key ? 0 : 10);
      if (key) await s.keys(key);
      await s.keys('X');
      await s.until('const [k, w] = arguments; return ruvo.editor.page.lines[k].runs.map((r) => r.text).join("") === w',
        { what: `line ${k} to read ${words}` }, k, words);
    }
    const entry = await sheet('Ticked taskX');
    assert.ok(entry.lines.some((l) => l.text === 'OneX, Numbered list item 1, level 1\n'), JSON.stringify(entry.lines));
    await s.chord(KEYS.control, 'z');
    await s.chord(KEYS.control, 'z');
    await s.chord(KEYS.control, 'z');
    await sheet('Ticked task, To-do, done');
    assert.equal(await s.run('return ruvo.editor.page.lines[0].runs.map((r) => r.text).join("")'), 'Title here');
  });

  test('moving down, the caret stops on each line of a block kept as it is, where keys change nothing', async () => {
    await s.click('#page');
    await s.run(`const k = ruvo.editor.page.lines.findIndex((l) => l.runs?.map((r) => r.text).join('') === 'Said once.');
      ruvo.editor.select({ a: { line: k, off: 2 } }); return k`);
    const page = () => s.run(`return JSON.stringify(ruvo.editor.page.lines.map((l) => l.runs?.map((r) => r.text).join('') ?? l.src.name))
      + [...document.querySelectorAll('#page .locked')].map((b) => b.textContent).join('|')`);
    const before = await page();
    const { lines } = await sheet('Last words.');
    await reader.listen('object:text-caret-moved');
    await reader.events();
    const said = [];
    // Down as many times as the text has lines, at most: the caret may not get stuck anywhere.
    while (said.at(-1) !== 'Last words.' && said.length < lines.length) {
      await s.keys('\uE015');
      // What a reader follows: the caret's move, told as it is made.
      const caret = await until(async () => (await reader.events())
        .find((e) => e.type === 'object:text-caret-moved' && e.role === 'entry')?.detail1, 'the caret’s move to be told');
      said.push((lines.find((l) => caret >= l.start && caret < l.end) ?? lines.at(-1)).text);
      // A key that would change a text line changes nothing on a kept block.
      if (said.length === 1) for (const key of ['x', KEYS.backspace, KEYS.enter]) await s.keys(key);
    }
    assert.deepEqual(said, ['TABLE, KEPT AS IT IS\n', 'a1\t', 'b1\n', 'CODE, KEPT AS IT IS\n', 'let x = 1;\n',
      'PICTURE, KEPT AS IT IS, Sketch of the beds\n', 'Last words.']);
    assert.equal(await page(), before);
  });

  test('a link painted for the reader is still followed on Ctrl+click', async () => {
    const opened = await s.run(`const link = [...document.querySelectorAll('#page a')].find((a) => a.textContent === 'a link');
      let got = null;
      const was = ruvo.host.openLink;
      ruvo.host.openLink = (href) => { got = href; };
      try {
        link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
      } finally { ruvo.host.openLink = was; }
      return [got, link.title];`);
    assert.deepEqual(opened, ['https://example.com/x', 'https://example.com/x (Ctrl+click to open)']);
  });

  test('ticking with Ctrl+Alt+Enter is heard as the box’s own change', async () => {
    await sheet('Open task');
    await reader.listen('object:state-changed:checked');
    await reader.events();
    await s.click('#page');
    await s.run(`const k = ruvo.editor.page.lines.findIndex((l) => l.runs.map((r) => r.text).join('') === 'Open task');
      ruvo.editor.select({ a: { line: k, off: 2 } }); return k`);
    await s.chord(KEYS.control, KEYS.alt, KEYS.enter);
    const heard = await until(async () => {
      const got = (await reader.events()).filter((e) => e.role === 'check box' && e.detail1 === 1);
      return got.length && got;
    }, 'the box to say it is ticked');
    assert.equal(heard[0].name, 'Done: Open task');
    const entry = await sheet('Open task, To-do, done');
    assert.ok(entry.lines.some((l) => l.text === 'Open task, To-do, done\n'), 'the line says it is done when next read');
  });

  test('a tick is said as it is made, though the box never has the focus', async () => {
    await reader.listen('object:state-changed:showing');
    await s.click('#page');
    await s.run(`const k = ruvo.editor.page.lines.findIndex((l) => l.runs.map((r) => r.text).join('') === 'Ticked task');
      ruvo.editor.select({ a: { line: k, off: 1 } }); return k`);
    await reader.events();
    for (const words of ['To-do, not done', 'To-do, done']) {
      await s.chord(KEYS.control, KEYS.alt, KEYS.enter);
      await noticeSaid(words);
    }
  });
});

describe('the desktop window’s controls, heard by a screen reader', { skip: why ?? false }, () => {
  let win;
  let s;
  let reader;
  before(async () => {
    win = await windowOnBus(async (ws) => [await ws.sheet('one.qib', 'First sheet'), await ws.sheet('two.qib', 'Second sheet')]);
    s = win.s;
    reader = await startReader(win.ws.env);
    await until(async () => nodes(await reader.tree()).some((n) => n.attrs?.id === 'page'), 'the sheet on the bus');
  });
  after(async () => {
    reader?.stop();
    await win?.stop();
  });

  const focusHeard = async (name) => until(async () => {
    const events = await reader.events();
    return events.some((e) => e.detail1 === 1 && e.name === name);
  }, `the focus on ${name} to be heard`);

  test('each arrow key along the toolbar is heard as the focus on the next button', async () => {
    const bar = nodes(await reader.tree()).find((n) => n.role === 'tool bar');
    const on = bar.kids.filter((k) => k.states.includes('enabled') && k.states.includes('focusable')).map((k) => k.name);
    assert.ok(on.length >= 4, on.join());
    await reader.listen('object:state-changed:focused');
    await s.run(`document.getElementById('t-style').focus(); return 1`);
    await focusHeard(on[0]);
    for (let k = 1; k <= 8; k++) {
      await s.keys('\uE014');
      await focusHeard(on[k % on.length]);
    }
  });

  test('only the tab in front says it is selected while the sheet has the focus', async () => {
    await s.click('#page');
    const tabs = await until(async () => {
      const all = nodes(await reader.tree()).filter((n) => n.role === 'page tab');
      return all.length === 2 && nodes(await reader.tree()).find((n) => n.attrs?.id === 'page')?.states.includes('focused') && all;
    }, 'two tabs and the focus in the sheet');
    assert.deepEqual(tabs.map((t) => [t.name, t.states.includes('selected')]), [['one', false], ['two', true]]);
  });

  test('the menu button is a button that opens, and the word count can be reached', async () => {
    const all = nodes(await reader.tree());
    const menu = all.find((n) => n.attrs?.id === 'menu-btn');
    assert.deepEqual([menu.role, menu.name, menu.states.includes('expandable')], ['push button', 'Quib Ruvo', true]);
    const words = all.find((n) => n.attrs?.id === 'words');
    assert.deepEqual([words?.text, words?.description], ['2 words', 'Word count']);
  });

  test('the question dialog is heard with its title and question as its default button takes the focus', async () => {
    await s.click('#page');
    await s.keys('x');
    await s.chord(KEYS.control, 'w');
    const button = await until(async () => nodes(await reader.tree())
      .find((n) => n.role === 'push button' && n.states.includes('focused') && n.path.some((p) => p.role === 'dialog')),
    'the dialog’s default button to have the focus');
    const within = button.path.slice(button.path.findIndex((p) => p.role === 'dialog'));
    assert.deepEqual([within[0].name, within[0].description, button.name],
      ['Save the changes to two.qib?', 'Your changes are lost if you close without saving.', 'Save']);
    // A reader tells of the ancestors a focus enters up to the first form it meets: none may
    // stand between the button and its dialog.
    assert.deepEqual(within.map((p) => p.role).filter((r) => r === 'form'), []);
    await s.run(`[...document.querySelectorAll('#ask-row button')].find((b) => b.textContent === 'Cancel').click(); return 1`);
  });

  test('a status or a name that changes away from the focus is said by the window’s notice', async () => {
    await reader.listen('object:state-changed:showing');
    await s.click('#page');
    // From a saved sheet, whatever the tests before left.
    await s.chord(KEYS.control, 's');
    await s.until(`return document.getElementById('saved').textContent === 'Saved'`, { what: 'the sheet to be saved' });
    await reader.events();
    await s.keys('x');
    await noticeHeard(reader, 'Unsaved changes');
    await s.chord(KEYS.control, 's');
    await noticeHeard(reader, 'Saved');
    await s.chord(KEYS.control, 'f');
    await s.until(`return document.activeElement?.id === 'find-q'`, { what: 'the find field to have the focus' });
    await s.keys('zzz');
    await noticeHeard(reader, 'No matches');
    await s.keys(KEYS.backspace + KEYS.backspace + KEYS.backspace + 'Sec');
    await noticeHeard(reader, '1 of 1');
    await s.keys(KEYS.escape);
    await s.until(`return document.activeElement?.id === 'page'`, { what: 'the sheet to have the focus again' });
    // The sheet keeps the focus as its tab closes, and takes the other tab's name.
    await s.chord(KEYS.control, 'w');
    await noticeHeard(reader, 'Sheet: one.qib');
    // A style chosen from the pop-up: the focus goes back to the sheet, the button shows it.
    await s.run(`document.getElementById('t-style').focus(); return 1`);
    await s.keys(KEYS.enter);
    await s.until(`return document.activeElement?.dataset.style === 'para'`, { what: 'the pop-up to open on Body' });
    await s.keys('\uE015' + KEYS.enter);
    await noticeHeard(reader, 'Heading 1');
  });
});
