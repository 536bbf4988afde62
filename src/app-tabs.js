// Tabs of open sheets: opening bytes as a tab, the pictures of a package, bringing a tab to the
// front, closing, new sheets, the queue of opens, the tab list and the redraw after every change.
import { openQib, newQib } from './qib.js';
import { readPage, wordCount } from './page.js';
import { nextTask } from './tasks.js';
import { ask, tell } from './app-dialog.js';
import { nameElement, shownName, errorText } from './app-names.js';
import { save, keepRecovery, sha256Hex, dropRecovery } from './app-save.js';
import { keyOf } from './keys.js';

/**
 * One open sheet.
 * @typedef {{ id: string, name: string, ref: any, doc: any, page: any, hash: string, version: number,
 *   savedVersion: number, isNew: boolean, sel: any, media: Map<string, string>, key: string,
 *   recoveryTimer: any, downloaded: boolean, saving: Promise<void> | null,
 *   place: { line: number, dy: number } | null }} Tab
 */

/** Pictures larger than this are never inflated; they show their alternative text. */
export const MEDIA_MAX = 64 * 1024 * 1024;

const MEDIA_TYPES = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml',
};

/** @param {any} t a tab */
export const isDirty = (t) => t.version !== t.savedVersion;

/** The tab in front, or none. */
export const frontTab = (win) => win.tabs[win.active] ?? null;

const isOpen = (win, t) => win.tabs.includes(t);

function newTabId() {
  const [a, b] = crypto.getRandomValues(new Uint32Array(2));
  return `k${a}${b}`;
}

/**
 * The pictures of a package as object addresses, under their full names and without "media/".
 * An SVG picture is never shown: a picture is drawn from its pixels, never run.
 * @param {{ entries: any[] }} doc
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

function releaseMedia(media) {
  for (const url of new Set(media.values())) URL.revokeObjectURL(url);
  media.clear();
}

/**
 * Opens bytes as a new tab and brings it to the front; none when they do not open.
 * @param {any} win
 * @param {{ name: string, ref?: any, bytes: Uint8Array, recovered?: any }} file
 */
export async function addTab(win, { name, ref = null, bytes, recovered = null }) {
  const shown = opening(win, name);
  try {
    return await addOpenedTab(win, { name, ref, bytes, recovered }, shown);
  } finally {
    shown.done();
  }
}

/** An open taking longer than this shows how far it has got in the status bar. */
export const SLOW_OPEN_MS = 1000;

/**
 * How far an open has got, in the status bar once it has taken `win.slowOpenMs` (else
 * SLOW_OPEN_MS): "Opening Long.qib… 40%". Opens at once share the line; the last to report
 * is shown, and the line goes when none is left.
 */
function opening(win, name) {
  const el = document.getElementById('opening');
  const started = performance.now();
  const me = { name, share: null };
  win.openingNow ??= new Set();
  win.openingNow.add(me);
  const draw = () => {
    if (!el) return;
    const left = [...win.openingNow];
    const last = left[left.length - 1];
    el.hidden = !last?.shownSince;
    if (last?.shownSince) {
      el.textContent = 'Opening ' + last.name + '…' + (last.share == null ? '' : ' ' + Math.floor(last.share * 100) + '%');
    }
  };
  return {
    /** @param {number | null} share of the work done, or none for a step that cannot say */
    step(share) {
      me.share = share;
      if (!me.shownSince && performance.now() - started < (win.slowOpenMs ?? SLOW_OPEN_MS)) return;
      me.shownSince ??= performance.now();
      // Newest last, so the line follows the open that reported.
      win.openingNow.delete(me);
      win.openingNow.add(me);
      draw();
    },
    done() {
      win.openingNow.delete(me);
      draw();
    },
  };
}

