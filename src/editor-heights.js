// How tall the lines of a long sheet stand, for the runs of lines that are not shown. Such a run
// has no boxes of its own: one of its lines stands for all of it, as tall as they would be
// together, so that the scroll bar and every place on screen stay where the whole sheet puts
// them. A line's height is its advance, from its top to the top of the line after it (margins
// and their collapsing included), measured while it is shown, or guessed from its kind and its
// length until it has been.

import { lineTag } from './editor-paint.js';

/** Before any line of a sheet has been measured: about one row of words and a line's margin. */
const FIRST_GUESS_PX = 28;

/**
 * A new record of measured heights, by element and by line (a line brought back on another tab
 * has a new element; a line changed by an edit is a new record in the same element), valid for
 * one width and text size of the sheet (`key`). Beside them, what guesses are made from: the
 * least advance seen of each kind of line (one row), the height of a row, and the letters seen
 * per row in lines of several rows; and a count that grows whenever a measure changes (`v`).
 * @typedef {{ byEl: WeakMap<Element, number>, byLine: WeakMap<object, number>, key: string,
 *   least: Map<string, number>, rowPx: number, letters: number, rows: number, v: number }} Heights
 * @returns {Heights}
 */
export function newHeights() {
  return { byEl: new WeakMap(), byLine: new WeakMap(), key: '', least: new Map(), rowPx: 0, letters: 0, rows: 0, v: 0 };
}

// A line not built yet has no element: its kind is the element it will be built as.
const kindOf = (line, el) => (line.type === 'locked' ? 'locked' : el ? el.localName : lineTag(line));

/**
 * A line's height: as measured, else guessed.
 * @param {Heights} h @param {object} line @param {Element} el
 * @param {(line: object) => number} lengthOf its letters, asked only for a guess
 */
export function heightOf(h, line, el, lengthOf) {
  const known = h.byEl.get(el) ?? h.byLine.get(line);
  if (known != null) return known;
  const kind = kindOf(line, el);
  const one = h.least.get(kind) ?? h.least.get('p') ?? FIRST_GUESS_PX;
  if (!h.rows || !h.rowPx || kind === 'locked') return one;
  const perRow = h.letters / h.rows;
  return one + (Math.max(1, Math.ceil(lengthOf(line) / perRow)) - 1) * h.rowPx;
}

/**
 * Measures the lines of the shown runs `[from, to]` of the sheet `root`, whose line elements are
 * `kids` for the page lines `lines`. Reads only boxes already laid out for the frame.
 * @param {Heights} h @param {HTMLElement} root @param {HTMLCollection} kids @param {object[]} lines
 * @param {[number, number][]} runs @param {(line: object) => number} lengthOf
 */
export function measureRuns(h, root, kids, lines, runs, lengthOf) {
  const style = getComputedStyle(root);
  const key = `${root.clientWidth}:${style.fontSize}`;
  if (key !== h.key) {
    // Another width or text size: every height measured before is wrong now.
    Object.assign(h, newHeights(), { key, v: h.v + 1 });
    h.rowPx = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.5;
  }
  const keep = (k, px) => {
    // The element's measure is what sums read first: only a change to it changes a sum.
    h.byLine.set(lines[k], px);
    if (h.byEl.get(kids[k]) === px) return;
    h.v++;
    h.byEl.set(kids[k], px);
    if (px <= 0) return;
    const kind = kindOf(lines[k], kids[k]);
    const least = h.least.get(kind);
    if (least == null || px < least) h.least.set(kind, px);
    const one = h.least.get(kind);
    const rows = 1 + Math.round((px - one) / h.rowPx);
    if (kind !== 'locked' && rows >= 2) {
      // The last row of a line is half full on the whole.
      h.letters += lengthOf(lines[k]);
      h.rows += rows - 0.5;
    }
  };
  for (const [from, to] of runs) {
    let prev = -1;
    let prevTop = 0;
    for (let k = from; k < kids.length && k <= to + 1; k++) {
      const el = kids[k];
      // A hidden line (a comment) stands no height.
      if (!el.getClientRects().length) {
        if (k <= to) keep(k, 0);
        continue;
      }
      const top = el.getBoundingClientRect().top;
      if (prev >= 0) keep(prev, top - prevTop);
      prev = k;
      prevTop = top;
    }
    if (prev === kids.length - 1 && prev <= to) {
      const last = kids[prev];
      keep(prev, last.getBoundingClientRect().height + parseFloat(getComputedStyle(last).marginBottom));
    }
  }
}
