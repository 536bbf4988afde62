// The find and replace bar. Its matches are never kept: every press and every edit works them out
// again from the sheet in front, so a tab switched under the bar is never the sheet a Replace
// lands on. Matches are shown through the CSS Custom Highlight API, which writes nothing into
// the sheet's elements; of the first 2,000, those near the lines on screen, the band following
// the screen as it scrolls.
import { findMatches, countMatches, replaceMatch, replaceMatches } from './page.js';
import { caretKeeper } from './app-dialog.js';
import { keyOf } from './keys.js';
import { frontTab, listen } from './app-window.js';

/** @typedef {import('./app-window.js').Win} Win */

/** Only the first this many matches are highlighted; the count covers them all. */
export const HIGHLIGHT_MAX = 2000;

const $ = (id) => document.getElementById(id);
const query = () => /** @type {HTMLInputElement} */ ($('find-q')).value;
const replacement = () => /** @type {HTMLInputElement} */ ($('find-r')).value;
const hasHighlights = () => typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';

/** Whether the bar is open. */
export const findOpen = () => !$('find').hidden;

const before = (p, q) => p.line < q.line || (p.line === q.line && p.off < q.off);

/**
 * The matches of the query in the sheet in front.
 * @param {Win} win
 */
function matchesNow(win) {
  const page = win.editor.page;
  return page ? findMatches(page, query(), { matchCase: win.find.matchCase }) : [];
}

/**
 * The count of the query's matches in the sheet in front, records of the first `HIGHLIGHT_MAX`
 * (all the highlights need), and the index of the one the selection is on (-1 when none).
 * @param {Win} win
 */
function countNow(win) {
  const page = win.editor.page;
  if (!page) return { total: 0, first: [], at: -1 };
  return countMatches(page, query(), { matchCase: win.find.matchCase }, HIGHLIGHT_MAX, selectionNow(win));
}

/**
 * The selection in document order (the screen's, else the last one known), or none.
 * @param {Win} win
 */
function selectionNow(win) {
  const { editor } = win;
  if (!editor.page) return null;
  // A caret still on its way to the screen is read from where it is going.
  const sel = editor.currentSel();
  if (!sel) return null;
  const b = sel.b ?? sel.a;
  return before(b, sel.a) ? { a: b, b: sel.a } : { a: sel.a, b };
}

/**
 * Which of the first 2,000 matches are highlighted: those on the lines on screen, the current
 * one, and those on the lines nearest the screen up to this many more, within this many lines
 * either side. Chromium marks every range of every highlight again before the next frame whenever
 * a highlight or the sheet changes: 2,000 ranges took more than a frame's whole budget at every
 * letter typed, in the bar or in the sheet, where what can be seen needs a few dozen.
 */
const BAND_RANGES = 300;
const BAND_LINES = 150;

/** @param {Win} win */
function clearHighlights(win) {
  if (win?.find) {
    win.find.drawn = new Map();
    win.find.band = null;
    win.find.onRange = null;
    placeUnderline(win);
  }
  if (!hasHighlights()) return;
  CSS.highlights.delete('ruvo-find');
  CSS.highlights.delete('ruvo-find-on');
}

/**
 * The first and last lines on screen, as the editor last told them (see `findViewport`).
 * @param {Win} win
 */
function screenLines(win) {
  const { editor } = win;
  const view = win.find.view;
  if (view?.page === editor.page) return view.lines;
  const lines = editor.linesOnScreen();
  win.find.view = { page: editor.page, lines };
  return lines;
}