async function addOpenedTab(win, { name, ref, bytes, recovered }, shown) {
  let doc, page;
  try {
    doc = await openQib(bytes, { progress: (share) => shown.step(share * 0.9) });
    performance.mark('ruvo-unpacked');
    // Each step of opening a long sheet in a task of its own, the window answering in between.
    shown.step(0.9);
    await nextTask();
    page = readPage(doc);
    shown.step(0.95);
  } catch (e) {
    shown.done();
    await tell(win, 'Quib Ruvo cannot open ' + name, [errorText(e), 'The file has not been changed.']);
    return null;
  }
  const id = newTabId();
  const t = {
    id, name, ref: ref ?? null, doc, page, hash: await sha256Hex(bytes), version: 0, savedVersion: 0,
    isNew: false, sel: null, media: await mediaOf(doc), key: id, recoveryTimer: null, downloaded: false, saving: null, place: null,
  };
  if (recovered) {
    if (recovered.openedHash) t.hash = recovered.openedHash;
    t.version = 1;
    t.isNew = !!recovered.isNew;
  }
  // Counted once here, the words are counted again only line by line as they change.
  await nextTask();
  wordCount(page);
  shown.step(1);
  await nextTask();
  // A blank Untitled nobody typed in gives way to the first file opened.
  const front = frontTab(win);
  if (!recovered && win.tabs.length === 1 && front && front.isNew && front.version === 0) closeNow(win, win.active);
  win.tabs.push(t);
  performance.mark('ruvo-tab-made');
  select(win, win.tabs.length - 1);
  performance.mark('ruvo-tab-shown');
  if (recovered) keepRecovery(win, t);
  return t;
}

/** A caret at the start of the first text line (line 0 when there is none). */
function startOf(page) {
  const i = page.lines.findIndex((l) => l.type !== 'locked');
  const at = { line: Math.max(i, 0), off: 0 };
  return { a: at, b: { ...at } };
}

/**
 * Brings tab `i` to the front; with no such tab, shows the welcome panel.
 * @param {any} win
 * @param {number} i
 */
export function select(win, i) {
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
  } else {
    // The Editor lets go of the closed sheet's elements and history too.
    editor.setPage(null);
    root.hidden = true;
    root.setAttribute('aria-label', 'Sheet');
    const welcome = document.getElementById('welcome');
    welcome.hidden = false;
    win.hooks.closeFind();
    // The focus was on the sheet or in the tab list, whose last tab and close button are about
    // to go: it goes where the work starts again.
    const at = document.activeElement;
    const gone = !at || at === document.body || root.contains(at) || document.getElementById('tabs').contains(at);
    if (gone) welcome.querySelector('[data-act="open"]')?.focus();
  }
  win.hooks.findRecount();
  refresh(win);
}

/**
 * Closes tab `i` without a question.
 * @param {any} win
 * @param {number} i
 */
export function closeNow(win, i) {
  const t = win.tabs[i];
  if (!t) return;
  const onScreen = win.editor.page === t.page;
  win.tabs.splice(i, 1);
  releaseMedia(t.media);
  clearTimeout(t.recoveryTimer);
  t.recoveryTimer = null;
  if (win.active >= win.tabs.length) win.active = win.tabs.length - 1;
  else if (i < win.active) win.active -= 1;
  if (onScreen || win.active === i || win.tabs.length === 0) select(win, win.active);
  else refresh(win);
}

/**
 * Closes tab `i` (by default the one in front), asking first when it has unsaved changes.
 * @returns {Promise<boolean>} true when it closed
 */
export async function closeTab(win, i = win.active) {
  const t = win.tabs[i];
  if (!t) return true;
  // Asked again while it stays dirty: words typed while the save was writing are not in the file.
  while (isDirty(t)) {
    const at = win.tabs.indexOf(t);
    if (at < 0) return true;
    if (at !== win.active) select(win, at);
    const answer = await ask(win, {
      title: 'Save the changes to ' + t.name + '?',
      text: 'Your changes are lost if you close without saving.',
      buttons: [
        { label: 'Save', value: 'save', kind: 'primary' },
        { label: 'Don’t save', value: 'discard', kind: 'warn' },
        { label: 'Cancel', value: 'cancel' },
      ],
    });
    if (answer === 'discard') break;
    if (answer !== 'save' || !(await save(win, t))) return false;
  }
  const at = win.tabs.indexOf(t);
  if (at < 0) return true;
  dropRecovery(win, t.key);
  closeNow(win, at);
  return true;
}

