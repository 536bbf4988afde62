// Saving and recovery copies in real Chromium: the changed-on-disk question, slow and refused
// writes, the offer after a crash, and the close question.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, question, answer, answered, noQuestion, tabsOf, typeAtEnd, frontText, recoveryTexts, recoveryHolds, clearStorage,
} from './pages/app-harness.js';

const env = useBrowser();
const { pages } = env;
const app = (opts) => env.app(opts);

async function openNamed(page, ...names) {
  await page.evaluate(async (n) => { __fakes.picks = n; await ruvo.openDialog(); }, names);
}

/** Another program writes the file. */
const changeOnDisk = (page, name, ...texts) => page.evaluate(({ name, texts }) => __fakes.writeSheet(name, ...texts), { name, texts });
const fileText = (page, name) => page.evaluate((n) => __fakes.readText(n), name);

/** Holds the host's writes until the test calls `__release()`. */
const holdWrites = (page) => page.evaluate(() => {
  const real = ruvo.host.write;
  globalThis.__release = null;
  ruvo.host.write = async (ref, bytes) => {
    await new Promise((go) => { globalThis.__release = go; });
    return real(ref, bytes);
  };
});

test('undo back to the saved words leaves the tab dirty, and Save writes it', async () => {
  const page = await app();
  await page.evaluate(() => __fakes.writeSheet('a.qib', 'Saved words'));
  await openNamed(page, 'a.qib');
  await typeAtEnd(page, 'X');
  await page.keyboard.press('Control+z');
  assert.equal(await frontText(page), 'Saved words');
  assert.equal((await tabsOf(page))[0].dirty, true);
  assert.equal(await page.evaluate(() => ruvo.save()), true);
  assert.equal((await tabsOf(page))[0].dirty, false);
  assert.equal(await page.textContent('#saved'), 'Saved');
  assert.equal(await fileText(page, 'a.qib'), 'Saved words');
});

test('a file changed on disk: Cancel writes nothing, Replace writes, Save a copy goes on as the copy', async () => {
  const page = await app();
  await page.evaluate(() => __fakes.writeSheet('Plan.qib', 'Mine'));
  await openNamed(page, 'Plan.qib');
  await typeAtEnd(page, ' edited');
  await changeOnDisk(page, 'Plan.qib', 'Theirs');

  let saving = page.evaluate(() => ruvo.save());
  assert.deepEqual(await question(page), {
    title: 'Plan.qib has changed since you opened it',
    texts: [
      'Something else saved this file after Quib Ruvo opened it: another app, another computer through OneDrive, or Nalu.',
      'Save a copy keeps both. Replace writes your version over the file and throws away the other changes.',
    ],
    buttons: ['Save a copy', 'Replace', 'Cancel'],
  });
  await answer(page, 'Cancel');
  assert.equal(await saving, false);
  assert.equal(await fileText(page, 'Plan.qib'), 'Theirs');
  assert.equal((await tabsOf(page))[0].dirty, true);

  await page.evaluate(() => { __fakes.saveName = 'Plan (mine).qib'; });
  saving = page.evaluate(() => ruvo.save());
  await answer(page, 'Save a copy');
  assert.equal(await saving, true);
  assert.deepEqual(await page.evaluate(() => __fakes.suggested), ['Plan (copy).qib']);
  assert.equal(await fileText(page, 'Plan (mine).qib'), 'Mine edited');
  assert.equal(await fileText(page, 'Plan.qib'), 'Theirs', 'the other file keeps the other changes');
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.dirty]), [['Plan (mine).qib', false]]);

  // Replace: the tab's file changes again; the person writes over it.
  await changeOnDisk(page, 'Plan (mine).qib', 'Changed again');
  await typeAtEnd(page, '!');
  saving = page.evaluate(() => ruvo.save());
  await answer(page, 'Replace');
  assert.equal(await saving, true);
  assert.equal(await fileText(page, 'Plan (mine).qib'), 'Mine edited!');
  // The tab now holds the hash of what it wrote: the next save asks nothing.
  await typeAtEnd(page, '?');
  assert.equal(await page.evaluate(() => ruvo.save()), true);
  assert.equal(await fileText(page, 'Plan (mine).qib'), 'Mine edited!?');
});

