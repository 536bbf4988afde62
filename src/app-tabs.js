// Tabs of open sheets: opening bytes as a tab, the pictures of a package, bringing a tab to the
// front, closing a tab without a question, new sheets and the queue of opens. Each change is
// announced; the controls redraw themselves from it.
import { openQib, newQib } from './qib.js';
import { readPageInTurns, wordCountInTurns } from './page.js';
import { nextTask } from './tasks.js';
import { tell } from './app-dialog.js';
import { errorText } from './app-names.js';
import { announce, frontTab, isOpen, makeTab, sha256Hex } from './app-window.js';

/** @typedef {import('./app-window.js').Win} Win */
/** @typedef {import('./app-window.js').Tab} Tab */
/** @typedef {import('./app-window.js').FileRef} FileRef */
/** @typedef {import('./app-window.js').OpenedFile} OpenedFile */
/** @typedef {import('./app-window.js').RecoveryRecord} RecoveryRecord */

/** Pictures larger than this are never inflated; they show their alternative text. */
export const MEDIA_MAX = 64 * 1024 * 1024;

const MEDIA_TYPES = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml',
};

/**
 * The pictures of a package as object addresses, under their full names and without "media/".
 * An SVG picture is never shown: a picture is drawn from its pixels, never run.
 * @param {{ entries: import('./qib.js').ZipEntry[] }} doc
 * @returns {Promise<Map<string, string>>}
 */
export async function mediaOf(doc) {
  const media = new Map();
  for (const entry of doc.entries) {
    if (!entry.name.startsWith('media/') || entry.size > MEDIA_MAX) continue;
    const type = MEDIA_TYPES[entry.name.split('.').pop().toLowerCase()] ?? 'application/octet-stream';
    if (type === 'image/svg+xml') continue;
    let bytes;
    try {
      bytes = await entry.data();
    } catch {
      continue;
    }
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    media.set(entry.name, url);
    media.set(entry.name.slice('media/'.length), url);
  }
  return media;
}

/** @param {Map<string, string>} media */
function releaseMedia(media) {
  for (const url of new Set(media.values())) URL.revokeObjectURL(url);
  media.clear();
}

/**
 * Opens bytes as a new tab and brings it to the front; none when they do not open. A new sheet
 * (`isNew`) is marked so before anything is shown of it.
 * @param {Win} win
 * @param {{ name: string, ref?: FileRef | null, bytes: Uint8Array, recovered?: RecoveryRecord | null, isNew?: boolean }} file
 * @returns {Promise<Tab | null>}
 */
export async function addTab(win, { name, ref = null, bytes, recovered = null, isNew = false }) {
  const shown = opening(win, name);
  try {
    return await addOpenedTab(win, { name, ref, bytes, recovered, isNew }, shown);
  } finally {
    shown.done();
  }
}

/** An open taking longer than this shows how far it has got in the status bar. */
export const SLOW_OPEN_MS = 1000;

/**
 * How far an open has got, told once it has taken `win.slowOpenMs` (else SLOW_OPEN_MS): the
 * status bar then shows "Opening Long.qib… 40%". Opens at once share the line; the last to
 * report is shown, and the line goes when none is left.
 * @param {Win} win
 * @param {string} name
 */
function opening(win, name) {
  const started = performance.now();
  /** @type {{ name: string, share: number | null, shownSince?: number }} */
  const me = { name, share: null };
  win.openingNow.add(me);
  return {
    /** @param {number | null} share of the work done, or none for a step that cannot say */
    step(share) {
      me.share = share;
      if (!me.shownSince && performance.now() - started < (win.slowOpenMs ?? SLOW_OPEN_MS)) return;
      me.shownSince ??= performance.now();
      // Newest last, so the line follows the open that reported.
      win.openingNow.delete(me);
      win.openingNow.add(me);
      announce(win, { kind: 'opening', front: false });
    },
    done() {
      if (!win.openingNow.delete(me)) return;
      announce(win, { kind: 'opening', front: false });
    },
  };
}