/** Opens a new, empty sheet. */
export async function newFile(win) {
  const name = 'Untitled ' + win.untitled;
  win.untitled += 1;
  const bytes = await newQib({ title: name, blocks: [{ type: 'para' }] });
  const t = await addTab(win, { name, ref: null, bytes });
  if (t) {
    t.isNew = true;
    refresh(win);
  }
  return t;
}

/** Adds an opened file to the recent list, then redraws the menu's list; not waited for. */
export function rememberRecent(win, t) {
  Promise.resolve(win.host.recentAdd(t.ref, t.name))
    .then(() => win.hooks.renderRecent())
    .catch((e) => console.warn('[ruvo] the recent list was not updated:', e));
}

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
 * @returns {Promise<void>} settles when this call's own open has finished
 */
export function openFiles(win, files) {
  const mine = win.opening.then(() => openNow(win, files));
  win.opening = mine.catch((e) => console.warn('[ruvo] opening files:', e));
  return mine;
}

/** Asks the host for files to open and opens them. */
export async function openDialog(win) {
  let files;
  try {
    files = await win.host.open(win.tabs[win.active]?.ref);
  } catch (e) {
    await tell(win, 'Quib Ruvo could not open that', errorText(e));
    return;
  }
  if (files && files.length) await openFiles(win, files);
}

// ---- the tab list and the redraw --------------------------------------------------------------

function dotOf() {
  const dot = document.createElement('span');
  dot.className = 'dot';
  dot.title = 'Unsaved changes';
  return dot;
}

const DOC_ICON = '<svg viewBox="0 0 16 16" aria-hidden="true" class="icon"><path d="M4 1.5h5l3.5 3.5v9.5h-8.5z M9 1.5v3.5h3.5" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/></svg>';

function tabKeys(win, e, i) {
  const n = win.tabs.length;
  const key = keyOf(e);
  const to = { ArrowDown: (i + 1) % n, ArrowUp: (i - 1 + n) % n, Home: 0, End: n - 1 }[key];
  if (to !== undefined) {
    e.preventDefault();
    select(win, to);
    document.getElementById('tab-' + win.tabs[to].id)?.focus();
  } else if (key === 'Delete') {
    e.preventDefault();
    // The keyboard stays in the list, on the tab that came forward (the sheet keeps Tab).
    closeTab(win, i).then((closed) => {
      const t = closed && frontTab(win);
      if (t) document.getElementById('tab-' + t.id)?.focus();
    });
  }
}

/** Rebuilds the tab list whole. */
export function renderTabs(win) {
  const list = document.getElementById('tabs');
  const rows = win.tabs.map((t, i) => {
    const on = i === win.active;
    const row = document.createElement('div');
    row.className = on ? 'tabrow on' : 'tabrow';
    const tab = document.createElement('div');
    tab.id = 'tab-' + t.id;
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(on));
    // Only the tab in front names the sheet: WebKitGTK reports as selected every tab whose panel
    // holds the focus, whatever its aria-selected says.
    if (on) tab.setAttribute('aria-controls', 'sheet');
    tab.tabIndex = on ? 0 : -1;
    tab.setAttribute('aria-keyshortcuts', 'Delete');
    tab.title = win.host.describe(t.ref, t.name);
    tab.innerHTML = DOC_ICON;
    tab.append(nameElement(t.name));
    if (isDirty(t)) {
      // The dot is for the eye; a hidden note gives the same after where the file is, which a
      // description of its own would otherwise replace.
      const dot = dotOf();
      dot.setAttribute('aria-hidden', 'true');
      const note = document.createElement('span');
      note.id = 'note-' + t.id;
      note.hidden = true;
      note.textContent = tab.title + ', unsaved changes';
      tab.append(dot, note);
      tab.setAttribute('aria-describedby', note.id);
    }
    tab.addEventListener('click', () => select(win, win.tabs.indexOf(t)));
    tab.addEventListener('keydown', (e) => tabKeys(win, e, win.tabs.indexOf(t)));
    const x = document.createElement('button');
    x.type = 'button';
    x.className = 'x';
    x.setAttribute('aria-label', 'Close ' + t.name);
    x.title = 'Close (Ctrl+W)';
    // A tab list holds only tabs: the button is for the pointer, and the keyboard and screen
    // readers close a tab with Delete on it (or Ctrl+W).
    x.tabIndex = -1;
    x.setAttribute('aria-hidden', 'true');
    x.innerHTML = '<svg viewBox="0 0 16 16" aria-hidden="true" class="icon"><path d="M4.5 4.5l7 7M11.5 4.5l-7 7" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>';
    x.addEventListener('click', (e) => {
      e.stopPropagation();
      closeTab(win, win.tabs.indexOf(t));
    });
    row.append(tab, x);
    return row;
  });
  // Keep the keyboard focus on the tab list when it was there before the rebuild.
  const focused = list.contains(document.activeElement) ? document.activeElement.closest('.tabrow')?.firstChild?.id : null;
  list.replaceChildren(...rows);
  // An empty tab list is no list at all to a screen reader: it stands aside while no sheet is
  // open, and comes back with the rows, so a tab can take the focus the moment it exists.
  list.hidden = rows.length === 0;
  if (focused) document.getElementById(focused)?.focus();
}