test('a refused write: Try again compares the disk again and asks again when it still differs', async () => {
  const page = await app();
  await page.evaluate(() => __fakes.writeSheet('a.qib', 'Start'));
  await openNamed(page, 'a.qib');
  await typeAtEnd(page, ' more');
  await page.evaluate(() => {
    const real = ruvo.host.write;
    globalThis.__refuse = 1;
    ruvo.host.write = async (ref, bytes) => (__refuse-- > 0 ? { status: 'refused', message: 'The disk is full.' } : real(ref, bytes));
  });
  const saving = page.evaluate(() => ruvo.save());
  const q = await question(page);
  assert.equal(q.title, 'Quib Ruvo could not save a.qib');
  assert.deepEqual(q.texts.slice(1), ['Your changes are kept, and the file is as it was.', 'Windows said: The disk is full.']);
  assert.deepEqual(q.buttons, ['Try again', 'Save a copy', 'Cancel']);
  await changeOnDisk(page, 'a.qib', 'Elsewhere');
  await answer(page, 'Try again');
  assert.equal((await question(page)).title, 'a.qib has changed since you opened it');
  await answer(page, 'Replace');
  assert.equal(await saving, true);
  assert.equal(await fileText(page, 'a.qib'), 'Start more');
});

test('typing during a slow write stays unsaved and keeps its recovery copy', async () => {
  const page = await app();
  await page.evaluate(() => __fakes.writeSheet('slow.qib', 'Before'));
  await openNamed(page, 'slow.qib');
  await typeAtEnd(page, ' one');
  await holdWrites(page);
  const saving = page.evaluate(() => ruvo.save());
  await page.waitForFunction(() => globalThis.__release);
  await typeAtEnd(page, ' two');
  await page.evaluate(() => __release());
  assert.equal(await saving, true);
  assert.equal(await fileText(page, 'slow.qib'), 'Before one');
  assert.equal((await tabsOf(page))[0].dirty, true);
  assert.equal(await page.textContent('#saved'), 'Unsaved changes');
  await recoveryHolds(page, 'Before one two');
});

/**
 * Lets the host's writes reach the file, then holds their answers until the test calls
 * `__release()`: a write on disk that the window has not yet recorded. `__writes` counts them;
 * `__refuse` writes are answered as refused.
 */
const holdAnswers = (page, refuse = 0) => page.evaluate((n) => {
  const real = ruvo.host.write;
  Object.assign(globalThis, { __release: null, __writes: 0, __refuse: n });
  ruvo.host.write = async (ref, bytes) => {
    __writes += 1;
    const done = __refuse-- > 0 ? { status: 'refused', message: '' } : await real(ref, bytes);
    await new Promise((go) => { globalThis.__release = go; });
    globalThis.__release = null;
    return done;
  };
}, refuse);

/**
 * Starts `how` in the page; its answer lands in the global `name`. Read through `settled`, so a
 * save that never settles fails the test where it waits instead of holding it for ever.
 */
const start = (page, name, how) => page.evaluate(`void (${how})().then((r) => { globalThis.${name} = r; })`);
async function settled(page, name) {
  await page.waitForFunction((n) => n in globalThis, name);
  return page.evaluate((n) => globalThis[n], name);
}

/** On a.qib ("Start") with " one" typed, starts a save (into `__first`) whose write waits in `holdAnswers`. */
async function heldSave(page, refuse = 0) {
  await page.evaluate(() => __fakes.writeSheet('a.qib', 'Start'));
  await openNamed(page, 'a.qib');
  await typeAtEnd(page, ' one');
  await holdAnswers(page, refuse);
  await start(page, '__first', () => ruvo.save());
  await page.waitForFunction(() => globalThis.__release);
}