/**
 * @param {Win} win
 * @param {{ name: string, ref: FileRef | null, bytes: Uint8Array, recovered: RecoveryRecord | null, isNew: boolean }} file
 * @param {ReturnType<typeof opening>} shown
 * @returns {Promise<Tab | null>}
 */
async function addOpenedTab(win, { name, ref, bytes, recovered, isNew }, shown) {
  let doc, page;
  try {
    // Each step of opening a long sheet is done in turns, the window answering in between; the
    // shares are those of the time each took in the desktop window at 115 MB and at 500 MiB.
    doc = await openQib(bytes, { progress: (share) => shown.step(share * 0.7) });
    performance.mark('ruvo-unpacked');
    shown.step(0.7);
    page = await readPageInTurns(doc, (share) => shown.step(0.7 + share * 0.1));
    shown.step(0.8);
  } catch (e) {
    shown.done();
    await tell(win, 'Quib Ruvo cannot open ' + name, [errorText(e), 'The file has not been changed.']);
    return null;
  }
  const t = makeTab({ name, ref, doc, page, hash: await sha256Hex(bytes), media: await mediaOf(doc) });
  t.isNew = isNew;
  if (recovered) {
    if (recovered.openedHash) t.hash = recovered.openedHash;
    t.version = 1;
    t.isNew = !!recovered.isNew;
  }
  // Counted once here, the words are counted again only line by line as they change.
  await wordCountInTurns(page, (share) => shown.step(0.8 + share * 0.2));
  shown.step(1);
  await nextTask();
  // A blank Untitled nobody typed in gives way to the first file opened.
  const front = frontTab(win);
  if (!recovered && win.tabs.length === 1 && front && front.isNew && front.version === 0) closeNow(win, win.active);
  win.tabs.push(t);
  performance.mark('ruvo-tab-made');
  toFront(win, win.tabs.length - 1, () => ({ kind: 'added', tab: t, front: true }));
  performance.mark('ruvo-tab-shown');
  return t;
}

/**
 * A caret at the start of the first text line (line 0 when there is none).
 * @param {import('./page-lines.js').Page} page
 */
function startOf(page) {
  const i = page.lines.findIndex((l) => l.type !== 'locked');
  const at = { line: Math.max(i, 0), off: 0 };
  return { a: at, b: { ...at } };
}

/**
 * Brings tab `i` to the front; with no such tab, shows the welcome panel.
 * @param {Win} win
 * @param {number} i
 */
export function select(win, i) {
  toFront(win, i, (t) => ({ kind: 'front', tab: t, front: true }));
}

/**
 * Shows tab `i` in front (the welcome panel with none), then announces the change `why` makes of
 * the tab now in front.
 * @param {Win} win
 * @param {number} i
 * @param {(t: Tab | null) => import('./app-window.js').Change} why
 */
function toFront(win, i, why) {
  const { editor } = win;
  const was = frontTab(win);
  // The selection stays with its sheet; the screen's own, else the last one it had while the
  // focus is elsewhere (the tab list, a dialog).
  const panel = document.getElementById('sheet');
  if (was && editor.page === was.page) {
    was.sel = editor.selection() ?? editor._last ?? was.sel;
    // Each sheet keeps its own place: it comes back to the front scrolled as it was left.
    was.place = editor.viewPlace();
  }
  const t = win.tabs[i] ?? null;
  win.active = t ? i : -1;
  const root = document.getElementById('page');
  if (t) {
    document.getElementById('welcome').hidden = true;
    root.hidden = false;
    const sel = t.sel ?? startOf(t.page);
    editor.setPage(t.page, sel);
    editor.focus();
    // Focusing puts the caret at the sheet's start. The view is the tab's own, not the caret's:
    // a sheet new to the front shows its start, the room above its first line included.
    editor.select(sel, { scroll: false });
    panel.scrollTop = 0;
    if (t.place) editor.showPlace(t.place);
    announce(win, why(t));
  } else {
    // The Editor lets go of the closed sheet's elements and history too.
    editor.setPage(null);
    root.hidden = true;
    root.setAttribute('aria-label', 'Sheet');
    const welcome = document.getElementById('welcome');
    welcome.hidden = false;
    // The focus was on the sheet, in the tab list, whose last tab and close button are about to
    // go, or in the find bar, which closes with no sheet in front: it goes where the work starts
    // again, once they are gone. Chromium leaves the focus in a field hidden under it, and the
    // next key typed would go there.
    const at = document.activeElement;
    const gone = !at || at === document.body || root.contains(at)
      || document.getElementById('tabs').contains(at) || document.getElementById('find').contains(at);
    announce(win, why(null));
    if (gone) welcome.querySelector('[data-act="open"]')?.focus();
  }
}

