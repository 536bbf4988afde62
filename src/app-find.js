// The find and replace bar. Its matches are never kept: every press and every edit works them out
// again from the sheet in front, so a tab switched under the bar is never the sheet a Replace
// lands on. Matches are shown through the CSS Custom Highlight API, which writes nothing into
// the sheet's elements.
import { findMatches, replaceMatch, replaceMatches } from './page.js';
import { caretKeeper } from './app-dialog.js';

/** Only this many matches are highlighted; the count covers them all. */
export const HIGHLIGHT_MAX = 2000;

const $ = (id) => document.getElementById(id);
const query = () => /** @type {HTMLInputElement} */ ($('find-q')).value;
const replacement = () => /** @type {HTMLInputElement} */ ($('find-r')).value;
const hasHighlights = () => typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';

/** Whether the bar is open. */
export const findOpen = () => !$('find').hidden;

const before = (p, q) => p.line < q.line || (p.line === q.line && p.off < q.off);

/**
 * The find bar's state: whether case must match (never stored), whether a replacement is being
 * made just now, and the highlights' ranges now shown (to keep those an edit left alone).
 * @typedef {{ matchCase: boolean, replacing: boolean, shown: object[] }} FindState
 */

/** The matches of the query in the sheet in front. */
function matchesNow(win) {
  const page = win.editor.page;
  return page ? findMatches(page, query(), { matchCase: win.find.matchCase }) : [];
}

/** The selection in document order (the screen's, else the last one known), or none. */
function selectionNow(win) {
  const { editor } = win;
  if (!editor.page) return null;
  // A caret still on its way to the screen is read from where it is going.
  const sel = editor.currentSel();
  if (!sel) return null;
  const b = sel.b ?? sel.a;
  return before(b, sel.a) ? { a: b, b: sel.a } : { a: sel.a, b };
}