function setSaved(el, text, dirty) {
  put(el, 'textContent', text);
  if (el.classList.contains('no') !== dirty) el.classList.toggle('no', dirty);
  put(el, 'hidden', text === '');
}

/** Sets an element's property only when it differs, so a redraw after a key changes nothing it need not. */
function put(el, key, value) {
  if (el[key] !== value) el[key] = value;
}

/**
 * Redraws the tab list, the title bar's name, the window's title and the status bar: only the
 * parts whose words changed, since it runs after every key and rebuilding them all took longer
 * than the edit itself on a long sheet.
 */
export function refresh(win) {
  const t = frontTab(win);
  const drawn = (win.drawn ??= {});
  const tabs = JSON.stringify([win.active, win.tabs.map((x) => [x.id, x.name, isDirty(x), win.host.describe(x.ref, x.name)])]);
  if (drawn.tabs !== tabs) {
    drawn.tabs = tabs;
    renderTabs(win);
  }
  const filename = document.getElementById('filename');
  const sheet = document.getElementById('sheet');
  const path = document.getElementById('path');
  const words = document.getElementById('words');
  const saved = document.getElementById('saved');
  const dirty = !!t && isDirty(t);
  const head = t ? JSON.stringify([dirty, t.name]) : '';
  if (drawn.head !== head) {
    drawn.head = head;
    filename.replaceChildren(...(t ? [...(dirty ? [dotOf()] : []), nameElement(t.name)] : []));
  }
  if (t) {
    put(filename, 'title', t.name);
    put(document, 'title', (dirty ? '• ' : '') + shownName(t.name) + ' — Quib Ruvo');
    if (sheet.getAttribute('aria-labelledby') !== 'tab-' + t.id) sheet.setAttribute('aria-labelledby', 'tab-' + t.id);
    const page = document.getElementById('page');
    if (page.getAttribute('aria-label') !== 'Sheet: ' + t.name) page.setAttribute('aria-label', 'Sheet: ' + t.name);
    put(path, 'textContent', t.ref ? win.host.describe(t.ref, t.name) : t.isNew ? 'Not saved yet' : win.host.describe(null, t.name));
    put(path, 'title', path.textContent);
    const n = wordCount(t.page);
    put(words, 'textContent', n + (n === 1 ? ' word' : ' words'));
    // A download comes before the new sheet's silence: a new sheet stays new after a download,
    // and the person is told where their words went all the same.
    setSaved(saved, dirty ? 'Unsaved changes' : t.downloaded ? 'Downloaded' : t.isNew ? '' : 'Saved', dirty);
  } else {
    put(filename, 'title', '');
    put(document, 'title', 'Quib Ruvo');
    sheet.removeAttribute('aria-labelledby');
    put(path, 'textContent', '');
    put(path, 'title', '');
    put(words, 'textContent', '');
    setSaved(saved, '', false);
  }
  win.hooks.toolbarEnabled(!!t);
}