/** Answers the open question and waits until the window has heard the answer (see `answered`). */
const answerHeard = (page, label) => answered(page, () => answer(page, label));

/** Waits until the second save has answered or a question is open; the question's title, else none. */
async function secondOrQuestion(page) {
  await page.waitForFunction(() => document.getElementById('ask').open || '__second' in globalThis);
  return page.evaluate(() => (document.getElementById('ask').open ? document.getElementById('ask-title').textContent : null));
}

test('a save asked while the tab is still being written waits for it, and writes only what came after', async () => {
  // typed: words typed while the first save writes; asks: the close question answered first.
  const ways = [
    { way: 'Save twice', typed: true, how: () => ruvo.save() },
    { way: 'Save then Save all', typed: false, how: () => ruvo.saveAll() },
    { way: 'the tab’s close question', typed: false, asks: 'Save', how: () => ruvo.closeTab() },
    {
      way: 'the window’s close question', typed: true, asks: 'Save',
      how: async () => (await import('/src/app-close.js')).closeQuestion(ruvo.win).close(),
    },
  ];
  for (const { way, typed, asks, how } of ways) {
    const page = await app();
    await heldSave(page);
    if (typed) await typeAtEnd(page, ' two');
    await start(page, '__second', how);
    if (asks) await answerHeard(page, asks);
    await page.evaluate(() => __release());
    assert.equal(await settled(page, '__first'), true, way);
    if (typed) {
      await page.waitForFunction(() => globalThis.__release || document.getElementById('ask').open);
      if (await page.evaluate(() => !!globalThis.__release)) await page.evaluate(() => __release());
    }
    assert.equal(await secondOrQuestion(page), null, way + ': nothing asked');
    assert.equal(await page.evaluate(() => __second), true, way);
    assert.equal(await page.evaluate(() => __writes), typed ? 2 : 1, way);
    assert.equal(await fileText(page, 'a.qib'), typed ? 'Start one two' : 'Start one', way);
    assert.ok((await tabsOf(page)).every((t) => !t.dirty), way);
    await page.close({ runBeforeUnload: false });
    pages.length = 0;
    await clearStorage(env.b);
  }
});

test('a save waiting behind one that was refused runs as a fresh save', async () => {
  const page = await app();
  await heldSave(page, 1);
  await start(page, '__second', () => ruvo.save());
  await page.evaluate(() => __release());
  assert.equal((await question(page)).title, 'Quib Ruvo could not save a.qib');
  await answerHeard(page, 'Cancel');
  assert.equal(await settled(page, '__first'), false);
  await page.waitForFunction(() => globalThis.__release || document.getElementById('ask').open);
  assert.equal(await noQuestion(page), true, 'the disk is as the tab read it: nothing to ask');
  await page.evaluate(() => __release());
  assert.equal(await secondOrQuestion(page), null);
  assert.equal(await page.evaluate(() => __second), true);
  assert.equal(await fileText(page, 'a.qib'), 'Start one');
  assert.equal((await tabsOf(page))[0].dirty, false);
});

test('words typed while the close question’s Save writes keep the tab, and the question comes again', async () => {
  const ways = {
    tab: () => ruvo.closeTab(),
    window: async () => (await import('/src/app-close.js')).closeQuestion(ruvo.win).close(),
  };
  for (const way of Object.keys(ways)) {
    const page = await app();
    await page.evaluate(() => __fakes.writeSheet('a.qib', 'Start'));
    await openNamed(page, 'a.qib');
    await typeAtEnd(page, ' one');
    await holdWrites(page);
    const closing = page.evaluate(`(${ways[way]})()`);
    await answer(page, 'Save');
    await page.waitForFunction(() => globalThis.__release);
    await typeAtEnd(page, ' two');
    await page.evaluate(() => __release());
    assert.equal((await question(page)).title, 'Save the changes to a.qib?', way);
    await answer(page, 'Cancel');
    assert.equal(await closing, false, way);
    assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.dirty]), [['a.qib', true]], way);
    assert.equal(await frontText(page), 'Start one two', way);
    assert.equal(await fileText(page, 'a.qib'), 'Start one', way);
    await recoveryHolds(page, 'Start one two');
    await page.close({ runBeforeUnload: false });
    pages.length = 0;
    await clearStorage(env.b);
  }
});

