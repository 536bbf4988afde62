// The window: picks its host, makes the one Editor on the sheet, wires the window's elements,
// starts up (hand-overs, start-up files, the recovery offer) and publishes the global `ruvo`.
import { Editor } from './editor.js';
import * as P from './page.js';
import { webHost } from './host-web.js';
import { begin, begun } from './app-start.js';
import { ask, tell, caretKeeper } from './app-dialog.js';
import { addTab, select, closeNow, newFile, openFiles, openDialog } from './app-tabs.js';
import { save, saveAs, saveAll } from './app-save.js';
import { offerRecovery, wireRecovery } from './app-recovery.js';
import { closeTab, closeQuestion } from './app-close.js';
import { wireKeys } from './app-keys.js';
import { wireControls } from './app-controls.js';
import { toggleMenu } from './app-menu.js';
import { openFind } from './app-find.js';
import { linkDialog } from './app-link.js';
import { announce, frontTab, makeWin } from './app-window.js';
import { onScrollBar } from './scroll-bar.js';
import { say, wireSpoken } from './app-spoken.js';

/** @typedef {import('./app-window.js').Win} Win */

/**
 * Lets the person choose sheets with the hidden file chooser; an empty list when cancelled.
 * @returns {Promise<File[]>}
 */
export function pickByInput() {
  const input = /** @type {HTMLInputElement} */ (document.getElementById('file-input'));
  // Cleared so the same file can be chosen again.
  input.value = '';
  return new Promise((done) => {
    const finish = (files) => {
      input.removeEventListener('change', onChange);
      input.removeEventListener('cancel', onCancel);
      done(files);
    };
    const onChange = () => finish([...(input.files ?? [])]);
    const onCancel = () => finish([]);
    input.addEventListener('change', onChange);
    input.addEventListener('cancel', onCancel);
    input.click();
  });
}

/** Only web and mail addresses leave the sheet; anything else could run code. */
const OPENABLE = /^(https?|mailto):/i;

/**
 * The one Editor, on the sheet: each change it reports counts for the tab on screen and is
 * announced, as is each state it reports.
 * @param {Win} win
 */
function makeEditor(win) {
  return new Editor(document.getElementById('page'), {
    onChange() {
      const t = win.tabs.find((x) => x.page === win.editor.page);
      if (!t) return;
      t.version += 1;
      announce(win, { kind: 'edit', tab: t, front: false });
    },
    onState: (state) => announce(win, { kind: 'state', state: /** @type {import('./app-window.js').EditorState | null} */ (state), front: false }),
    onViewport: (view) => announce(win, { kind: 'viewport', view, front: false }),
    // A box in the sheet never has the focus, so its new state is said rather than left unheard.
    onTick: (done) => say(done ? 'To-do, done' : 'To-do, not done'),
    onLinkRequest: () => { linkDialog(win); },
    onOpenLink(href) {
      if (OPENABLE.test(href)) win.host.openLink(href);
    },
    mediaUrl(src) {
      const t = frontTab(win);
      if (!t) return null;
      return t.media.get(src.startsWith('/') ? src.slice(1) : src) ?? null;
    },
  });
}

/**
 * The window's actions by name, as carried by its buttons' `data-act`.
 * @param {Win} win
 * @returns {Record<string, () => unknown>}
 */
function actions(win) {
  return {
    new: () => newFile(win),
    open: () => openDialog(win),
    save: () => save(win),
    saveas: () => saveAs(win),
    saveall: () => saveAll(win),
    close: () => closeTab(win),
    exit: () => win.host.close?.(),
    menu: () => toggleMenu(win, true),
    find: () => openFind(win, false),
    replace: () => openFind(win, true),
  };
}

/** @param {Win} win */
function wireDrops(win) {
  addEventListener('dragover', (e) => {
    if (e.dataTransfer?.types.includes('Files')) e.preventDefault();
  });
  addEventListener('drop', (e) => {
    if (!e.dataTransfer?.types.includes('Files')) return;
    e.preventDefault();
    // The items are read now: they go empty once this handler returns.
    Promise.resolve(win.host.dropped(e.dataTransfer.items))
      .then((files) => files?.length && openFiles(win, files))
      .catch((e) => tell(win, 'Quib Ruvo could not open that', e?.message || String(e)));
  });
}

/**
 * A press in the sheet's panel beside the sheet's column, or below it, would take the focus from
 * the sheet, and the next words typed would go nowhere: the caret goes to the nearest line.
 * @param {Win} win
 */
function wirePanel(win) {
  const panel = document.getElementById('sheet');
  panel.addEventListener('mousedown', (e) => {
    if (e.target !== panel || e.button !== 0 || !win.editor.page) return;
    // A press or a drag on the panel's own scroll bars only scrolls.
    if (onScrollBar(panel, e.clientX, e.clientY)) return;
    e.preventDefault();
    win.editor.pressAt(e.clientX, e.clientY, e.shiftKey);
  });
}

/** @param {Win} win */
function wireActions(win) {
  const acts = actions(win);
  wireKeys(win, acts);
  document.addEventListener('click', (e) => {
    const el = e.target instanceof Element ? e.target.closest('[data-act]') : null;
    const run = el && acts[el.dataset.act];
    if (!run) return;
    if (el.closest('#menu')) toggleMenu(win, false);
    run();
  });
}

/** Starts the window; resolves once start-up is over. */
export async function start() {
  // The desktop host, begun as the page started (see app-start.js), else the browser's.
  const started = begun ?? begin(webHost(pickByInput));
  const win = makeWin(started.host, makeEditor);
  const ruvo = {
    tabs: win.tabs, editor: win.editor, host: win.host, P, ready: false, win,
    openFiles: (files) => openFiles(win, files),
    save: (t) => save(win, t),
    saveAs: (t, how) => saveAs(win, t, how),
    saveAll: () => saveAll(win),
    closeTab: (i) => closeTab(win, i),
    newFile: () => newFile(win),
    select: (i) => select(win, i),
    addTab: (file) => addTab(win, file),
    closeNow: (i) => closeNow(win, i),
    ask: (q) => ask(win, q),
    tell: (title, text) => tell(win, title, text),
    caretKeeper: () => caretKeeper(win),
    openDialog: () => openDialog(win),
    offerRecovery: () => offerRecovery(win),
  };
  globalThis.ruvo = ruvo;

  wireControls(win);
  wireSpoken(win);
  wireRecovery(win);
  wireActions(win);
  wireDrops(win);
  wirePanel(win);
  if (win.host.onFilesDropped) win.host.onFilesDropped((files) => openFiles(win, files));
  win.host.onCloseRequested(closeQuestion(win));
  // A hand-over heard meanwhile opens its files only now the controls are wired.
  started.onHanded((files) => openFiles(win, files));
  // Listed while the start-up files open, so the window is ready as soon as they are: asked for
  // after them, the list came a call to the shell later.
  const listed = win.host.recoveryList();
  listed.catch(() => {});

  try {
    const files = await started.files;
    performance.mark('ruvo-start-files-read');
    await openFiles(win, files);
  } catch (e) {
    console.warn('[ruvo] start-up files:', e);
  }
  await offerRecovery(win, listed);
  ruvo.ready = true;
  performance.mark('ruvo-ready');
  return ruvo;
}

start().catch((e) => console.error('[ruvo] the window did not start:', e));
