// Node-side helpers for the window's browser tests: open the window with its fake pickers,
// read and answer the question dialog, and clear the origin's storage between tests.
import { before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { REPO, startBrowser } from '../support/browser.js';

const FAKES = join(REPO, 'tests', 'pages', 'app-fakes.js');

/**
 * Opens the window. `basic` removes file handles before the page loads (the "basic" host).
 * @param {{ context: any, url: string }} b
 */
export async function openApp(b, { basic = false, ready = true } = {}) {
  const page = await b.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await page.addInitScript({ path: FAKES });
  // Any content security policy refusal is a fault of the page.
  await page.addInitScript(() => {
    globalThis.__violations = [];
    addEventListener('securitypolicyviolation', (e) => __violations.push(e.violatedDirective + ' ' + e.blockedURI));
  });
  if (basic) {
    await page.addInitScript(() => {
      for (const k of ['showOpenFilePicker', 'showSaveFilePicker', 'showDirectoryPicker']) delete globalThis[k];
    });
  }
  await page.goto(b.url + 'src/index.html');
  if (ready) await whenReady(page);
  return page;
}

export const whenReady = (page) => page.waitForFunction(() => globalThis.ruvo?.ready === true);

/** A desktop host standing in for the shell's: the browser host with the window's own buttons. */
const FAKE_DESKTOP = `
import { webHost } from './host-web.js';
export function desktopHost(shell) {
  const host = webHost(async () => []);
  return Object.assign(host, {
    kind: 'desktop', windowButtons: true,
    minimise: () => shell.calls.push('minimise'),
    toggleMaximise: () => shell.calls.push('toggleMaximise'),
    close: () => shell.calls.push('close'),
    onMaximised(cb) { shell.maximised = cb; cb(false); },
    recentList: async () => shell.recent,
    recentOpen: async () => null,
  });
}`;

/**
 * Loads the window again with the desktop stand-in as its host. `ruvoShell.calls` lists the
 * window operations asked of it, `ruvoShell.maximised(bool)` reports the window's state.
 * @param {any} page @param {{ name: string, path: string }[]} recent the host's recent list
 */
export async function asDesktop(page, recent = []) {
  await page.route('**/src/host-desktop.js', (r) => r.fulfill({ contentType: 'text/javascript', body: FAKE_DESKTOP }));
  await page.addInitScript((list) => { globalThis.ruvoShell = { calls: [], recent: list }; }, recent);
  await page.reload();
  await whenReady(page);
}

/**
 * One browser for a test file (started with `options`, see `startBrowser`), its storage cleared after every test. `app(opts)` opens the
 * window (see `openApp`); every window still open is closed after the test, and any content
 * security policy refusal it met fails the test.
 */
export function useBrowser(options = {}) {
  const env = { b: null, pages: [] };
  before(async () => { env.b = await startBrowser(options); });
  after(async () => { await env.b.close(); });
  afterEach(async () => {
    const refused = [];
    for (const p of env.pages) refused.push(...await p.evaluate(() => globalThis.__violations ?? []).catch(() => []));
    while (env.pages.length) await env.pages.pop().close();
    await clearStorage(env.b);
    assert.deepEqual(refused, [], 'content security policy refusals');
  });
  env.app = async (opts) => {
    const page = await openApp(env.b, opts);
    env.pages.push(page);
    return page;
  };
  return env;
}

/** The open question: its title, its paragraphs and its buttons' labels. */
export async function question(page) {
  await page.waitForSelector('#ask[open]');
  return page.evaluate(() => ({
    title: document.getElementById('ask-title').textContent,
    texts: [...document.querySelectorAll('#ask-body p')].map((p) => p.textContent),
    buttons: [...document.querySelectorAll('#ask-row button')].map((b) => b.textContent),
  }));
}

/** Presses the question's button of that label. */
export async function answer(page, label) {
  await page.waitForSelector('#ask[open]');
  await page.locator('#ask-row').getByRole('button', { name: label, exact: true }).click();
}

/**
 * Does `act` (a press that answers the open question) and waits until the window has heard the
 * answer: the dialog's close event comes in a task of its own after the press, so a dialog no
 * longer open does not yet mean that what the answer starts has started.
 */
export async function answered(page, act) {
  await page.waitForSelector('#ask[open]');
  await page.evaluate(() => {
    globalThis.__heard = false;
    document.getElementById('ask').addEventListener('close', () => { globalThis.__heard = true; }, { once: true });
  });
  await act();
  await page.waitForFunction(() => globalThis.__heard);
}

/** Whether no question is open just now. */
export const noQuestion = (page) => page.evaluate(() => !document.getElementById('ask').open);

/** Empties the origin's database and private file system; no window page may be open. */
export async function clearStorage(b) {
  const page = await b.context.newPage();
  await page.goto(b.url + 'src/icon.svg');
  await page.evaluate(async () => {
    await new Promise((ok, fail) => {
      const req = indexedDB.deleteDatabase('quib-ruvo');
      req.onsuccess = ok;
      req.onerror = () => fail(req.error);
      req.onblocked = () => fail(new Error('the database is still open'));
    });
    const dir = await navigator.storage.getDirectory();
    for await (const name of dir.keys()) await dir.removeEntry(name, { recursive: true });
  });
  await page.close();
}

/** The tabs as the test sees them: name, dirty, and which is in front. */
export const tabsOf = (page) => page.evaluate(() => ruvo.tabs.map((t) => ({
  name: t.name, dirty: t.version !== t.savedVersion, front: t.page === ruvo.editor.page, isNew: t.isNew, hasRef: !!t.ref,
})));

/** Types at the end of the sheet in front. */
export async function typeAtEnd(page, text) {
  await page.evaluate(() => {
    const { editor } = ruvo;
    const last = editor.page.lines.length - 1;
    const off = ruvo.P.lineText(editor.page.lines[last]).length;
    editor.focus();
    editor.select({ a: { line: last, off } });
  });
  await page.keyboard.type(text);
}

/** The words of the sheet in front, one line per line. */
export const frontText = (page) => page.evaluate(() => ruvo.editor.page.lines.map(ruvo.P.lineText).join('\n'));

/** The recovery store as the host lists it: each record's name, key and words. */
export const recoveryTexts = (page) => page.evaluate(async () => Promise.all(
  (await ruvo.host.recoveryList()).map(async (r) => ({ name: r.name, key: r.key, text: await __fakes.textOf(r.bytes) })),
));

/** Waits until the recovery store holds a copy of the given words (a recovery copy is made 1.5 s after the last change). */
export async function recoveryHolds(page, text, ms = 10000) {
  const until = Date.now() + ms;
  for (;;) {
    const texts = (await recoveryTexts(page)).map((r) => r.text);
    if (texts.includes(text)) return;
    if (Date.now() > until) throw new Error(`no recovery copy holds "${text}"; it holds ${JSON.stringify(texts)}`);
    await new Promise((r) => setTimeout(r, 150));
  }
}
