// The sheet editor: paints one page into an editable element, maps places between the screen
// and the page, and turns every input into a page edit with undo and redo.
// Data flows one way: event, page edit, paint, caret, callbacks.
import {
  hasMark, indent, insertText, isDone, isTodo, lineLength, linkAt, listKindOf, marksAt, normaliseLists,
  ordered, outdent, pasteText, restore, setLink, setStyle, settleSnapshot, snapshot, snapshotAround,
  styleOf, toggleDone, toggleList, toggleMark,
} from './page.js';
import { leaves, numberLabels } from './editor-paint.js';
import { buildMore, editSpan, forgetAll, newDom, updateDom } from './editor-update.js';
import { handlers, isCaret, nearestPos, onSelectionChange, readsLast, samePos } from './editor-input.js';
import { atSize, guessHeight, knownHeight, lineAtHeight, measureRuns, newHeights, newIndex, reguess, spliceHeights, topOfLine } from './editor-heights.js';
import { ENDS_PX, OUT_ABOVE, SELECTION_MARGIN_PX, applyRuns, gapsBetween, layOutAll, newViewport, wantedRuns } from './editor-viewport.js';
import { afterFrame } from './tasks.js';

/** Typing within this many milliseconds of the last edit of the same kind joins its undo step. */
export const COALESCE_MS = 1200;
/** The most undo steps a page keeps. */
export const UNDO_CAP = 100;

/** An edit that adds or removes at most this many lines in one place splices the height index. */
const SPLICE_LINES = 1000;
/**
 * A long sheet of more lines than this is put in by turns when it opens: the first
 * `BUILD_LINES` lines at once, then as many again in each measure pass just after a frame, until
 * every line has its element. Building a line element and working out its style cost Chromium
 * 5 µs a line even when it is not laid out, so a 100,000-line sheet built at once held the
 * window for half a second, beyond what reading the file costs; WebKitGTK, a 115 MB page of
 * 200,000 lines for 1.6 s, a 500 MiB page for 3.9 s. Anything that needs a line not
 * built yet (an edit, a selection reaching it, a scroll to it) builds what it needs at once.
 */
const BUILD_AT_ONCE = 15000;
const BUILD_LINES = 8000;
/**
 * Whether the page runs in Chromium (as in WebView2, the desktop program's web view on Windows).
 * One measure for long sheets answers how Chromium works and hurts elsewhere: in WebKitGTK a key
 * took twice as long with each line laid out alone (`lone-lines`, see the styles).
 */
const CHROMIUM = typeof navigator !== 'undefined' && ('userAgentData' in navigator || typeof globalThis.chrome === 'object');

/** @typedef {{ line: number, off: number }} Pos */
/** @typedef {{ a: Pos, b?: Pos }} Sel */

const sameSel = (s, t) => !!s && !!t && samePos(s.a, t.a) && samePos(s.b, t.b);
const copySel = (s) => ({ a: { ...s.a }, b: { ...(s.b ?? s.a) } });

const indexInParent = (node) => Array.prototype.indexOf.call(node.parentNode.childNodes, node);

/** Whether the boundary point (n1, o1) lies at or before (n2, o2). */
function atOrBefore(range, n1, o1, n2, o2) {
  range.setStart(n1, o1);
  range.collapse(true);
  return range.comparePoint(n2, o2) >= 0;
}

/**
 * Asks for the sheet's faces (upright, italic, bold, bold italic) as soon as there is a sheet
 * element. A face that arrives after a long sheet's first paint makes the browser lay every line
 * out again, which at 10,000 lines is a second during which the window does not answer.
 */
function loadSheetFaces(root) {
  const fonts = root.ownerDocument.fonts;
  const family = getComputedStyle(root).fontFamily;
  if (!fonts || !family) return;
  for (const face of ['', 'italic ', 'bold ', 'italic bold ']) {
    fonts.load(`${face}1em ${family}`).catch(() => {});
  }
}

/** What scrolls the sheet: the nearest box round it that scrolls, else the document. */
function scrollerOf(root) {
  for (let el = root.parentElement; el; el = el.parentElement) {
    const o = getComputedStyle(el).overflowY;
    if ((o === 'auto' || o === 'scroll') && el.scrollHeight > el.clientHeight) return el;
  }
  return root.ownerDocument.scrollingElement;
}

/**
 * While a long sheet is built by turns in WebKitGTK, its last line built is laid out, at the
 * sheet's end, and the run out of layout before it stands for the lines not built yet too.
 * Ending in thousands of lines out of layout, the sheet took WebKitGTK a time growing with the
 * square of their number to lay out: 0.3 s for 2,000, 1.2 s for 4,000, 4.9 s for 8,000, the
 * window not answering.
 */
function endInLine(runs, gaps, kids, built, ix) {
  const last = gaps.at(-1);
  if (!last || last.to < built - 1) return;
  let k = built - 1;
  while (k > last.from && kids[k].hidden) k--;
  if (k <= last.from) return;
  runs.push([k, k]);
  last.px -= topOfLine(ix, k + 1) - topOfLine(ix, k);
  last.to = k - 1;
}

