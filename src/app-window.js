// The window's state in one record, and the one way a change to it is told: every module of the
// window takes this record, and the controls around the sheet (the tab list, the title and status
// bars, the toolbar, the find bar, the menu) listen for changes and redraw themselves from it,
// so a module that changes the state never calls a control's redraw by name. Below every other
// module of the window: it imports none of them (only the sheet package's digest).

/**
 * One open sheet.
 * @typedef {object} Tab
 * @property {string} id "k" and two random numbers; its tab's element is "tab-" and the id
 * @property {string} name the file's name with its ending, or "Untitled " and a number
 * @property {FileRef | null} ref the host's reference to the file, or none
 * @property {import('./qib.js').QibDoc} doc the sheet package the tab was opened from
 * @property {import('./page-lines.js').Page} page the page model, with the tab's history
 * @property {string} hash the SHA-256 of the bytes last read from or written to the file
 * @property {number} version 1 more after every edit, undo or redo
 * @property {number} savedVersion the version the file (or the last download) holds
 * @property {boolean} isNew a new sheet never written to a file
 * @property {Sel | null} sel the selection it had when it last left the front
 * @property {{ line: number, dy: number } | null} place where it was scrolled when it left the front
 * @property {Map<string, string>} media picture names to object addresses of their bytes
 * @property {string} key its recovery copy's key: its own id, never anything of the file's
 * @property {ReturnType<typeof setTimeout> | null} recoveryTimer the recovery copy waiting to be made
 * @property {boolean} downloaded the last save was a download
 * @property {Promise<void> | null} saving the save being written, which the next one waits for
 */

/** @typedef {import('./editor.js').Sel} Sel */

/**
 * How a host names a file it may read and write again: on the desktop its path, in a browser
 * its file handle. A window never looks inside one; it hands it back to the host.
 * @typedef {{ path: string } | { handle: FileSystemFileHandle }} FileRef
 */

/**
 * A file as a host hands it over: its bytes, or why they could not be read.
 * @typedef {{ name: string, ref?: FileRef | null, bytes?: Uint8Array, error?: string }} OpenedFile
 */

/**
 * A recovery copy as the host keeps it.
 * @typedef {{ key: string, name: string, ref: FileRef | null, openedHash: string, isNew: boolean,
 *   savedAt: number, bytes: Uint8Array }} RecoveryRecord
 */

/**
 * A recent list entry as the host gives it: on the desktop with its path, in a browser with its
 * file handle.
 * @typedef {{ name: string, path?: string, handle?: FileSystemFileHandle }} RecentEntry
 */

/**
 * What the window asks of its host: the desktop shell's adapter or the browser's.
 * @typedef {object} Host
 * @property {string} kind "desktop", or a browser's: "fsa" with file handles, "basic" without
 * @property {boolean} windowButtons the window draws its own minimise, maximise and close
 * @property {boolean} checksDisk the file can be read again before a save
 * @property {boolean} savesInPlace a file it opened can be written again
 * @property {(near?: FileRef | null) => Promise<OpenedFile[] | null>} open the open dialog
 * @property {(items: DataTransferItemList) => Promise<OpenedFile[]> | OpenedFile[] | undefined} dropped
 * @property {(cb: (files: OpenedFile[]) => void) => void} [onFilesDropped]
 * @property {(ref: FileRef | null) => Promise<string | null>} [diskHash]
 * @property {(ref: FileRef | null) => Promise<Uint8Array | null>} [diskBytes]
 * @property {(ref: FileRef | null, bytes: Uint8Array) => Promise<{ status: string, message?: string } | null>} write
 * @property {(name: string, near?: FileRef | null) => Promise<{ name: string, ref?: FileRef | null, download?: boolean } | null>} pickTarget
 * @property {(name: string, bytes: Uint8Array) => unknown} [download]
 * @property {(ref: FileRef | null, name: string) => string} describe
 * @property {(a: FileRef, b: FileRef) => Promise<boolean>} same
 * @property {() => Promise<RecentEntry[]>} [recentList]
 * @property {(ref: FileRef | null, name: string) => Promise<unknown>} recentAdd
 * @property {(entry: RecentEntry) => Promise<OpenedFile | null>} [recentOpen]
 * @property {(rec: RecoveryRecord) => Promise<unknown>} recoveryPut
 * @property {(key: string) => Promise<unknown>} recoveryDrop
 * @property {() => Promise<RecoveryRecord[]>} recoveryList
 * @property {(href: string) => unknown} openLink
 * @property {(words: string) => unknown} [announce] tells a screen reader the words wherever the
 *   focus is, where the page's live regions reach none
 * @property {() => Promise<OpenedFile[]>} startupFiles
 * @property {(cb: (files: OpenedFile[]) => void) => Promise<unknown>} onFilesHanded
 * @property {(q: { dirty: () => boolean, close: () => Promise<boolean> }) => void} onCloseRequested
 * @property {() => unknown} [minimise]
 * @property {() => unknown} [toggleMaximise]
 * @property {() => unknown} [close]
 * @property {(cb: (max: boolean) => void) => void} [onMaximised]
 */