/** The first of the first `n` matches on line `line` or after it (`n` when none). */
function firstOnLine(matches, n, line) {
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (matches[mid].line < line) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Whether a line's matches are highlighted (see `BAND_RANGES`): the band grows from the lines on
 * screen a whole line at a time, the nearer side first, while the ranges it adds fit.
 * @param {Win} win
 */
function nearScreen(win, matches, n, current) {
  const [top, bottom] = screenLines(win);
  let a = firstOnLine(matches, n, top);
  let b = firstOnLine(matches, n, bottom + 1);
  let room = BAND_RANGES;
  let lo = top - BAND_LINES;
  let hi = bottom + BAND_LINES;
  let upOpen = true;
  let downOpen = true;
  for (;;) {
    const up = upOpen && a > 0 && matches[a - 1].line >= lo ? matches[a - 1].line : -1;
    const down = downOpen && b < n && matches[b].line <= hi ? matches[b].line : -1;
    if (up < 0 && down < 0) break;
    const takeUp = up >= 0 && (down < 0 || top - up <= down - bottom);
    const line = takeUp ? up : down;
    const from = takeUp ? firstOnLine(matches, a, line) : b;
    const to = takeUp ? a : firstOnLine(matches, n, line + 1);
    if (to - from > room) {
      // The band stops short of this line on this side.
      if (takeUp) [lo, upOpen] = [line + 1, false];
      else [hi, downOpen] = [line - 1, false];
      continue;
    }
    room -= to - from;
    if (takeUp) a = from;
    else b = to;
  }
  const on = current >= 0 && current < n ? matches[current].line : -1;
  win.find.band = { page: win.editor.page, lo, hi, top, bottom };
  return (i) => (i >= lo && i <= hi) || i === on;
}

/**
 * The editor measured the sheet (a frame after a change, a scroll, a resize) and tells which
 * lines are on screen: the current match's underline goes under it again, and the highlights are
 * drawn again when the screen has moved through half the band beyond it on either side.
 * @param {Win} win @param {{ from: number, to: number }} view
 */
function findViewport(win, view) {
  if (!win.find) return;
  win.find.view = { page: win.editor.page, lines: [view.from, view.to] };
  placeUnderline(win);
  const { band } = win.find;
  if (!findOpen() || !band || band.page !== win.editor.page || win.find.replacing) return;
  const last = win.editor.page.lines.length - 1;
  if ((band.lo > 0 && view.from - band.lo < (band.top - band.lo) / 2)
    || (band.hi < last && band.hi - view.to < (band.hi - band.bottom) / 2)) {
    // Only the highlights: the count may be showing what a Replace all did.
    const { first, at } = countNow(win);
    drawHighlights(win, first, at);
  }
}

/**
 * The current match's underline, drawn as bars in the sheet's panel under each of its boxes
 * rather than as a text decoration of its highlight: Chromium walks the whole sheet again at
 * every change of a highlight styled with a decoration, 15 to 30 ms at 10,000 lines, and the
 * current match changes at every letter typed into the query.
 * @param {Win} win
 */
function placeUnderline(win) {
  const panel = $('sheet');
  let marks = panel.querySelector(':scope > .find-marks');
  const r = findOpen() ? win.find.onRange : null;
  const boxes = [];
  if (r && r.startContainer.isConnected && r.endContainer.isConnected) {
    const live = document.createRange();
    try {
      live.setStart(r.startContainer, r.startOffset);
      live.setEnd(r.endContainer, r.endOffset);
      boxes.push(...[...live.getClientRects()].filter((b) => b.width > 0));
    } catch {
      // A range its nodes no longer hold is drawn again at the next count.
    }
  }
  if (!boxes.length) {
    // Nothing to measure: taking the bars away needs no layout.
    marks?.replaceChildren();
    return;
  }
  if (!marks) {
    marks = document.createElement('div');
    marks.className = 'find-marks';
    marks.setAttribute('aria-hidden', 'true');
    panel.append(marks);
  }
  const at = panel.getBoundingClientRect();
  const x0 = panel.scrollLeft - at.left - panel.clientLeft;
  const y0 = panel.scrollTop - at.top - panel.clientTop;
  while (marks.childElementCount > boxes.length) marks.lastChild.remove();
  while (marks.childElementCount < boxes.length) marks.append(document.createElement('div'));
  // Moved and sized by a transform alone, which needs no layout: a bar's place or width set as
  // such would have Chromium lay the whole sheet's panel out again at every letter of the query.
  boxes.forEach((b, k) => {
    const bar = /** @type {HTMLElement} */ (marks.children[k]);
    bar.style.transform = `translate(${b.left + x0}px, ${b.bottom + y0 - 2}px) scaleX(${b.width})`;
  });
}

const matchKey = (m) => m.from + ':' + m.to;
const makeRange = (a, b) => new StaticRange({ startContainer: a.node, startOffset: a.off, endContainer: b.node, endOffset: b.off });

/**
 * The screen ranges of the first `n` matches on the lines `near` takes, one walk per line, each
 * with its match's index. A line not painted again since it was last drawn on keeps
 * its ranges, so a recount after an edit makes ranges only for the lines the edit painted again.
 * @param {Win} win
 * @returns {{ k: number, r: StaticRange }[]}
 */
function rangesOf(win, matches, n, near) {
  const { editor } = win;
  const lines = editor.page.lines;
  const old = win.find.drawn;
  /** @type {Map<object, { sig: object, at: Map<string, StaticRange> }>} */
  const drawn = new Map();
  const out = [];
  for (let k = 0; k < n; ) {
    const i = matches[k].line;
    let end = k;
    while (end < n && matches[end].line === i) end++;
    const line = lines[i];
    const el = editor.els.get(line);
    if (el && near(i)) {
      const was = old.get(line);
      // A line painted again has a new signature; one not painted again still holds the same nodes.
      const sig = editor.sigs.get(line);
      const kept = was && was.sig === sig ? was.at : null;
      const at = new Map();
      const missing = [];
      for (let j = k; j < end; j++) {
        const r = kept?.get(matchKey(matches[j]));
        if (r) at.set(matchKey(matches[j]), r);
        else missing.push(matches[j]);
      }
      const pts = missing.length ? editor.pointsIn(i, missing.flatMap((m) => [m.from, m.to])) : null;
      if (pts) missing.forEach((m, x) => at.set(matchKey(m), makeRange(pts[2 * x], pts[2 * x + 1])));
      for (let j = k; j < end; j++) {
        const r = at.get(matchKey(matches[j]));
        if (r) out.push({ k: j, r });
      }
      drawn.set(line, { sig, at });
    }
    k = end;
  }
  win.find.drawn = drawn;
  return out;
}

/**
 * Puts `ranges` in the named highlight, in order, keeping the highlight and leaving it untouched
 * when it already holds exactly those: every change to a highlight makes Chromium mark all the
 * sheet's ranges again.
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

/**
 * Highlights the first of `matches` near the screen; `current` may lie past those given.
 * @param {Win} win
 */
function drawHighlights(win, matches, current) {
  if (!hasHighlights() || !findOpen() || !win.editor.page) return clearHighlights(win);
  const n = Math.min(matches.length, HIGHLIGHT_MAX);
  if (!n) win.find.band = null;
  const shown = rangesOf(win, matches, n, n ? nearScreen(win, matches, n, current) : null);
  putHighlight('ruvo-find', shown.filter((s) => s.k !== current).map((s) => s.r));
  const on = shown.filter((s) => s.k === current).map((s) => s.r);
  putHighlight('ruvo-find-on', on);
  win.find.onRange = on[0] ?? null;
  // The underline is placed in the editor's next measure pass, with the layout read once.
  win.editor.requestMeasure();
}

/**
 * Shows the count and the highlights.
 * @param {Win} win
 * @param {{ line: number, from: number, to: number }[]} matches in page order: all of them, or
 *   the first when `total` is given
 * @param {number} current the match the selection is on, or -1
 * @param {string} [text] shown instead of the count
 * @param {number} [total] how many matches there are
 */
export function findCount(win, matches, current, text, total = matches.length) {
  if (win.find) win.find.later = null;
  const el = $('find-count');
  const q = query();
  let shown;
  if (text != null) shown = text;
  else if (!q) shown = '';
  else if (!total) shown = 'No matches';
  else if (current >= 0) shown = `${current + 1} of ${total}`;
  else shown = total === 1 ? '1 match' : `${total} matches`;
  if (el.textContent !== shown) el.textContent = shown;
  el.classList.toggle('none', !!q && !total && text == null);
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
 * @param {Win} win
 * @param {1 | -1} [dir]
 * @param {boolean} [stay]
 */
export function findGo(win, dir = 1, stay = false) {
  const page = win.editor.page;
  const sel = selectionNow(win);
  // One count, with records of the first matches and of those beside the selection only: a
  // letter typed into the query runs this, and the first letters match almost every line.
  const c = page && query()
    ? countMatches(page, query(), { matchCase: win.find.matchCase }, HIGHLIGHT_MAX, sel, sel?.a ?? { line: 0, off: 0 })
    : null;
  if (!c?.total) return findCount(win, [], -1);
  const n = c.total;
  const { around } = c;
  let k;
  let m;
  if (c.at >= 0) {
    // The match the selection is on is the first not before the selection's start.
    if (stay) [k, m] = [c.at, around.at];
    else if (dir === 1) [k, m] = c.at + 1 < n ? [c.at + 1, around.after] : [0, c.first[0]];
    else [k, m] = c.at > 0 ? [c.at - 1, around.before] : [n - 1, around.last];
  } else if (dir === 1) {
    [k, m] = c.next < n ? [c.next, around.at] : [0, c.first[0]];
  } else {
    [k, m] = c.next > 0 ? [c.next - 1, around.before] : [n - 1, around.last];
  }
  const to = { a: { line: m.line, off: m.from }, b: { line: m.line, off: m.to } };
  // From the bar, the match is selected beside the screen (the focus stays in the bar, and
  // the current match's highlight shows it); from anywhere else, on the screen.
  if ($('find').contains(document.activeElement)) win.editor.select(to, { aside: true });
  else win.editor.select(to);
  findCount(win, c.first, k, undefined, n);
}

/**
 * Counts and highlights again for the sheet in front, when the bar is open.
 * @param {Win} win
 */
export function findRecount(win) {
  if (!findOpen() || win.find.replacing) return;
  if (!win.editor.page) return findCount(win, [], -1);
  const { total, first, at } = countNow(win);
  findCount(win, first, at, undefined, total);
}

function showReplace(on) {
  $('find-rrow').hidden = !on;
  const more = $('find-more');
  more.setAttribute('aria-expanded', String(on));
  more.setAttribute('aria-label', on ? 'Hide replace' : 'Show replace');
}

/**
 * Opens the bar, with the replace row when asked; only with a sheet in front.
 * @param {Win} win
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

/**
 * Closes the bar and puts the caret back in the sheet on the match last selected.
 * @param {Win} win
 */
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
 * @param {Win} win
 */
function quietly(win, fn) {
  win.find.replacing = true;
  try {
    win.editor.asInput(fn);
  } finally {
    win.find.replacing = false;
  }
}

/**
 * Replaces the match the selection is on, then selects the next; with none, finds the next.
 * @param {Win} win
 */
export function replaceOne(win) {
  const { editor } = win;
  if (!editor.page) return;
  const page = editor.page;
  const sel = selectionNow(win);
  if (!query() || countMatches(page, query(), { matchCase: win.find.matchCase }, 0, sel).at < 0) return findGo(win, 1);
  const back = keepFocus();
  const m = { line: sel.a.line, from: sel.a.off, to: sel.b.off };
  quietly(win, () => editor.edit(null, () => replaceMatch(page, m, replacement()), { a: { line: m.line, off: m.from }, b: { line: m.line, off: m.to } }));
  back();
  findGo(win, 1);
}

/**
 * Replaces every match as one edit, so one undo brings them all back.
 * @param {Win} win
 */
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
  // What is left to find is counted and highlighted after the frame that shows the new words:
  // the press ends as soon as the sheet has them. A count made in between (an edit, a letter in
  // the query) is newer, and this one is then dropped.
  const said = 'Replaced ' + count;
  findCount(win, [], -1, said, 0);
  const later = (win.find.later = {});
  requestAnimationFrame(() => setTimeout(() => {
    if (win.find.later !== later) return;
    win.find.later = null;
    if (!findOpen() || win.editor.page !== page) return;
    const { total, first, at } = countNow(win);
    findCount(win, first, at, said, total);
  }));
}

/** @param {Win} win */
function barKeys(win, e) {
  if (e.isComposing || e.keyCode === 229) return;
  const key = keyOf(e);
  if (key === 'Escape') {
    e.preventDefault();
    closeFind(win);
  } else if (key === 'Enter' && e.target === $('find-q')) {
    e.preventDefault();
    findGo(win, e.shiftKey ? -1 : 1);
  } else if (key === 'Enter' && e.target === $('find-r')) {
    e.preventDefault();
    replaceOne(win);
  }
}

/**
 * Wires the bar's buttons, fields and keys, and has it follow the window's changes.
 * @param {Win} win
 */
export function wireFind(win) {
  win.find = { matchCase: false, replacing: false, drawn: new Map(), band: null, view: null, onRange: null, later: null };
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
  // The bar closes with no sheet in front, and counts again for each sheet brought to the front
  // and after each edit.
  listen(win, (c) => {
    if (c.front && !frontTab(win)) closeFind(win);
    else if (c.front || c.kind === 'edit') findRecount(win);
    else if (c.kind === 'viewport') findViewport(win, c.view);
  });
}
