// The browser host in real Chromium: with file handles from the origin private file system,
// and the "basic" host, whose file handles are removed before the page loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { useBrowser, question, answer, tabsOf, typeAtEnd, recoveryTexts, recoveryHolds } from './pages/app-harness.js';

const env = useBrowser();
const { pages } = env;
const app = (opts) => env.app(opts);

const recentNames = (page) => page.evaluate(async () => (await ruvo.host.recentList()).map((r) => r.name));

async function waitFor(fn, want, ms = 5000) {
  const until = Date.now() + ms;
  let got;
  while (Date.now() < until) {
    got = await fn();
    if (JSON.stringify(got) === JSON.stringify(want)) return got;
    await new Promise((r) => setTimeout(r, 100));
  }
  return got;
}

test('with file handles: the host’s flags, descriptions, same entries and writes', async () => {
  const page = await app();
  const seen = await page.evaluate(async () => {
    const h = ruvo.host;
    const a = await __fakes.writeSheet('a.qib', 'A');
    const a2 = await __fakes.handle('a.qib');
    const other = await __fakes.writeSheet('b.qib', 'B');
    const write = (ref) => h.write(ref, new TextEncoder().encode('new bytes'));
    const okWrite = await write({ handle: a });
    const written = new TextDecoder().decode(await __fakes.read('a.qib'));
    const proto = Object.getPrototypeOf(a);
    const { queryPermission, requestPermission } = proto;
    proto.queryPermission = async () => 'prompt';
    proto.requestPermission = async () => 'denied';
    const denied = await write({ handle: other });
    proto.queryPermission = queryPermission;
    proto.requestPermission = requestPermission;
    return {
      flags: [h.kind, h.windowButtons, h.checksDisk, h.savesInPlace, 'diskHash' in h, 'onFilesDropped' in h],
      describe: [h.describe({ handle: a }, 'a.qib'), h.describe(null, 'up.qib')],
      same: [await h.same({ handle: a }, { handle: a2 }), await h.same({ handle: a }, { handle: other }), await h.same(null, { handle: a })],
      noHandle: await write(null),
      okWrite, written, denied,
      untouched: await __fakes.readText('b.qib'),
      diskBytes: [(await h.diskBytes({ handle: a })).length, await h.diskBytes(null)],
      startup: await h.startupFiles(),
    };
  });
  assert.deepEqual(seen, {
    flags: ['fsa', false, true, true, false, false],
    describe: ['a.qib, in a folder you chose', 'up.qib'],
    same: [true, false, false],
    noHandle: { status: 'refused', message: 'This file was not opened in a way the browser lets Quib Ruvo save back to.' },
    okWrite: { status: 'ok' },
    written: 'new bytes',
    denied: { status: 'refused', message: 'The browser was not given leave to save this file.' },
    untouched: 'B',
    diskBytes: [9, null],
    startup: [],
  });
});

test('a cancelled picker opens nothing; a failing one says so', async () => {
  const page = await app();
  assert.deepEqual(await page.evaluate(() => ruvo.host.open()), []);
  assert.equal(await page.evaluate(() => ruvo.host.pickTarget('x.qib')), null);
  await page.evaluate(() => {
    globalThis.showOpenFilePicker = async () => { throw new DOMException('The picker broke.', 'SecurityError'); };
    ruvo.openDialog();
  });
  assert.deepEqual(await question(page), { title: 'Quib Ruvo could not open that', texts: ['The picker broke.'], buttons: ['OK'] });
  await answer(page, 'OK');
  assert.equal((await tabsOf(page)).length, 0);
});

test('the recent list keeps eight, newest first, and moves a file opened again to the top', async () => {
  const page = await app();
  const names = Array.from({ length: 9 }, (_, i) => `f${i + 1}.qib`);
  await page.evaluate(async (ns) => { for (const n of ns) await __fakes.writeSheet(n, n); }, names);
  for (const n of names) {
    await page.evaluate(async (x) => { __fakes.picks = [x]; await ruvo.openDialog(); }, n);
    // Each open adds to the list without being waited for; wait for it before the next one.
    await waitFor(() => recentNames(page).then((r) => r[0]), n);
  }
  const newestFirst = names.slice(1).reverse();
  assert.deepEqual(await recentNames(page), newestFirst, 'the oldest was pushed out');
  await page.evaluate(() => ruvo.closeNow(ruvo.tabs.findIndex((t) => t.name === 'f4.qib')));
  await page.evaluate(async () => { __fakes.picks = ['f4.qib']; await ruvo.openDialog(); });
  const moved = ['f4.qib', ...newestFirst.filter((n) => n !== 'f4.qib')];
  assert.deepEqual(await waitFor(() => recentNames(page), moved), moved, 'moved to the top, no second entry');

  // A recent file already open comes to the front rather than opening twice.
  const entry = await page.evaluate(async () => {
    const [first] = await ruvo.host.recentList();
    ruvo.select(0);
    await ruvo.openFiles([await ruvo.host.recentOpen(first)]);
    return ruvo.tabs.length;
  });
  assert.equal(entry, 9);
  assert.equal((await tabsOf(page)).find((t) => t.front).name, 'f4.qib');
});