/**
 * What the Editor last reported for the toolbar.
 * @typedef {{ style: string | null, list: string | null, locked: boolean, b: boolean, i: boolean,
 *   link: { href?: string, note?: string } | null, canUndo: boolean, canRedo: boolean }} EditorState
 */

/**
 * The find bar's state: whether case must match (never stored), whether a replacement is being
 * made just now, the highlights' ranges by line (to keep those an edit left alone), the band of
 * lines highlighted, the lines last measured on screen, whether a frame will measure them, the
 * current match's range (for its underline), and the count due after Replace all's frame.
 * @typedef {{ matchCase: boolean, replacing: boolean, drawn: Map<object, { sig: object, at: Map<string, StaticRange> }>,
 *   band: { page: object, lo: number, hi: number, top: number, bottom: number } | null,
 *   view: { page: object, lines: number[] } | null, watching: boolean,
 *   onRange: StaticRange | null, later: object | null }} FindState
 */

/**
 * A change to the window, as its listeners are told of it:
 * - `added`: `tab` was opened and is now in front;
 * - `closed`: `tab` was closed; `front` says whether another came to the front for it;
 * - `front`: `tab` (or none) was brought to the front, or shown there again;
 * - `edit`: `tab`'s page changed (an edit, an undo or a redo);
 * - `saved`: `tab`'s file (or a download, `downloaded`) now holds it; its name may be new;
 * - `state`: the Editor's state at the caret, `state`, for the toolbar;
 * - `recent`: the host's recent list changed;
 * - `opening`: an open under way got further, or ended (`openingNow`);
 * - `viewport`: the Editor measured the sheet, and `view` holds the lines now on screen.
 * @typedef {{ kind: 'added', tab: Tab, front: true }
 *   | { kind: 'closed', tab: Tab, front: boolean }
 *   | { kind: 'front', tab: Tab | null, front: true }
 *   | { kind: 'edit', tab: Tab, front: false }
 *   | { kind: 'saved', tab: Tab, front: false, downloaded: boolean }
 *   | { kind: 'state', state: EditorState | null, front: false }
 *   | { kind: 'recent', front: false }
 *   | { kind: 'opening', front: false }
 *   | { kind: 'viewport', view: { from: number, to: number }, front: false }} Change
 */

/** The changes to the tabs themselves: what the tab list and the bars show of them. */
const TAB_CHANGES = new Set(['added', 'closed', 'front', 'edit', 'saved']);

/**
 * Whether a change is to the tabs (one added, closed, brought to the front, edited or saved).
 * @param {Change} change
 */
export const isTabChange = (change) => TAB_CHANGES.has(change.kind);