/**
 * Closes tab `i` without a question; its recovery timer goes with the announcement.
 * @param {Win} win
 * @param {number} i
 */
export function closeNow(win, i) {
  const t = win.tabs[i];
  if (!t) return;
  const onScreen = win.editor.page === t.page;
  win.tabs.splice(i, 1);
  releaseMedia(t.media);
  if (win.active >= win.tabs.length) win.active = win.tabs.length - 1;
  else if (i < win.active) win.active -= 1;
  if (onScreen || win.active === i || win.tabs.length === 0) {
    toFront(win, win.active, () => ({ kind: 'closed', tab: t, front: true }));
  } else {
    announce(win, { kind: 'closed', tab: t, front: false });
  }
}

/**
 * Opens a new, empty sheet.
 * @param {Win} win
 */
export async function newFile(win) {
  const name = 'Untitled ' + win.untitled;
  win.untitled += 1;
  const bytes = await newQib({ title: name, blocks: [{ type: 'para' }] });
  return addTab(win, { name, ref: null, bytes, isNew: true });
}

/**
 * Adds an opened file to the recent list, then tells of the change; not waited for.
 * @param {Win} win
 * @param {Tab} t
 */
export function rememberRecent(win, t) {
  Promise.resolve(win.host.recentAdd(t.ref, t.name))
    .then(() => announce(win, { kind: 'recent', front: false }))
    .catch((e) => console.warn('[ruvo] the recent list was not updated:', e));
}

/**
 * @param {Win} win
 * @param {OpenedFile[]} files
 */
async function openNow(win, files) {
  const failed = (files ?? []).filter((f) => f.error != null);
  for (const f of files ?? []) {
    if (f.error != null) continue;
    let open = null;
    if (f.ref) {
      for (const t of [...win.tabs]) {
        if (t.ref && isOpen(win, t) && (await win.host.same(t.ref, f.ref))) { open = t; break; }
      }
    }
    if (open && isOpen(win, open)) {
      select(win, win.tabs.indexOf(open));
      continue;
    }
    const t = await addTab(win, { name: f.name, ref: f.ref ?? null, bytes: f.bytes });
    if (t && t.ref) rememberRecent(win, t);
  }
  if (failed.length) {
    await tell(win, 'Quib Ruvo could not open ' + failed.map((f) => f.name).join(', '), failed.map((f) => f.error).join(' '));
  }
}

/**
 * Opens a list of opened files once every open asked for earlier has finished, so that two
 * requests never both miss the other's tab and open the same file twice.
 * @param {Win} win
 * @param {OpenedFile[]} files
 * @returns {Promise<void>} settles when this call's own open has finished
 */
export function openFiles(win, files) {
  const mine = win.opening.then(() => openNow(win, files));
  win.opening = mine.catch((e) => console.warn('[ruvo] opening files:', e));
  return mine;
}

/**
 * Asks the host for files to open and opens them.
 * @param {Win} win
 */
export async function openDialog(win) {
  let files;
  try {
    files = await win.host.open(frontTab(win)?.ref);
  } catch (e) {
    await tell(win, 'Quib Ruvo could not open that', errorText(e));
    return;
  }
  if (files && files.length) await openFiles(win, files);
}