test('a new sheet saves under the picked name, which becomes its title', async () => {
  const page = await app();
  await page.evaluate(() => ruvo.newFile());
  await typeAtEnd(page, 'Fresh words');
  await page.evaluate(() => { __fakes.saveName = 'Picked name.qib'; });
  assert.equal(await page.evaluate(() => ruvo.save()), true);
  assert.deepEqual(await page.evaluate(() => __fakes.suggested), ['Untitled 1.qib']);
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.isNew, t.dirty, t.hasRef]), [['Picked name.qib', false, false, true]]);
  const meta = await page.evaluate(async () => {
    const { readZip } = await import('/src/qib.js');
    const entry = readZip(await __fakes.read('Picked name.qib')).find((e) => e.name === 'meta.xml');
    return new TextDecoder().decode(await entry.data());
  });
  assert.match(meta, /<title>Picked name<\/title>/);
  assert.equal(await fileText(page, 'Picked name.qib'), 'Fresh words');
  // It now saves in place, and keeps what was written before.
  await typeAtEnd(page, ' and more');
  assert.equal(await page.evaluate(() => ruvo.save()), true);
  assert.equal(await fileText(page, 'Picked name.qib'), 'Fresh words and more');
  assert.equal(await page.textContent('#path'), 'Picked name.qib, in a folder you chose');
});

test('a crash with two dirty tabs: both are offered, Later keeps them, Restore opens them as they should', async () => {
  let page = await app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('same.qib', 'Same');
    await __fakes.writeSheet('moved.qib', 'Moved');
  });
  await openNamed(page, 'same.qib', 'moved.qib');
  await page.evaluate(() => ruvo.select(0));
  await typeAtEnd(page, ' typed');
  await page.evaluate(() => ruvo.select(1));
  await typeAtEnd(page, ' typed');
  await recoveryHolds(page, 'Same typed');
  await recoveryHolds(page, 'Moved typed');
  await page.close({ runBeforeUnload: false });
  pages.length = 0;

  // The next start asks once for each; Later on both.
  page = await app({ ready: false });
  for (let i = 0; i < 2; i++) {
    const q = await question(page);
    assert.match(q.title, /^Unsaved changes to (same|moved)\.qib$/);
    assert.match(q.texts[0], /^Quib Ruvo closed on .+ before these changes were saved\.$/);
    assert.equal(q.texts[1], 'The file is as it was, so they open as its changes. Nothing is saved until you save.');
    assert.deepEqual(q.buttons, ['Restore', 'Discard', 'Later']);
    await answer(page, 'Later');
  }
  await page.waitForFunction(() => ruvo.ready);
  assert.equal((await recoveryTexts(page)).length, 2);
  await changeOnDisk(page, 'moved.qib', 'Changed by another app');
  await page.close({ runBeforeUnload: false });
  pages.length = 0;

  // The start after that asks again: Restore both.
  page = await app({ ready: false });
  const asked = {};
  for (let i = 0; i < 2; i++) {
    const q = await question(page);
    asked[q.title] = q.texts[1];
    await answer(page, 'Restore');
  }
  await page.waitForFunction(() => ruvo.ready);
  // The restored words are stored under the tabs' own keys before the old records go.
  assert.deepEqual((await recoveryTexts(page)).map((r) => r.text).sort(), ['Moved typed', 'Same typed']);
  assert.deepEqual(asked, {
    'Unsaved changes to same.qib': 'The file is as it was, so they open as its changes. Nothing is saved until you save.',
    'Unsaved changes to moved.qib': 'The file has changed since, so they open as a separate copy.',
  });
  const tabs = await tabsOf(page);
  assert.deepEqual(tabs.map((t) => [t.name, t.dirty, t.hasRef]).sort(), [['moved (recovered).qib', true, false], ['same.qib', true, true]]);
  // The old records gave way to the tabs' own copies, made under their own keys.
  await recoveryHolds(page, 'Same typed');
  await recoveryHolds(page, 'Moved typed');
  const keys = await page.evaluate(() => ruvo.tabs.map((t) => t.key).sort());
  assert.deepEqual((await recoveryTexts(page)).map((r) => r.key).sort(), keys);

  // The unchanged file's copy saves over it with no question.
  await page.evaluate(() => ruvo.select(ruvo.tabs.findIndex((t) => t.name === 'same.qib')));
  assert.equal(await page.evaluate(() => ruvo.save()), true);
  assert.equal(await fileText(page, 'same.qib'), 'Same typed');
  // The changed file's copy asks where to save.
  await page.evaluate(() => { __fakes.saveName = 'moved again.qib'; ruvo.select(ruvo.tabs.findIndex((t) => t.name !== 'same.qib')); });
  assert.equal(await page.evaluate(() => ruvo.save()), true);
  assert.deepEqual(await page.evaluate(() => __fakes.suggested), ['moved (recovered).qib']);
  assert.equal(await fileText(page, 'moved.qib'), 'Changed by another app');
  assert.deepEqual(await recoveryTexts(page), [], 'saved clean, no copy is left');
});