export class Editor {
  /**
   * @param {HTMLElement} root the editable element the sheet is painted into
   * @param {{ onChange?: () => void, onState?: (s: object|null) => void, onLinkRequest?: () => void,
   *   onOpenLink?: (href: string) => void, mediaUrl?: (src: string) => string|undefined,
   *   onViewport?: (view: { from: number, to: number }) => void, onTick?: (done: boolean) => void }} [opts]
   *   `onViewport` hears the first and last lines on screen after every measure pass; `onTick`
   *   whether a to-do is done once it has been ticked or unticked
   */
  constructor(root, opts = {}) {
    this.root = root;
    this.opts = opts;
    /** @type {Map<object, HTMLElement>} */
    this.els = new Map();
    /** @type {Map<object, object>} what each line was last painted from (see `signature`) */
    this.sigs = new Map();
    // What the DOM update keeps (see editor-update.js): which line each element was painted
    // for, what the last paint left.
    this._dom = newDom(root, opts, this.els, this.sigs);
    this._scrollTo = null;
    this._scrollPending = false;
    this.page = null;
    this._last = null;
    this.undo = [];
    this.redo = [];
    this.pending = null;
    this._pendingAt = null;
    this.composing = false;
    this._compose = null;
    // The step and selection a deletion for a composition left, which the composition joins.
    this._composeFrom = null;
    this._lastEditSel = null;
    // The undo snapshot of the last edit, while it still shares lines with the page (see
    // `snapshotAround`): copied just after the frame, or before anything else changes a line.
    this._sharedSnap = null;
    root.contentEditable = 'true';
    root.spellcheck = true;
    root.setAttribute('role', 'textbox');
    root.setAttribute('aria-multiline', 'true');
    if (CHROMIUM) root.classList.add('lone-lines');
    // The screen caret an edit made inside an input event asked for, put on screen a moment later
    // (see `select`); none when the screen already shows it.
    this._caretDue = null;
    this._inEvent = 0;
    // Which lines of a long sheet are laid out (see editor-viewport.js); the heights measured and
    // guessed, and their index, with the lines it was last brought in line with.
    this._vp = newViewport();
    this._heights = newHeights();
    this._ix = null;
    this._ixLines = null;
    this._ixGuess = -1;
    this._ixKey = '';
    this._ixStale = true;
    // Whether a measure pass is to come, who waits for the sheet settled, what scrolls the sheet.
    this._measureDue = false;
    this._waiting = [];
    this._scroller = null;
    // The lines where the screen's selection stood before it moved, held in layout a moment
    // (see `holdLeftSelection`): how often each is held, those held before a move the browser
    // has not told of yet, and where it was last seen.
    this._held = new Map();
    this._heldDue = [];
    this._seenAt = [];
    this._sizeKey = '';
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => this.onResize()).observe(root);
    root.ownerDocument.defaultView?.addEventListener('resize', () => this.onResize());
    for (const [type, fn] of Object.entries(handlers)) {
      root.addEventListener(type, (e) => {
        if (!readsLast(e)) this.flushCaret();
        this._inEvent++;
        try { fn(this, e); } finally { this._inEvent--; }
      });
    }
    root.ownerDocument.addEventListener('selectionchange', () => onSelectionChange(this));
    // Scrolling of the sheet or of whatever holds it brings the lines coming on screen out
    // before the frame that shows them.
    root.ownerDocument.addEventListener('scroll', (e) => this.onScroll(e.target), { capture: true, passive: true });
    loadSheetFaces(root);
  }

  /**
   * Puts a page on screen, with its own undo history, and selects `sel` when given.
   * @param {object|null} page @param {Sel} [sel]
   */
  setPage(page, sel) {
    this.settleUndo();
    this.page = page ?? null;
    if (page) {
      page._undo ??= [];
      page._redo ??= [];
    }
    this.undo = page ? page._undo : [];
    this.redo = page ? page._redo : [];
    this.pending = null;
    this._pendingAt = null;
    this.composing = false;
    this._compose = null;
    this._composeFrom = null;
    this._lastEditSel = null;
    this._last = null;
    this._caretDue = null;
    this._vp = newViewport();
    this._ix = null;
    this._ixLines = null;
    forgetAll(this._dom);
    // Read while the sheet is empty, so it costs no layout of its lines: the lines a long sheet
    // first lays out are chosen by guessed heights, and a guess from the width is a good one.
    if (page && page.lines.length > OUT_ABOVE) atSize(this._heights, this.root);
    this.paint();
    if (page && sel) this.select(sel);
    this.report();
  }

  /**
   * Brings the screen in line with the page: only lines whose signature changed are built again.
   * `near`, from an edit that changed in place only the lines of the selection it was given
   * (`was`, their indexes before) and of the selection it leaves (`now`): only those lines, the
   * lines put in or taken out, and the lists they touch are compared (see `editSpan`).
   * @param {{ was: number[], now: number[] }} [near]
   */
  paint(near) {
    const page = this.page;
    if (!page) {
      this._dom.unbuilt = null;
      return;
    }
    // Settling every list may change lines in place that the last snapshot still shares.
    if (!near) this.settleUndo();
    const { lines } = page;
    const span = near ? editSpan(this._dom, lines, near) : null;
    if (span) normaliseLists(page, span.from, span.to + 1);
    else normaliseLists(page);
    const root = this.root;
    const long = lines.length > OUT_ABOVE;
    // A very long sheet built from nothing is put in by turns (see `BUILD_LINES` and `endInLine`).
    const firstTurn = long && lines.length > BUILD_AT_ONCE && !root.firstChild ? BUILD_LINES : Infinity;
    const labels = span ? numberLabels(lines, span.from, span.to + 1) : numberLabels(lines);
    const parked = updateDom(this._dom, lines, labels, { long, firstTurn, span });
    this._ixStale = true;
    this.place();
    if (this._vp.on) this.requestMeasure();
    // The selection parked by the focus line went to the sheet's start with the lines it stood
    // between; it is parked there again (see `parkScreenSelection`).
    if (parked && this._vp.on && root.contains(root.ownerDocument.getSelection()?.anchorNode)) this.parkScreenSelection();
  }

  /**
   * Builds at once the elements of the lines not built yet up to line `to` (exclusive), out of
   * layout until the viewport wants them.
   * @param {number} to
   */
  buildTo(to) {
    if (!this._dom.unbuilt) return;
    buildMore(this._dom, to, true);
    this.place();
  }

  /**
   * Lays out the lines of a long sheet the viewport wants (near the screen as last measured, near
   * the selection's ends, near the sheet's ends) and takes the others out of layout; a sheet no
   * longer long lays out every line. Writes only: reads no layout. Gives whether any line changed.
   */
  place() {
    const root = this.root;
    const vp = this._vp;
    const total = this.page ? this.page.lines.length : 0;
    if (total <= OUT_ABOVE) return layOutAll(vp, root);
    const ix = this.heightIndex();
    const kids = root.children;
    const built = Math.min(total, kids.length);
    const ends = this._last ? [this._last.a.line, this._last.b.line] : [];
    // A line about to be scrolled to is laid out with its margins, so the frame that shows it
    // shows the lines round it too.
    const to = this._scrollPending ? this.els.get(this._scrollTo)?.getAttribute('data-l') : undefined;
    if (to != null) ends.push(Number(to));
    // With their margins: WebKitGTK looks at the lines beside them too (see `holdLeftSelection`).
    for (const el of this._held.keys()) if (el.parentNode === root) ends.push(Number(el.getAttribute('data-l')));
    // Not measured yet, the screen is taken to start at the sheet's top, as a sheet put on screen does.
    const screen = vp.measured ? vp.screen : { top: 0, bottom: root.ownerDocument.defaultView?.innerHeight ?? 0 };
    let runs = wantedRuns(ix, screen, ends, this.screenSelectionLines(), !vp.measured);
    if (built < total) {
      // Lines not built yet are wanted only once built; the run out of layout before the last
      // line built stands for them (see `endInLine`).
      runs = runs.filter(([from]) => from < built - 1).map(([from, to]) => [from, Math.min(to, built - 2)]);
    }
    const gaps = gapsBetween(ix, runs);
    // Chromium lays out a sheet ending in lines out of layout as quickly as any; with its last
    // line laid out each turn, it settled a 100,000-line sheet a tenth later (1.15 s, not 1.05).
    if (built < total && !CHROMIUM) endInLine(runs, gaps, kids, built, ix);
    const changed = applyRuns(vp, root, kids, runs, gaps);
    // Lines laid out only now are measured in the next pass.
    if (changed) this.requestMeasure();
    return changed;
  }

  /**
   * The height index of the page's lines, brought in line with them: spliced where lines came or
   * went since, built afresh after undo or redo (every line a new object) or at a new width or
   * text size; new guesses put in for the lines not measured once the guesses have moved (see
   * editor-heights.js).
   */
  heightIndex() {
    const lines = this.page.lines;
    const kids = this.root.children;
    const h = this._heights;
    const known = (k) => knownHeight(h, lines[k], kids[k]);
    const guess = (k) => guessHeight(h, lines[k], kids[k], lineLength);
    const was = this._ixLines;
    // Lines come and go only by a paint: between paints the index stands.
    if (this._ix && !this._ixStale && this._ixGuess === h.g) return this._ix;
    const stale = this._ixStale;
    this._ixStale = false;
    let ix = this._ix && was && this._ixKey === h.key ? this._ix : null;
    if (ix && stale) {
      const most = Math.min(was.length, lines.length);
      let head = 0;
      while (head < most && lines[head] === was[head]) head++;
      let tail = 0;
      while (tail < most - head && lines[lines.length - 1 - tail] === was[was.length - 1 - tail]) tail++;
      const added = lines.length - head - tail;
      const removed = was.length - head - tail;
      if (added + removed > SPLICE_LINES) ix = null;
      else if (added + removed > 0) {
        const px = Array.from({ length: added }, (_, j) => known(head + j));
        spliceHeights(ix, head, removed, px.map((p, j) => p ?? guess(head + j)), px.map((p) => (p == null ? 0 : 1)));
        this._ixLines = lines.slice();
      }
    }
    if (ix && this._ixGuess !== h.g) reguess(ix, guess);
    if (!ix) {
      ix = this._ix = newIndex(lines.length, known, guess);
      this._ixLines = lines.slice();
      this._ixKey = h.key;
    }
    this._ixGuess = h.g;
    return ix;
  }

  /**
   * The lines where the screen's selection still stands: while a new one waits to be put there
   * (see `caretLater`), a selection left in a line out of layout has Chromium look for a place it
   * can stand from there, line by line through the lines out of layout, which took it a minute at
   * 10,000 lines.
   */
  screenSelectionLines() {
    const root = this.root;
    const sel = root.ownerDocument.getSelection();
    const out = [];
    if (!sel?.rangeCount) return out;
    const n = root.children.length;
    for (const [node, off] of [[sel.anchorNode, sel.anchorOffset], [sel.focusNode, sel.focusOffset]]) {
      // Between two lines (the sheet itself, say after it was emptied and painted again).
      if (node === root) {
        out.push(Math.min(off, n) - 1, Math.min(off, n - 1));
        continue;
      }
      let el = node;
      while (el && el.parentNode !== root) el = el.parentNode;
      // Only a line's own element: one the browser left there stands for no line.
      const line = el && this._dom.lineOf.get(el);
      const k = line && this.els.get(line) === el ? Number(el.getAttribute('data-l')) : -1;
      if (k >= 0 && k < n) out.push(k);
    }
    return out.filter((k) => k >= 0);
  }

  /**
   * Holds in layout the lines where the screen's selection stands, before the editor moves it;
   * they are let go once the browser has told of the move (see `letGoLeftSelection`).
   * WebKitGTK looks again at where the selection stood before it moved, in a task of its own a
   * moment after the move (its spelling and word work); from a line taken out of layout
   * meanwhile, or left in layout alone, it walked every line out of layout beside it, each step
   * counting from the sheet's first line (minutes at 100,000 lines, the window not answering).
   * So they stay laid out with their margins, as they were. Chromium does no such walk, and
   * lays out a line left no later than it must.
   */
  holdLeftSelection() {
    if (CHROMIUM) return;
    const root = this.root;
    for (const k of this.screenSelectionLines()) {
      const el = root.children[k];
      if (!el) continue;
      this._held.set(el, (this._held.get(el) ?? 0) + 1);
      this._heldDue.push(el);
    }
  }

  /**
   * On the browser's word that the selection moved: the lines held before the editor moved it,
   * and those where it was seen before it moved, are let go once a task begun now has run. The
   * browser's own task was begun with the move, before its word, so it runs first.
   */
  letGoLeftSelection() {
    if (CHROMIUM) return;
    const root = this.root;
    const now = this.screenSelectionLines().map((k) => root.children[k]).filter(Boolean);
    const held = this._heldDue.splice(0);
    for (const el of this._seenAt) {
      this._held.set(el, (this._held.get(el) ?? 0) + 1);
      held.push(el);
    }
    this._seenAt = now;
    if (!held.length) return;
    setTimeout(() => {
      for (const el of held) {
        const n = (this._held.get(el) ?? 1) - 1;
        if (n > 0) this._held.set(el, n);
        else this._held.delete(el);
      }
      if (this._vp.on) this.requestMeasure();
    });
  }

  /** Asks for a measure pass just after the next frame; other code joins it rather than scheduling its own. */
  requestMeasure() {
    if (this._measureDue) return;
    this._measureDue = true;
    // Just after the frame, when every box is laid out and reading them costs the frame nothing.
    afterFrame(() => {
      this._measureDue = false;
      this.measure('frame');
    });
  }

  /**
   * The one measure pass: reads the layout first (the lines laid out, where the screen stands,
   * the line at its top), then writes (the runs out of layout, the line at the top put back),
   * takes the next building turn, and tells the window what is on screen. Run just after a frame
   * (`requestMeasure`), and at once by a scroll, so the lines coming on screen are laid out before
   * the frame that shows them, and by a new width or text size, whose every measure is new.
   * @param {'frame'|'scroll'|'resize'} why
   */
  measure(why) {
    const page = this.page;
    const root = this.root;
    const vp = this._vp;
    if (page && this._dom.unbuilt && why === 'frame') this.buildTo(this._dom.unbuilt.from + BUILD_LINES);
    if (page && vp.on) {
      const h = this._heights;
      const style = getComputedStyle(root);
      const resized = `${root.clientWidth}:${style.fontSize}` !== h.key;
      // A new width or text size has already moved the lines: the line at the top goes back to
      // where it stood before (Chromium's own anchoring let it slide away, by thousands of pixels).
      const anchor = why === 'resize' && resized ? this.keptAnchor() : this.topAnchor();
      const ix = this.heightIndex();
      measureRuns(h, root, root.children, page.lines, vp.runs, lineLength, ix);
      const origin = this.sheetOrigin();
      const view = root.ownerDocument.defaultView.innerHeight;
      vp.screen = { top: -origin, bottom: view - origin };
      vp.measured = true;
      if (this._dom.unbuilt && vp.screen.bottom + ENDS_PX >= topOfLine(ix, root.children.length)) this.buildTo(Infinity);
      const changed = this.place();
      const el = anchor && root.children[anchor.k];
      if (el && (changed || resized) && el.getClientRects().length) {
        const moved = el.getBoundingClientRect().top - anchor.y;
        const scroller = this._scroller ?? scrollerOf(root);
        if (Math.abs(moved) >= 0.5 && scroller) scroller.scrollTop += moved;
      }
      vp.anchor = this.topAnchor();
    }
    if (this._dom.unbuilt) this.requestMeasure();
    this.tellViewport();
    if (!this._dom.unbuilt && !this._measureDue) for (const ok of this._waiting.splice(0)) ok();
  }

  /**
   * The sheet took another size, or the window another height: every line measured may stand at
   * another height, and other lines are on screen.
   */
  onResize() {
    if (!this.page) return;
    const root = this.root;
    const key = `${root.clientWidth}:${getComputedStyle(root).fontSize}:${root.ownerDocument.defaultView.innerHeight}`;
    if (key === this._sizeKey) return;
    this._sizeKey = key;
    this.measure('resize');
  }

  /**
   * What holds the sheet scrolled (`target`): the lines coming on screen are laid out before the
   * frame that shows them.
   * @param {EventTarget} target
   */
  onScroll(target) {
    if (!this.page) return;
    const box = target.nodeType === Node.DOCUMENT_NODE ? target.scrollingElement : target;
    if (!box?.contains?.(this.root)) return;
    this._scroller = box;
    this.measure('scroll');
  }

  /**
   * The line at the top of the screen and where its top stands on screen now: a line out of
   * layout stands where its run's first line and the heights before it put it.
   * @returns {{ k: number, y: number }|null}
   */
  topAnchor() {
    const root = this.root;
    const vp = this._vp;
    if (!vp.on || !this._ix || !this.page || this._ix.n !== this.page.lines.length) return null;
    const k = lineAtHeight(this._ix, -this.sheetOrigin());
    const el = root.children[k];
    if (!el) return null;
    if (vp.shown.has(el) || vp.stands.has(el)) return el.getClientRects().length ? { k, y: el.getBoundingClientRect().top } : null;
    // Out of layout: from the line standing for its run.
    let from = k;
    while (from > 0 && !vp.stands.has(root.children[from])) from--;
    const stand = root.children[from];
    if (!vp.stands.has(stand)) return null;
    return { k, y: stand.getBoundingClientRect().top + topOfLine(this._ix, k) - topOfLine(this._ix, from) };
  }

  /** The line that was at the top of the screen after the last measure pass, where it stood. */
  keptAnchor() {
    const a = this._vp.anchor;
    if (!a) return null;
    const el = this.root.children[a.k];
    return el ? a : null;
  }

  /** Tells the window the lines on screen after a measure pass (`onViewport`). */
  tellViewport() {
    if (!this.opts.onViewport || !this.page) return;
    const [from, to] = this.linesOnScreen();
    this.opts.onViewport({ from, to });
  }

  /**
   * A promise kept once the sheet is fully built and measured: no building turn and no measure
   * pass left to come.
   * @returns {Promise<void>}
   */
  settled() {
    return new Promise((ok) => {
      this._waiting.push(ok);
      this.requestMeasure();
    });
  }

  /**
   * The indexes of the first and last line on screen.
   * @returns {[number, number]}
   */
  linesOnScreen() {
    return [this.lineBelow(0), this.lineBelow(this.root.ownerDocument.defaultView.innerHeight)];
  }

  /** Where the sheet's first line's top stands on screen (client coordinates). */
  sheetOrigin() {
    const root = this.root;
    return root.getBoundingClientRect().top + root.clientTop + parseFloat(getComputedStyle(root).paddingTop);
  }

  /**
   * The index of the first line element whose box ends below y (client coordinates): on a long
   * sheet, from the height index; on another, found by halves over the lines' boxes.
   * @param {number} y @returns {number}
   */
  lineBelow(y) {
    if (this._vp.on && this.page) return lineAtHeight(this.heightIndex(), y - this.sheetOrigin());
    const kids = this.root.children;
    let lo = 0;
    let hi = kids.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (kids[mid].getBoundingClientRect().bottom > y) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  /**
   * Where on screen line k's top stands now: its box's, when laid out; on a long sheet, where the
   * height index puts it otherwise; none when it has no place.
   * @param {number} k @returns {number|null}
   */
  topOf(k) {
    const el = this.root.children[k];
    if (el && (!this._vp.on || this._vp.shown.has(el)) && el.getClientRects().length) return el.getBoundingClientRect().top;
    if (!this._vp.on || !this.page) return null;
    return this.sheetOrigin() + topOfLine(this.heightIndex(), k);
  }

  /** What scrolls the sheet, and the client y of its top edge; none when nothing does. */
  scrollEdge() {
    const box = this._scroller?.isConnected ? this._scroller : scrollerOf(this.root);
    if (!box) return null;
    const doc = this.root.ownerDocument;
    return { box, y: box === doc.scrollingElement ? 0 : box.getBoundingClientRect().top + box.clientTop };
  }

  /**
   * Where the view stands in the sheet: the first line reaching below the top of what scrolls it,
   * and how far that line's top stands from the edge. Held by a line rather than in pixels, so a
   * long sheet painted again, its far lines at new guesses, comes back to the same words.
   * @returns {{ line: number, dy: number } | null}
   */
  viewPlace() {
    const edge = this.page && this.scrollEdge();
    if (!edge) return null;
    const line = this.lineBelow(edge.y);
    const top = this.topOf(line);
    return top == null ? null : { line, dy: top - edge.y };
  }

  /** Scrolls the view back to a place `viewPlace` gave. @param {{ line: number, dy: number }} place */
  showPlace(place) {
    if (!this.page || place.line >= this.page.lines.length) return;
    if (this._dom.unbuilt) {
      const ix = this.heightIndex();
      this.buildTo(lineAtHeight(ix, topOfLine(ix, place.line + 1) + SELECTION_MARGIN_PX) + 2);
    }
    const edge = this.scrollEdge();
    const top = edge && this.topOf(place.line);
    if (top != null) edge.box.scrollTop += top - edge.y - place.dy;
  }

  /**
   * The index of the line whose element holds `node`, or -1.
   * @param {Node} node @returns {number}
   */
  lineIndexOf(node) {
    const el = this.lineElementOf(node);
    return el ? Number(el.getAttribute('data-l')) : -1;
  }

  /** The line element of `root` that holds `node`, or null. */
  lineElementOf(node) {
    let n = node?.nodeType === Node.TEXT_NODE ? node.parentNode : node;
    while (n && n.parentNode !== this.root) n = n.parentNode;
    return n && n.nodeType === Node.ELEMENT_NODE && n.hasAttribute('data-l') ? n : null;
  }

  /**
   * A screen point to a page position, or null.
   * @param {Node} node @param {number} off @returns {Pos|null}
   */
  pointToModel(node, off) {
    const lines = this.page?.lines;
    if (!lines || !node) return null;
    if (node === this.root) {
      if (off < lines.length) return { line: off, off: 0 };
      const last = lines.length - 1;
      return last < 0 ? null : { line: last, off: lineLength(lines[last]) };
    }
    // The element the point is in, even one the browser left behind the model's back.
    const el = this.lineElementOf(node);
    const k = el ? Number(el.getAttribute('data-l')) : -1;
    if (k < 0 || !lines[k]) return null;
    if (lines[k].type === 'locked') return { line: k, off: 0 };
    const range = this.root.ownerDocument.createRange();
    let count = 0;
    for (const leaf of leaves(el)) {
      if (leaf === node) { count += off; break; }
      if (leaf.nodeType === Node.TEXT_NODE) {
        if (!atOrBefore(range, leaf, leaf.length, node, off)) break;
        count += leaf.length;
      } else {
        const parent = leaf.parentNode;
        if (!atOrBefore(range, parent, indexInParent(leaf) + 1, node, off)) break;
        count += 1;
      }
    }
    return { line: k, off: Math.min(count, lineLength(lines[k])) };
  }

  /**
   * A page position to a screen point, or null when the line is not painted.
   * @param {Pos} pos @returns {{ node: Node, off: number }|null}
   */
  modelToPoint(pos) {
    return this.pointsIn(pos.line, [pos.off])?.[0] ?? null;
  }

  /**
   * Offsets in one line, in order, to screen points, in one walk over the line's element; null
   * when the line is not painted.
   * @param {number} k the line @param {number[]} offs ascending
   * @returns {{ node: Node, off: number }[]|null}
   */
  pointsIn(k, offs) {
    const line = this.page?.lines[k];
    const el = line && this.els.get(line);
    if (!el) return null;
    if (line.type === 'locked') return offs.map(() => ({ node: this.root, off: k }));
    const out = [];
    let n = 0;
    for (const leaf of leaves(el)) {
      const text = leaf.nodeType === Node.TEXT_NODE;
      const len = text ? leaf.length : 1;
      while (out.length < offs.length && (text ? offs[out.length] <= n + len : offs[out.length] <= n)) {
        out.push(text ? { node: leaf, off: offs[out.length] - n } : { node: leaf.parentNode, off: indexInParent(leaf) });
      }
      if (out.length === offs.length) return out;
      n += len;
    }
    const ph = el.lastChild;
    const end = ph?.nodeName === 'BR' && ph.hasAttribute('data-ph') ? { node: el, off: indexInParent(ph) } : { node: el, off: el.childNodes.length };
    while (out.length < offs.length) out.push(end);
    return out;
  }

  /** The screen's selection in page positions, or null when it is not in the sheet. @returns {Sel|null} */
  selection() {
    this.flushCaret();
    const s = this.root.ownerDocument.getSelection();
    if (!s || s.rangeCount === 0 || !this.root.contains(s.anchorNode)) return null;
    const a = this.pointToModel(s.anchorNode, s.anchorOffset);
    const b = a && this.pointToModel(s.focusNode, s.focusOffset);
    return a && b ? { a, b } : null;
  }

  /**
   * A screen range (a Range or StaticRange) to page positions, or null.
   * @param {AbstractRange} r @returns {Sel|null}
   */
  rangeToModel(r) {
    const a = this.pointToModel(r.startContainer, r.startOffset);
    const b = a && this.pointToModel(r.endContainer, r.endOffset);
    return a && b ? { a, b } : null;
  }

  /**
   * Puts the screen's selection on `sel` and scrolls its focus line into view. With `aside`, the
   * selection is only kept (readers take `_last`) and the screen's is let go: the focus stays
   * where it is, in a bar beside the sheet. Putting it on the screen would take the focus into
   * the sheet and make Chromium lay out and measure the sheet up to it, over 100 ms at 10,000
   * lines, only for the bar to take the focus straight back.
   * With `scroll` false the view stays where it is.
   * @param {Sel} sel
   * @param {{ aside?: boolean, scroll?: boolean }} [opts]
   */
  select(sel, opts = {}) {
    if (!this.page) return;
    const a = this.clamp(sel.a);
    const b = this.clamp(sel.b ?? sel.a);
    this._last = { a, b: { ...b } };
    if (this._dom.unbuilt) {
      // Every line the viewport wants round the selection's far end is built first.
      const ix = this.heightIndex();
      const k = Math.max(a.line, b.line);
      this.buildTo(lineAtHeight(ix, topOfLine(ix, k + 1) + SELECTION_MARGIN_PX) + 2);
    }
    // The caret goes into a line laid out, so the browser moves it on from there as ever.
    this.place();
    if (opts.aside) {
      this._caretDue = null;
      this.dropScreenSelection();
    } else if (this._inEvent) this.caretLater({ a, b });
    else this.putCaret({ a, b });
    // A view kept where it is keeps it from a scroll still waiting for its frame too.
    if (opts.scroll === false) {
      this._scrollTo = null;
      return;
    }
    this._scrollTo = this.page.lines[b.line] ?? this.page.lines[a.line];
    // Scrolling waits for the next frame: asking now would make the browser lay out the whole
    // sheet in the middle of a keystroke, and the frame lays it out anyway.
    if (!this._scrollPending) {
      this._scrollPending = true;
      requestAnimationFrame(() => {
        this._scrollPending = false;
        // Only the scroll: WebKitGTK, asked for layout in the frame's callback that had it
        // scroll (a measure pass run there), did not answer for minutes at 100,000 lines. The
        // lines round the line scrolled to are laid out already (see `place`); the rest of the
        // screen's come with the scroll's own pass.
        this.els.get(this._scrollTo)?.scrollIntoView({ block: 'nearest' });
      });
    }
  }

  /**
   * Runs `fn` as the editor's own input events run: a caret placed meanwhile goes on screen a
   * moment later (see `caretLater`). For edits made from controls beside the sheet.
   * @template T @param {() => T} fn @returns {T}
   */
  asInput(fn) {
    this._inEvent++;
    try {
      return fn();
    } finally {
      this._inEvent--;
    }
  }

  /** Puts the screen's selection on a page selection, now. */
  putCaret(sel) {
    this._caretDue = null;
    const pa = this.modelToPoint(this.clamp(sel.a));
    const pb = this.modelToPoint(this.clamp(sel.b));
    if (!pa || !pb) return;
    this.holdLeftSelection();
    this.root.ownerDocument.getSelection()?.setBaseAndExtent(pa.node, pa.off, pb.node, pb.off);
  }

  /**
   * Puts the screen's selection on `sel` once the input event being handled is over. Chromium
   * tells its browser side about every selection change made while it handles an input event,
   * measuring the text from the start of the sheet to the caret (and laying the sheet out first
   * to do so): 40 to 100 ms at 10,000 lines, where the same change a moment later costs nothing.
   * The caret goes on screen in the next task or before the next frame, whichever comes first,
   * and at once whenever the editor reads the screen's selection or handles another event.
   */
  caretLater(sel) {
    const first = !this._caretDue;
    this._caretDue = { sel, focus: this.root.ownerDocument.activeElement };
    if (!first) return;
    const ch = new MessageChannel();
    ch.port1.onmessage = () => this.flushCaret();
    ch.port2.postMessage(null);
    requestAnimationFrame(() => this.flushCaret());
  }

  /** Puts a caret that is waiting on screen; left waiting no longer once the focus moved away. */
  flushCaret() {
    const due = this._caretDue;
    if (!due) return;
    this._caretDue = null;
    if (!this.page) return;
    const doc = this.root.ownerDocument;
    const at = doc.activeElement;
    // A selection put in the sheet takes the focus there: an edit made from a control beside it
    // (Replace in the find bar) keeps its caret aside, and the focus stays in the control.
    const beside = !!at && at !== this.root && at !== doc.body && !this.root.contains(at);
    if (at === due.focus && !beside) this.putCaret(due.sel);
    // The focus went elsewhere first (a button keeps the document's selection where it was):
    // what the screen still shows in the sheet is from before the edit, so it is let go and
    // readers take `_last`, as they do whenever the selection is not in the sheet.
    else this.dropScreenSelection();
  }

  /**
   * Lets go of the screen's selection in the sheet before a paint that may rebuild many lines:
   * Chromium keeps a live selection up to date through every replaced element, which made
   * painting a whole selected sheet three times slower. The caller selects again after.
   */
  dropScreenSelection() {
    const s = this.root.ownerDocument.getSelection();
    if (!s?.rangeCount || !this.root.contains(s.anchorNode)) return;
    this.holdLeftSelection();
    s.removeAllRanges();
  }

  /**
   * Before a paint that may rebuild many lines, with the selection to be put back after. On a
   * long sheet showing only some lines, a focused sheet's selection is parked as a caret between
   * two lines, by the focus line, which rebuilding costs nothing to keep: dropped, Chromium,
   * finding a focused sheet without a selection, looks for the first place shown from the
   * sheet's start, a walk over thousands of lines not shown (over a second at 10,000 lines).
   * Elsewhere it is dropped, which tells the browser side nothing in the middle of a key.
   */
  parkScreenSelection() {
    const doc = this.root.ownerDocument;
    if (!this._vp.on || doc.activeElement !== this.root || !this._last) {
      this.dropScreenSelection();
      return;
    }
    const k = Math.min(this._last.b.line, this.root.childNodes.length);
    this.holdLeftSelection();
    doc.getSelection()?.setBaseAndExtent(this.root, k, this.root, k);
  }

  /** A position held within the page, so a selection kept across an edit never points past it. */
  clamp(pos) {
    const lines = this.page.lines;
    const line = Math.max(0, Math.min(pos.line, lines.length - 1));
    const off = lines[line] ? Math.max(0, Math.min(pos.off, lineLength(lines[line]))) : 0;
    return { line, off };
  }

  /**
   * A press outside the lines' words (the sheet's margins, below its last line, between lines):
   * the caret goes to the nearest place (see `nearestPos`), the selection extended with Shift.
   * @param {number} x @param {number} y client coordinates @param {boolean} [extend]
   */
  pressAt(x, y, extend = false) {
    if (!this.page) return;
    this.pressTo(nearestPos(this, x, y), extend);
    // A drag from there selects on, as a drag begun on the words does.
    const doc = this.root.ownerDocument;
    const move = (e) => {
      if (!(e.buttons & 1) || !this.page) up();
      else this.pressTo(nearestPos(this, e.clientX, e.clientY), true);
    };
    const up = () => {
      doc.removeEventListener('mousemove', move);
      doc.removeEventListener('mouseup', up);
    };
    doc.addEventListener('mousemove', move);
    doc.addEventListener('mouseup', up);
  }

  /** Focuses the sheet and puts the caret at `pos`, or extends the selection there. */
  pressTo(pos, extend = false) {
    const from = extend ? this.currentSel()?.a : null;
    this.focus();
    this.select({ a: from ?? pos, b: pos });
  }

  /** Focuses the sheet without scrolling. */
  focus() {
    this.root.focus({ preventScroll: true });
  }

  /**
   * The selection commands and edits work on: the screen's, else the last one known. A caret
   * still on its way to the screen is read from `_last`, so reading it never puts it there early.
   */
  currentSel() {
    return this._caretDue ? this._last : this.selection() ?? this._last;
  }

  /**
   * The one way to change the page: records undo, runs `fn`, paints, places the caret, reports.
   * @param {string|null|undefined} kind "insert", "space", "delete" or none
   * @param {(sel: Sel) => Pos|Sel|unknown} fn makes the change; returns where the caret goes
   * @param {Sel} [at] the selection to work on, instead of the screen's
   * @param {boolean} [same] join the step on top whatever its kind
   * @param {boolean} [near] `fn` changes in place only the lines of the selection it is given
   *   and of the place it returns, putting lines in or taking them out only between them: the
   *   paint then compares only those lines (typing, Enter, deleting)
   */
  edit(kind, fn, at, same, near = false) {
    const page = this.page;
    if (!page) return undefined;
    this.settleUndo();
    const sel = copySel(at ?? this.currentSel() ?? { a: { line: 0, off: 0 } });
    const top = this.undo.at(-1);
    const now = Date.now();
    const joins = !!top && (same || (!!kind && top.kind === kind && now - top.at < COALESCE_MS
      && sameSel(sel, this._lastEditSel)));
    if (joins) {
      top.at = now;
    } else {
      this.undo.push({ snap: near ? this.snapshotNear(sel) : snapshot(page), sel: copySel(sel), kind: kind ?? null, at: now });
      if (this.undo.length > UNDO_CAP) this.undo.shift();
    }
    this.redo.length = 0;
    const out = fn(copySel(sel));
    if (!isCaret(sel)) this.parkScreenSelection();
    const ends = (s) => (s && typeof s === 'object' ? ('line' in s ? [s.line] : 'a' in s ? [s.a.line, (s.b ?? s.a).line] : []) : []);
    const was = ends(sel);
    this.paint(near ? { was, now: [...ends(out), ...was] } : undefined);
    if (out && typeof out === 'object' && 'line' in out) this.select({ a: out, b: out });
    else if (out && typeof out === 'object' && 'a' in out) this.select(out);
    else this.select(sel);
    // The caret may still be on its way to the screen; it is going exactly where `_last` says.
    this._lastEditSel = (this._caretDue ? null : this.selection()) ?? copySel(this._last);
    this.report();
    this.opts.onChange?.();
    return out;
  }

  /**
   * The snapshot before an edit that changes in place only the lines of `sel` and of the place it
   * leaves the caret (see `edit`): copied at once only round them, with every list item next to
   * them (the paint settles those lists' depths), the rest once the frame is out.
   * @param {Sel} sel @returns {object}
   */
  snapshotNear(sel) {
    const lines = this.page.lines;
    const [p, q] = ordered(sel);
    // The line before may take the caret's words (a join), and a line either side be settled.
    let from = Math.max(0, p.line - 2);
    let to = Math.min(lines.length - 1, q.line + 2);
    while (from > 0 && lines[from - 1].type === 'item') from--;
    while (to < lines.length - 1 && lines[to + 1].type === 'item') to++;
    const snap = snapshotAround(this.page, from, to);
    this._sharedSnap = snap;
    // In a task of its own after the one just after the frame, where the measure pass runs.
    afterFrame(() => setTimeout(() => { if (this._sharedSnap === snap) this.settleUndo(); }));
    return snap;
  }

  /** Copies whatever the last undo snapshot still shares with the page. */
  settleUndo() {
    if (!this._sharedSnap) return;
    settleSnapshot(this._sharedSnap);
    this._sharedSnap = null;
  }

  /**
   * Undo (`back` true) or redo one step.
   * @param {boolean} back
   */
  step(back) {
    const page = this.page;
    if (!page) return;
    this.settleUndo();
    const [from, to] = back ? [this.undo, this.redo] : [this.redo, this.undo];
    const taken = from.pop();
    if (!taken) return;
    to.push({ snap: snapshot(page), sel: this.selection() ?? copySel(taken.sel), kind: null, at: 0 });
    restore(page, taken.snap);
    // A page stepped back to what the file holds still counts as changed.
    page.edited = true;
    this.parkScreenSelection();
    this.paint();
    this.select(taken.sel);
    this._lastEditSel = null;
    this.report();
    this.opts.onChange?.();
  }

  /**
   * A named command from keys, toolbar or window.
   * @param {'b'|'i'|'style'|'list'|'link'|'indent'|'outdent'|'tick'|'undo'|'redo'} name
   * @param {unknown} [arg]
   */
  command(name, arg) {
    const page = this.page;
    if (!page) return;
    const sel = this.currentSel();
    if (!sel && !(name === 'tick' && arg != null)) return;
    switch (name) {
      case 'b':
      case 'i':
        if (isCaret(sel)) this.arm(name, sel);
        else this.edit(null, (s) => { toggleMark(page, s, name); });
        return;
      case 'style':
        this.edit(null, (s) => { setStyle(page, s, arg); });
        return;
      case 'list':
        this.edit(null, (s) => { toggleList(page, s, arg); });
        return;
      case 'link':
        this.linkCommand(sel, arg || null);
        return;
      case 'indent':
      case 'outdent':
        this.edit(null, (s) => {
          const [p, q] = ordered(s);
          for (let k = p.line; k <= q.line; k++) {
            if (page.lines[k]?.type !== 'item') continue;
            if (name === 'indent') indent(page, k);
            else outdent(page, k);
          }
        });
        return;
      case 'tick': {
        const k = arg ?? sel.b.line;
        if (!isTodo(page.lines[k] ?? {})) return;
        this.edit(null, () => { toggleDone(page, k); }, sel ?? undefined);
        this.opts.onTick?.(isDone(page.lines[k]));
        return;
      }
      case 'undo':
        this.step(true);
        return;
      case 'redo':
        this.step(false);
    }
  }

  /** Sets or removes a link over a selection, over the whole link at a caret, or types one. */
  linkCommand(sel, href) {
    const page = this.page;
    if (!isCaret(sel)) {
      this.edit(null, (s) => { setLink(page, s, href); });
      return;
    }
    const at = linkAt(page, sel.b);
    if (at) {
      const whole = { a: { line: sel.b.line, off: at.from }, b: { line: sel.b.line, off: at.to } };
      this.edit(null, () => { setLink(page, whole, href); return whole; });
      return;
    }
    if (!href) return;
    this.edit(null, (s) => {
      const line = page.lines[s.b.line];
      const marks = { ...(marksAt(line, s.b.off) ?? {}), a: [['href', href]] };
      return insertText(page, s, href, marks);
    });
  }

  /** Arms a mark at a caret for the next letters typed there (Ctrl+B, Ctrl+I with nothing selected). */
  arm(name, sel) {
    const base = this.pending ?? marksAt(this.page.lines[sel.b.line], sel.b.off) ?? {};
    const marks = { ...base };
    if (marks[name]) delete marks[name];
    else marks[name] = true;
    this.pending = marks;
    this._pendingAt = { ...sel.b };
    this.report();
  }

  /** The armed marks when typing over `sel` should take them; clears them either way. */
  takePending(sel) {
    const marks = this.pending && samePos(sel.a, this._pendingAt) ? this.pending : undefined;
    this.pending = null;
    this._pendingAt = null;
    return marks;
  }

  /**
   * Types text over a selection, with the armed marks when they apply.
   * @param {string|null} kind @param {string} text @param {Sel} [at]
   */
  type(kind, text, at) {
    this.edit(kind, (s) => insertText(this.page, s, text, this.takePending(s)), at, false, true);
  }

  /**
   * What the toolbar shows, or null with no page or no selection known.
   * @returns {object|null}
   */
  state() {
    const page = this.page;
    const sel = page && this.currentSel();
    const line = sel && page.lines[sel.b.line];
    if (!line) return null;
    let b;
    let i;
    if (isCaret(sel)) {
      const marks = (this.pending && samePos(this._pendingAt, sel.b) ? this.pending : marksAt(line, sel.b.off)) ?? {};
      b = !!marks.b;
      i = !!marks.i;
    } else {
      b = hasMark(page, sel, 'b');
      i = hasMark(page, sel, 'i');
    }
    return {
      style: styleOf(line) ?? null,
      list: line.type === 'item' ? listKindOf(line) ?? null : null,
      locked: line.type === 'locked',
      b,
      i,
      link: line.type === 'locked' ? null : linkAt(page, sel.b) ?? null,
      canUndo: this.undo.length > 0,
      canRedo: this.redo.length > 0,
    };
  }

  /** Tells the window the state. */
  report() {
    this.opts.onState?.(this.state());
  }

  /**
   * Pastes plain text over the selection as one edit.
   * @param {string} text
   */
  paste(text) {
    if (!text || !this.page) return;
    this.edit(null, (s) => pasteText(this.page, s, text), undefined, false, true);
  }
}