/**
 * The window's state: the open tabs in the order shown, the index of the one in front (-1 for
 * none), the next Untitled number, the one Editor, the host, the line of opens and of questions,
 * whether the person chose to leave without saving, and the listeners told of every change; and
 * what the controls keep of their own: the find bar's state, the Editor's last reported state,
 * what the tab list and title bar last drew (so a redraw after a key changes nothing it
 * need not), and the opens under way, which show how far they have got.
 * @typedef {object} Win
 * @property {Tab[]} tabs
 * @property {number} active
 * @property {number} untitled
 * @property {import('./editor.js').Editor} editor
 * @property {Host} host
 * @property {Promise<void>} opening
 * @property {Promise<void> | null} asking
 * @property {boolean} leaving
 * @property {((change: Change) => void)[]} listeners
 * @property {FindState | null} find
 * @property {EditorState | null} toolbar
 * @property {{ tabs?: string, head?: string }} drawn
 * @property {Set<{ name: string, share: number | null, shownSince?: number }>} openingNow the opens
 *   under way, the last to report last
 * @property {number} [slowOpenMs] how long an open goes before it shows how far it has got,
 *   when not the usual
 */

/**
 * Makes the window's record for `host`, with its Editor from `editorOf` (which may keep the
 * record for its callbacks).
 * @param {Host} host
 * @param {(win: Win) => import('./editor.js').Editor} editorOf
 * @returns {Win}
 */
export function makeWin(host, editorOf) {
  /** @type {Win} */
  const win = {
    tabs: [], active: -1, untitled: 1, editor: null, host, opening: Promise.resolve(), asking: null,
    leaving: false, listeners: [], find: null, toolbar: null, drawn: {}, openingNow: new Set(),
  };
  win.editor = editorOf(win);
  return win;
}

/** A new tab's id: "k" followed by two random unsigned 32-bit numbers. */
function newTabId() {
  const [a, b] = crypto.getRandomValues(new Uint32Array(2));
  return `k${a}${b}`;
}

/**
 * A tab record for a sheet just opened: clean, in no place yet, its recovery key its own id.
 * @param {{ name: string, ref: FileRef | null, doc: import('./qib.js').QibDoc, page: import('./page-lines.js').Page,
 *   hash: string, media: Map<string, string> }} opened
 * @returns {Tab}
 */
export function makeTab({ name, ref, doc, page, hash, media }) {
  const id = newTabId();
  return {
    id, name, ref: ref ?? null, doc, page, hash, version: 0, savedVersion: 0, isNew: false, sel: null,
    place: null, media, key: id, recoveryTimer: null, downloaded: false, saving: null,
  };
}

/**
 * Whether the tab has changes its file does not hold.
 * @param {Tab} t
 */
export const isDirty = (t) => t.version !== t.savedVersion;

/**
 * The tab in front, or none.
 * @param {Win} win
 * @returns {Tab | null}
 */
export const frontTab = (win) => win.tabs[win.active] ?? null;

/**
 * Whether the tab is still open: after any wait, a tab may have been closed meanwhile.
 * @param {Win} win
 * @param {Tab} t
 */
export const isOpen = (win, t) => win.tabs.includes(t);

/** The SHA-256 of bytes as 64 lower-case hexadecimal digits: the package's own digest. */
export { sha256Hex } from './qib.js';

/**
 * Listens for every change to the window from now on, after those listening already.
 * @param {Win} win
 * @param {(change: Change) => void} fn
 * @returns {() => void} stops listening
 */
export function listen(win, fn) {
  win.listeners.push(fn);
  return () => {
    const at = win.listeners.indexOf(fn);
    if (at >= 0) win.listeners.splice(at, 1);
  };
}

/**
 * Tells every listener of a change, in the order they began to listen. A listener that fails
 * does not keep the change from the others; the first failure is thrown once all were told.
 * @param {Win} win
 * @param {Change} change
 */
export function announce(win, change) {
  let failed = null;
  // Those listening when the change happened, even if one stops or another starts meanwhile.
  for (const fn of [...win.listeners]) {
    try {
      fn(change);
    } catch (e) {
      failed ??= { e };
    }
  }
  if (failed) throw failed.e;
}