test('closing the window: one dirty tab, several, and Don’t save leaving no copy behind', async () => {
  const page = await app();
  await page.evaluate(async () => {
    for (const n of ['a', 'b', 'c']) await __fakes.writeSheet(n + '.qib', n);
  });
  await openNamed(page, 'a.qib', 'b.qib', 'c.qib');
  const close = () => page.evaluate(async () => (await import('/src/app-close.js')).closeQuestion(ruvo.win).close());
  assert.equal(await close(), true, 'nothing dirty: it closes');

  await typeAtEnd(page, '1');
  let closing = close();
  let q = await question(page);
  assert.deepEqual(q, { title: 'Save the changes to c.qib?', texts: ['Changes you do not save are lost.'], buttons: ['Save', 'Don’t save', 'Cancel'] });
  await answer(page, 'Cancel');
  assert.equal(await closing, false);

  for (const i of [0, 1]) {
    await page.evaluate((k) => ruvo.select(k), i);
    await typeAtEnd(page, '1');
  }
  await recoveryHolds(page, 'a1');
  closing = close();
  q = await question(page);
  assert.equal(q.title, '3 files have unsaved changes');
  assert.deepEqual(q.buttons, ['Save all', 'Don’t save', 'Cancel']);
  await answer(page, 'Don’t save');
  assert.equal(await closing, true);
  await new Promise((r) => setTimeout(r, 1700));
  assert.deepEqual(await recoveryTexts(page), [], 'no copy is left to be offered');
});

test('the browser warns before leaving a page with unsaved changes', async () => {
  const page = await app();
  await page.evaluate(() => __fakes.writeSheet('a.qib', 'a'));
  await openNamed(page, 'a.qib');
  await typeAtEnd(page, 'b');
  const warned = new Promise((ok) => page.once('dialog', async (d) => { ok(d.type()); await d.dismiss(); }));
  await page.close({ runBeforeUnload: true });
  assert.equal(await warned, 'beforeunload');
  assert.equal(page.isClosed(), false, 'the page stays when the warning is dismissed');
});

