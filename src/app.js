// The window: picks its host, makes the one Editor on the sheet, wires the window's elements,
// starts up (hand-overs, start-up files, the recovery offer) and publishes the global `ruvo`.
import { Editor } from './editor.js';
import * as P from './page.js';
import { webHost } from './host-web.js';
import { ask, tell, caretKeeper } from './app-dialog.js';
import {
  addTab, select, closeNow, closeTab, newFile, openFiles, openDialog, refresh, frontTab,
} from './app-tabs.js';
import { save, saveAs, saveAll, keepRecovery, offerRecovery, closeQuestion } from './app-save.js';
import { wireKeys } from './app-keys.js';
import { wireControls } from './app-controls.js';
import { onScrollBar } from './scroll-bar.js';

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

/** The desktop host when the shell's bridge (`ruvoShell`) is on the page, else the browser host. */
async function pickHost() {
  if (globalThis.ruvoShell) {
    const { desktopHost } = await import('./host-desktop.js');
    return desktopHost(globalThis.ruvoShell);
  }
  return webHost(pickByInput);
}

/** Only web and mail addresses leave the sheet; anything else could run code. */
const OPENABLE = /^(https?|mailto):/i;

function makeEditor(win) {
  return new Editor(document.getElementById('page'), {
    onChange() {
      const t = win.tabs.find((x) => x.page === win.editor.page);
      if (!t) return;
      t.version += 1;
      refresh(win);
      keepRecovery(win, t);
      win.hooks.findRecount();
    },
    onState: (state) => win.hooks.toolbarState(state),
    onViewport: (view) => win.hooks?.findViewport(view),
    onLinkRequest: () => win.hooks.linkDialog(),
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

/** The window's actions by name, as carried by its buttons' `data-act`. */
function actions(win) {
  return {
    new: () => newFile(win),
    open: () => openDialog(win),
    save: () => save(win),
    saveas: () => saveAs(win),
    saveall: () => saveAll(win),
    close: () => closeTab(win),
    exit: () => win.host.close?.(),
    menu: () => win.hooks.toggleMenu(true),
    find: () => win.hooks.openFind(false),
    replace: () => win.hooks.openFind(true),
  };
}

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

function wireActions(win) {
  const acts = actions(win);
  wireKeys(win, acts);
  document.addEventListener('click', (e) => {
    const el = e.target instanceof Element ? e.target.closest('[data-act]') : null;
    const run = el && acts[el.dataset.act];
    if (!run) return;
    if (el.closest('#menu')) win.hooks.toggleMenu(false);
    run();
  });
}

/**
 * The window's state: the open tabs in the order shown, the index of the one in front (-1 for
 * none), the next Untitled number, the one Editor, the host, the next layer's hooks, the line of
 * opens and of questions, and whether the person chose to leave without saving.
 * @typedef {{ tabs: import('./app-tabs.js').Tab[], active: number, untitled: number, editor: any,
 *   host: any, hooks: ReturnType<typeof wireControls>, opening: Promise<void>, asking: Promise<void> | null,
 *   leaving: boolean }} Win
 */

/** Starts the window; resolves once start-up is over. */
export async function start() {
  /** @type {Win} */
  const win = {
    tabs: [], active: -1, untitled: 1, editor: null, host: await pickHost(),
    hooks: null, opening: Promise.resolve(), asking: null, leaving: false,
  };
  win.editor = makeEditor(win);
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
    refresh: () => refresh(win),
    openDialog: () => openDialog(win),
    offerRecovery: () => offerRecovery(win),
  };
  globalThis.ruvo = ruvo;

  // Listening comes first, so a second start's files arrive in the start-up fetch or after it.
  // The fetch is asked for before the controls are wired: the shell reads the files meanwhile.
  // A hand-over heard meanwhile opens its files only once this task has wired them.
  const listening = win.host.onFilesHanded((files) => openFiles(win, files))
    .catch((e) => console.warn('[ruvo] second launches:', e));
  const startFiles = listening.then(() => win.host.startupFiles());
  startFiles.catch(() => {});

  win.hooks = wireControls(win);
  wireActions(win);
  wireDrops(win);
  wirePanel(win);
  if (win.host.onFilesDropped) win.host.onFilesDropped((files) => openFiles(win, files));
  win.host.onCloseRequested(closeQuestion(win));
  refresh(win);

  try {
    const files = await startFiles;
    performance.mark('ruvo-start-files-read');
    await openFiles(win, files);
  } catch (e) {
    console.warn('[ruvo] start-up files:', e);
  }
  await offerRecovery(win);
  ruvo.ready = true;
  performance.mark('ruvo-ready');
  return ruvo;
}

start().catch((e) => console.error('[ruvo] the window did not start:', e));