test('a recent file without read permission gives none and stays; a gone one is dropped', async () => {
  const page = await app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('kept.qib', 'k');
    await __fakes.writeSheet('gone.qib', 'g');
    for (const n of ['kept.qib', 'gone.qib']) await ruvo.host.recentAdd({ handle: await __fakes.handle(n) }, n);
  });
  const result = await page.evaluate(async () => {
    const byName = async (n) => (await ruvo.host.recentList()).find((r) => r.name === n);
    const proto = Object.getPrototypeOf(await __fakes.handle('kept.qib'));
    const { queryPermission, requestPermission } = proto;
    proto.queryPermission = async () => 'prompt';
    proto.requestPermission = async () => 'denied';
    const refused = await ruvo.host.recentOpen(await byName('kept.qib'));
    proto.queryPermission = queryPermission;
    proto.requestPermission = requestPermission;
    const allowed = await ruvo.host.recentOpen(await byName('kept.qib'));
    await (await navigator.storage.getDirectory()).removeEntry('gone.qib');
    const gone = await ruvo.host.recentOpen(await byName('gone.qib'));
    return { refused, allowed: allowed && [allowed.name, allowed.bytes.length > 0], gone, left: (await ruvo.host.recentList()).map((r) => r.name) };
  });
  assert.deepEqual(result, { refused: null, allowed: ['kept.qib', true], gone: null, left: ['kept.qib'] });
});

test('recovery records keep their handle across a restart; an unreadable file counts as changed', async () => {
  let page = await app();
  await page.evaluate(async () => {
    await __fakes.writeSheet('h.qib', 'Handle');
    __fakes.picks = ['h.qib'];
    await ruvo.openDialog();
  });
  await typeAtEnd(page, ' kept');
  await recoveryHolds(page, 'Handle kept');
  await page.close({ runBeforeUnload: false });
  pages.length = 0;
  // The browser will not let the file be read without asking: it opens as a separate copy.
  page = await env.b.context.newPage();
  pages.push(page);
  await page.addInitScript({ path: new URL('./pages/app-fakes.js', import.meta.url).pathname });
  await page.addInitScript(() => {
    FileSystemFileHandle.prototype.getFile = async () => { throw new DOMException('Not allowed.', 'NotAllowedError'); };
  });
  await page.goto(env.b.url + 'src/index.html');
  const q = await question(page);
  assert.equal(q.texts[1], 'The file has changed since, so they open as a separate copy.');
  await answer(page, 'Restore');
  await page.waitForFunction(() => ruvo.ready);
  assert.deepEqual((await tabsOf(page)).map((t) => [t.name, t.hasRef, t.dirty]), [['h (recovered).qib', false, true]]);
});

test('without file handles: open by upload, Save downloads under the same name and the copy stays', async () => {
  const page = await app({ basic: true });
  assert.deepEqual(await page.evaluate(() => [ruvo.host.kind, ruvo.host.checksDisk, ruvo.host.savesInPlace]), ['basic', false, false]);
  const bytes = Buffer.from(await page.evaluate(async () => Array.from(await __fakes.sheet('Uploaded'))));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.evaluate(() => { ruvo.openDialog(); })]);
  await chooser.setFiles({ name: 'Up.qib', mimeType: 'application/octet-stream', buffer: bytes });
  await page.waitForFunction(() => ruvo.tabs.length === 1);
  assert.equal(await page.textContent('#path'), 'Up.qib (opened by upload; Save downloads a copy)');
  assert.deepEqual(await page.evaluate(() => ruvo.host.recentList()), []);
  await typeAtEnd(page, ' and typed');
  await recoveryHolds(page, 'Uploaded and typed');

  const [download, ok] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => ruvo.save())]);
  assert.equal(ok, true);
  assert.equal(download.suggestedFilename(), 'Up.qib');
  const got = await readFile(await download.path());
  assert.equal(await page.evaluate((a) => __fakes.textOf(new Uint8Array(a)), Array.from(got)), 'Uploaded and typed');
  assert.equal(await page.textContent('#saved'), 'Downloaded');
  assert.equal((await tabsOf(page))[0].dirty, false);
  assert.deepEqual((await recoveryTexts(page)).map((r) => r.text), ['Uploaded and typed'], 'a download may have been cancelled');
  await page.evaluate(() => ruvo.closeTab());
  await waitFor(() => recoveryTexts(page), []);
  assert.deepEqual(await recoveryTexts(page), [], 'dropped when the tab closes');

  // Save as on an Old.nalu downloads it under its own name.
  const nalu = Buffer.from(await page.evaluate(async () => Array.from(await __fakes.sheet('Old'))));
  const [again] = await Promise.all([page.waitForEvent('filechooser'), page.evaluate(() => { ruvo.openDialog(); })]);
  await again.setFiles({ name: 'Old.nalu', mimeType: 'application/octet-stream', buffer: nalu });
  await page.waitForFunction(() => ruvo.tabs.length === 1);
  const [asNalu] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => ruvo.saveAs())]);
  assert.equal(asNalu.suggestedFilename(), 'Old.nalu');
  // A new sheet gets ".qib".
  await page.evaluate(() => ruvo.newFile());
  const [asNew] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => ruvo.save())]);
  assert.equal(asNew.suggestedFilename(), 'Untitled 1.qib');
  assert.equal(await page.textContent('#saved'), 'Downloaded', 'a new sheet too says where its words went');
});