/** The first match that does not start before `pos` (matches.length when none). */
function firstFrom(matches, pos) {
  let lo = 0;
  let hi = matches.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const m = matches[mid];
    if (before({ line: m.line, off: m.from }, pos)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The index of the match the selection is exactly on, or -1. */
function currentOf(matches, sel) {
  if (!sel) return -1;
  const k = firstFrom(matches, sel.a);
  const m = matches[k];
  return m && m.line === sel.a.line && m.from === sel.a.off && m.line === sel.b.line && m.to === sel.b.off ? k : -1;
}

function clearHighlights(win) {
  if (win?.find) win.find.shown = [];
  if (!hasHighlights()) return;
  CSS.highlights.delete('ruvo-find');
  CSS.highlights.delete('ruvo-find-on');
}

/**
 * The screen ranges of the first `n` matches, one walk per line, each with its match's index.
 * A match on a line whose element and words are those it was last drawn on keeps the range it
 * had, so a recount after an edit makes ranges only for the lines the edit painted again.
 * @returns {{ k: number, r: StaticRange, line: object, el: Element, runs: object, from: number, to: number }[]}
 */
function rangesOf(win, matches, n) {
  const { editor } = win;
  const lines = editor.page.lines;
  /** @type {Map<object, any[]>} */
  const old = new Map();
  for (const s of win.find.shown) (old.get(s.line) ?? old.set(s.line, []).get(s.line)).push(s);
  const out = [];
  for (let k = 0; k < n; ) {
    const at = matches[k].line;
    let end = k;
    while (end < n && matches[end].line === at) end++;
    const line = lines[at];
    const el = editor.els.get(line);
    const had = old.get(line)?.filter((s) => s.el === el && s.runs === line.runs);
    const pts = had?.length ? null : editor.pointsIn(at, matches.slice(k, end).flatMap((m) => [m.from, m.to]));
    for (let j = k; j < end; j++) {
      const { from, to } = matches[j];
      let r = had?.find((s) => s.from === from && s.to === to)?.r;
      if (!r && had?.length) {
        const p = editor.pointsIn(at, [from, to]);
        r = p && makeRange(p[0], p[1]);
      } else if (!r && pts) r = makeRange(pts[2 * (j - k)], pts[2 * (j - k) + 1]);
      if (r) out.push({ k: j, r, line, el, runs: line.runs, from, to });
    }
    k = end;
  }
  return out;
}

const makeRange = (a, b) => new StaticRange({ startContainer: a.node, startOffset: a.off, endContainer: b.node, endOffset: b.off });

/**
 * Puts `ranges` in the named highlight, in order, keeping the highlight and leaving it untouched
 * when it already holds exactly those: every change to a highlight makes Chromium mark all the
 * sheet's ranges again before the next frame.
 */
function putHighlight(name, ranges) {
  const hl = CSS.highlights.get(name);
  if (!ranges.length) {
    if (hl) CSS.highlights.delete(name);
    return;
  }
  if (hl && hl.size === ranges.length) {
    let k = 0;
    let same = true;
    for (const r of hl) if (r !== ranges[k++]) { same = false; break; }
    if (same) return;
  }
  if (!hl) {
    CSS.highlights.set(name, new Highlight(...ranges));
    return;
  }
  hl.clear();
  for (const r of ranges) hl.add(r);
}

function drawHighlights(win, matches, current) {
  if (!hasHighlights() || !findOpen() || !win.editor.page) return clearHighlights(win);
  const shown = rangesOf(win, matches, Math.min(matches.length, HIGHLIGHT_MAX));
  win.find.shown = shown;
  putHighlight('ruvo-find', shown.filter((s) => s.k !== current).map((s) => s.r));
  putHighlight('ruvo-find-on', shown.filter((s) => s.k === current).map((s) => s.r));
}

/**
 * Shows the count and the highlights.
 * @param {any} win
 * @param {{ line: number, from: number, to: number }[]} matches
 * @param {number} current the match the selection is on, or -1
 * @param {string} [text] shown instead of the count
 */
export function findCount(win, matches, current, text) {
  const el = $('find-count');
  const q = query();
  let shown;
  if (text != null) shown = text;
  else if (!q) shown = '';
  else if (!matches.length) shown = 'No matches';
  else if (current >= 0) shown = `${current + 1} of ${matches.length}`;
  else shown = matches.length === 1 ? '1 match' : `${matches.length} matches`;
  if (el.textContent !== shown) el.textContent = shown;
  el.classList.toggle('none', !!q && !matches.length && text == null);
  drawHighlights(win, matches, current);
}

/** The focus and the field's selection, to put back after the sheet takes them. */
function keepFocus() {
  const at = document.activeElement;
  if (!(at instanceof HTMLElement) || !$('find').contains(at)) return () => {};
  const field = at instanceof HTMLInputElement ? [at.selectionStart, at.selectionEnd, at.selectionDirection] : null;
  return () => {
    if (document.activeElement !== at) at.focus({ preventScroll: true });
    if (field) /** @type {HTMLInputElement} */ (at).setSelectionRange(field[0], field[1], field[2] ?? undefined);
  };
}

/**
 * Selects the next match (dir 1) or the previous one (dir -1), wrapping; with `stay`, keeps the
 * one the selection is on.
 * @param {any} win
 * @param {1 | -1} [dir]
 * @param {boolean} [stay]
 */
export function findGo(win, dir = 1, stay = false) {
  const matches = matchesNow(win);
  if (!matches.length) return findCount(win, matches, -1);
  const sel = selectionNow(win);
  const on = currentOf(matches, sel);
  const n = matches.length;
  let k;
  if (on >= 0) {
    k = stay ? on : (on + dir + n) % n;
  } else {
    const start = sel?.a ?? { line: 0, off: 0 };
    const first = firstFrom(matches, start);
    k = dir === 1 ? (first < n ? first : 0) : (first > 0 ? first - 1 : n - 1);
  }
  const m = matches[k];
  const to = { a: { line: m.line, off: m.from }, b: { line: m.line, off: m.to } };
  // From the bar, the match is selected beside the screen (the focus stays in the bar, and
  // the current match's highlight shows it); from anywhere else, on the screen.
  if ($('find').contains(document.activeElement)) win.editor.select(to, { aside: true });
  else win.editor.select(to);
  findCount(win, matches, k);
}

/** Counts and highlights again for the sheet in front, when the bar is open. */
export function findRecount(win) {
  if (!findOpen() || win.find.replacing) return;
  if (!win.editor.page) return findCount(win, [], -1);
  const matches = matchesNow(win);
  findCount(win, matches, currentOf(matches, selectionNow(win)));
}

function showReplace(on) {
  $('find-rrow').hidden = !on;
  const more = $('find-more');
  more.setAttribute('aria-expanded', String(on));
  more.setAttribute('aria-label', on ? 'Hide replace' : 'Show replace');
}

/**
 * Opens the bar, with the replace row when asked; only with a sheet in front.
 * @param {any} win
 * @param {boolean} [replace]
 */
export function openFind(win, replace = false) {
  if (!win.editor.page) return;
  $('find').hidden = false;
  $('t-find').setAttribute('aria-expanded', 'true');
  showReplace(replace);
  const q = /** @type {HTMLInputElement} */ ($('find-q'));
  q.focus();
  q.select();
  findRecount(win);
}

/** Closes the bar and puts the caret back in the sheet on the match last selected. */
export function closeFind(win) {
  if (!findOpen()) return;
  const restore = caretKeeper(win);
  $('find').hidden = true;
  $('t-find').setAttribute('aria-expanded', 'false');
  clearHighlights(win);
  restore();
}

/**
 * Runs a replacement without the recount every edit asks for (the caller counts once after it),
 * and with the caret put on screen a moment later, as the Editor does inside its own input
 * events: placed now, right after many lines were painted again, it would make Chromium lay the
 * whole sheet out before the press is over, where the next frame does it anyway.
 */
function quietly(win, fn) {
  win.find.replacing = true;
  try {
    win.editor.asInput(fn);
  } finally {
    win.find.replacing = false;
  }
}

/** Replaces the match the selection is on, then selects the next; with none, finds the next. */
export function replaceOne(win) {
  const { editor } = win;
  if (!editor.page) return;
  const matches = matchesNow(win);
  const k = currentOf(matches, selectionNow(win));
  if (k < 0) return findGo(win, 1);
  const back = keepFocus();
  const page = editor.page;
  const m = matches[k];
  quietly(win, () => editor.edit(null, () => replaceMatch(page, m, replacement()), { a: { line: m.line, off: m.from }, b: { line: m.line, off: m.to } }));
  back();
  findGo(win, 1);
}

/** Replaces every match as one edit, so one undo brings them all back. */
export function replaceEvery(win) {
  const { editor } = win;
  if (!editor.page || !query()) return;
  const page = editor.page;
  const found = matchesNow(win);
  if (!found.length) return findCount(win, [], -1);
  const back = keepFocus();
  let count = 0;
  quietly(win, () => editor.edit(null, () => {
    const done = replaceMatches(page, found, replacement());
    count = done.count;
    return done.caret;
  }));
  back();
  const matches = matchesNow(win);
  findCount(win, matches, currentOf(matches, selectionNow(win)), 'Replaced ' + count);
}

function barKeys(win, e) {
  if (e.isComposing || e.keyCode === 229) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    closeFind(win);
  } else if (e.key === 'Enter' && e.target === $('find-q')) {
    e.preventDefault();
    findGo(win, e.shiftKey ? -1 : 1);
  } else if (e.key === 'Enter' && e.target === $('find-r')) {
    e.preventDefault();
    replaceOne(win);
  }
}

/**
 * Wires the bar's buttons, fields and keys.
 * @param {any} win
 */
export function wireFind(win) {
  win.find = { matchCase: false, replacing: false, shown: [] };
  const on = (id, fn) => $(id).addEventListener('click', fn);
  on('find-prev', () => findGo(win, -1));
  on('find-next', () => findGo(win, 1));
  on('find-close', () => closeFind(win));
  on('find-one', () => replaceOne(win));
  on('find-all', () => replaceEvery(win));
  on('find-more', () => showReplace($('find-rrow').hidden));
  on('find-case', () => {
    win.find.matchCase = !win.find.matchCase;
    $('find-case').setAttribute('aria-pressed', String(win.find.matchCase));
    findGo(win, 1, true);
  });
  $('find-q').addEventListener('input', () => findGo(win, 1, true));
  $('find').addEventListener('keydown', (e) => barKeys(win, e));
}