test('no failing host operation during a save loses typed words', async () => {
  const page = await app();
  await page.evaluate(() => __fakes.writeSheet('safe.qib', 'Base'));
  await openNamed(page, 'safe.qib');
  const ops = ['diskBytes', 'write', 'recoveryPut', 'recoveryDrop', 'recentAdd', 'pickTarget'];
  for (const [n, op] of ops.entries()) {
    const words = 'Base' + ' w'.repeat(n + 1);
    await typeAtEnd(page, ' w');
    await recoveryHolds(page, words);
    await page.evaluate((name) => {
      globalThis.__real = ruvo.host[name];
      ruvo.host[name] = async () => { throw new Error('Failed on purpose: ' + name); };
    }, op);
    // Whatever is asked, the person takes the last button (Cancel, or OK after a message);
    // a save that asks nothing must really have written.
    const saving = page.evaluate((how) => ruvo[how](), op === 'pickTarget' ? 'saveAs' : 'save');
    const result = await Promise.race([saving, question(page).then(() => 'asked')]);
    let saved = result === true;
    if (result === 'asked') {
      await page.locator('#ask-row button').last().click();
      saved = await saving;
    }
    await page.evaluate((name) => { ruvo.host[name] = __real; }, op);
    if (saved) {
      assert.equal(await fileText(page, 'safe.qib'), words, op);
    } else {
      assert.equal((await tabsOf(page))[0].dirty, true, op);
      assert.ok((await recoveryTexts(page)).some((r) => r.text === words), op + ': the recovery copy stays');
    }
    assert.equal(await frontText(page), words, op);
  }
});

test('without file handles, a failing download says so and keeps the words and their copy', async () => {
  const page = await app({ basic: true });
  await page.evaluate(() => ruvo.newFile());
  await typeAtEnd(page, 'Kept words');
  await recoveryHolds(page, 'Kept words');
  await page.evaluate(() => { ruvo.host.download = () => { throw new Error('No room for downloads.'); }; });
  const saving = page.evaluate(() => ruvo.save());
  assert.deepEqual(await question(page), {
    title: 'Quib Ruvo could not save Untitled 1.qib', texts: ['Your changes are kept.', 'No room for downloads.'], buttons: ['OK'],
  });
  await answer(page, 'OK');
  assert.equal(await saving, false);
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.dirty]), [['Untitled 1', true]]);
  assert.equal(await page.textContent('#saved'), 'Unsaved changes');
  assert.deepEqual((await recoveryTexts(page)).map((r) => r.text), ['Kept words']);
});

test('a restored Untitled keeps its number: the next New takes the one after it', async () => {
  let page = await app();
  await page.evaluate(() => ruvo.newFile());
  await typeAtEnd(page, 'Draft');
  await recoveryHolds(page, 'Draft');
  await page.close({ runBeforeUnload: false });
  pages.length = 0;
  page = await app({ ready: false });
  await answer(page, 'Restore');
  await page.waitForFunction(() => ruvo.ready);
  await page.evaluate(() => ruvo.newFile());
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.isNew]), [['Untitled 1', true], ['Untitled 2', true]]);
});

test('the file keys: Ctrl+S saves, Ctrl+Alt+N makes a new sheet, Ctrl+N is left to the browser', async () => {
  const page = await app();
  await page.evaluate(() => __fakes.writeSheet('k.qib', 'Keys'));
  await openNamed(page, 'k.qib');
  await typeAtEnd(page, '!');
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => ruvo.tabs[0].version === ruvo.tabs[0].savedVersion);
  assert.equal(await fileText(page, 'k.qib'), 'Keys!');
  const leftAlone = await page.evaluate(() => {
    const e = new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true, cancelable: true });
    return document.getElementById('page').dispatchEvent(e);
  });
  assert.equal(leftAlone, true, 'not cancelled');
  await page.keyboard.press('Control+Alt+n');
  await page.waitForFunction(() => ruvo.tabs.length === 2);
  assert.equal((await tabsOf(page))[1].name, 'Untitled 1');
});
