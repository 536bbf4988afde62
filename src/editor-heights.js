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
 * per row in lines of several rows; the letters a row of the sheet's width is taken to hold
 * until a line of several rows is measured (`firstPerRow`); and a count that grows whenever the guesses move
 * enough to be made again for every line not measured (`g`, with the letters per row it was
 * taken at).
 * @typedef {{ byEl: WeakMap<Element, number>, byLine: WeakMap<object, number>, key: string,
 *   least: Map<string, number>, rowPx: number, letters: number, rows: number, g: number, perRow: number,
 *   firstPerRow: number }} Heights
 * @returns {Heights}
 */
export function newHeights() {
  return { byEl: new WeakMap(), byLine: new WeakMap(), key: '', least: new Map(), rowPx: 0, letters: 0, rows: 0, g: 0, perRow: 0, firstPerRow: 0 };
}

/**
 * A letter's width, in ems, for guessing rows from the sheet's width: a little under what the
 * sheet's face averages in running text (0.48 em), so a first guess errs short and the first
 * paint lays out a screen's lines whole rather than too few.
 */
const LETTER_EM = 0.45;

/**
 * Makes `h` the heights of the sheet `root` at its width and text size now: all new when either
 * changed, as every height measured before is wrong then, with rows guessed from the width until
 * a line of several rows is measured. Reads the sheet's box: call it with the sheet empty or laid
 * out.
 * @param {Heights} h @param {HTMLElement} root
 */
export function atSize(h, root) {
  const style = getComputedStyle(root);
  const key = `${root.clientWidth}:${style.fontSize}`;
  if (key === h.key) return;
  Object.assign(h, newHeights(), { key, g: h.g + 1 });
  const em = parseFloat(style.fontSize);
  h.rowPx = parseFloat(style.lineHeight) || em * 1.5;
  const width = root.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  h.firstPerRow = width > 0 && em > 0 ? width / (LETTER_EM * em) : 0;
}

/** Guesses are made again for every line once the letters per row seen move by more than this part. */
const GUESS_DRIFT = 0.1;

// A line not built yet has no element: its kind is the element it will be built as.
const kindOf = (line, el) => (line.type === 'locked' ? 'locked' : el ? el.localName : lineTag(line));

/**
 * A line's height as measured, if it has been.
 * @param {Heights} h @param {object} line @param {Element} el
 * @returns {number | undefined}
 */
export function knownHeight(h, line, el) {
  return h.byEl.get(el) ?? h.byLine.get(line);
}

/**
 * A line's height as guessed from its kind and length.
 * @param {Heights} h @param {object} line @param {Element} el
 * @param {(line: object) => number} lengthOf its letters
 */
export function guessHeight(h, line, el, lengthOf) {
  const kind = kindOf(line, el);
  const one = h.least.get(kind) ?? h.least.get('p') ?? FIRST_GUESS_PX;
  if (!h.rowPx || kind === 'locked') return one;
  if (h.rows && h.perRow) return one + (Math.max(1, Math.ceil(lengthOf(line) / h.perRow)) - 1) * h.rowPx;
  // No line of several rows measured yet: its rows from the sheet's width. Taken for one row, a
  // sheet of long paragraphs had its first paint lay out ten times the lines it then kept (in
  // WebKitGTK, 140 ms of a cold start, where the lines kept took 12 ms).
  if (!h.firstPerRow) return one;
  return Math.max(one, FIRST_GUESS_PX + (Math.max(1, Math.ceil(lengthOf(line) / h.firstPerRow)) - 1) * h.rowPx);
}

/**
 * Measures the lines of the laid-out runs `[from, to]` of the sheet `root`, whose line elements
 * are `kids` for the page lines `lines`, into `h` and the height index `ix`. Reads only boxes
 * already laid out for the frame.
 * @param {Heights} h @param {HTMLElement} root @param {HTMLCollection} kids @param {object[]} lines
 * @param {[number, number][]} runs @param {(line: object) => number} lengthOf
 * @param {HeightIndex} ix
 */
export function measureRuns(h, root, kids, lines, runs, lengthOf, ix) {
  atSize(h, root);
  const keep = (k, px) => {
    h.byLine.set(lines[k], px);
    setHeight(ix, k, px);
    if (h.byEl.get(kids[k]) === px) return;
    h.byEl.set(kids[k], px);
    if (px <= 0) return;
    const kind = kindOf(lines[k], kids[k]);
    const least = h.least.get(kind);
    if (least == null || px < least) {
      h.least.set(kind, px);
      h.g++;
    }
    const one = h.least.get(kind);
    const rows = 1 + Math.round((px - one) / h.rowPx);
    if (kind !== 'locked' && rows >= 2) {
      // The last row of a line is half full on the whole.
      h.letters += lengthOf(lines[k]);
      h.rows += rows - 0.5;
      const perRow = h.letters / h.rows;
      if (!h.perRow || Math.abs(perRow - h.perRow) > GUESS_DRIFT * h.perRow) {
        h.perRow = perRow;
        h.g++;
      }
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
      // A line's advance takes in the margin the line after it collapses with its own, which a
      // line standing for a run out of layout does not have: the last line of a run is measured
      // only while the line after it is laid out too (else a heading after it, in and out of
      // layout, would move every line below by its margin, and the run's end with them).
      if (k > to && el.hasAttribute('data-gap')) break;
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

/** Lines per chunk of a height index: a top is one look-up by halves and at most this many adds. */
const CHUNK = 256;

/**
 * The heights of a sheet's lines in order, with the sums of chunks of them, so that the top of
 * any line and the line at any height are found without walking the lines. Chunks from `clean`
 * on have their tops (and those marked in `dirty`, their sums) worked out again only when read.
 * `measured` marks the lines whose height was measured rather than guessed, so that new
 * guesses are put in for the others only (see `reguess`).
 * @typedef {{ hs: Float64Array, measured: Uint8Array, n: number, sums: Float64Array, tops: Float64Array,
 *   dirty: Uint8Array, clean: number }} HeightIndex
 */

function allocate(cap) {
  const chunks = Math.ceil(cap / CHUNK) + 1;
  return { hs: new Float64Array(cap), measured: new Uint8Array(cap), sums: new Float64Array(chunks), tops: new Float64Array(chunks + 1), dirty: new Uint8Array(chunks) };
}

/**
 * A height index of `n` lines: line k `knownAt(k)` tall where that gives a height, marked as
 * measured when `guessAt` is given, else `guessAt(k)`.
 * @param {number} n @param {(k: number) => number | undefined} knownAt
 * @param {(k: number) => number} [guessAt] @returns {HeightIndex}
 */
export function newIndex(n, knownAt, guessAt) {
  const ix = { ...allocate(Math.max(n, CHUNK)), n, clean: 0 };
  for (let k = 0; k < n; k++) {
    const px = knownAt(k);
    if (px != null) {
      ix.hs[k] = px;
      if (guessAt) ix.measured[k] = 1;
    } else {
      ix.hs[k] = guessAt(k);
    }
  }
  ix.dirty.fill(1);
  return ix;
}

/**
 * Puts a new guess in for every line not measured. Building the index afresh instead, for the
 * guesses moved by the first lines measured after a long sheet opens, took 46-52 ms at 100,000
 * lines, most of it looking each line up among the heights measured.
 * @param {HeightIndex} ix @param {(k: number) => number} guessAt
 */
export function reguess(ix, guessAt) {
  for (let k = 0; k < ix.n; k++) if (!ix.measured[k]) ix.hs[k] = guessAt(k);
  ix.dirty.fill(1);
  ix.clean = 0;
}

/** Sets line k's height as measured. @param {HeightIndex} ix @param {number} k @param {number} px */
export function setHeight(ix, k, px) {
  ix.measured[k] = 1;
  if (ix.hs[k] === px) return;
  ix.hs[k] = px;
  const c = (k / CHUNK) | 0;
  ix.dirty[c] = 1;
  if (c < ix.clean) ix.clean = c;
}

/**
 * Takes `removed` lines out from line `at` on and puts lines of the heights `added` in their
 * place, those marked in `measured` as measured.
 * @param {HeightIndex} ix @param {number} at @param {number} removed @param {number[]} added
 * @param {number[]} [measured] 1 for each line added whose height was measured
 */
export function spliceHeights(ix, at, removed, added, measured = []) {
  const n = ix.n - removed + added.length;
  if (n > ix.hs.length) {
    const bigger = allocate(Math.ceil(n * 1.5));
    bigger.hs.set(ix.hs.subarray(0, at));
    bigger.hs.set(ix.hs.subarray(at + removed, ix.n), at + added.length);
    bigger.measured.set(ix.measured.subarray(0, at));
    bigger.measured.set(ix.measured.subarray(at + removed, ix.n), at + added.length);
    Object.assign(ix, bigger, { clean: 0 });
    ix.dirty.fill(1);
  } else {
    ix.hs.copyWithin(at + added.length, at + removed, ix.n);
    ix.measured.copyWithin(at + added.length, at + removed, ix.n);
  }
  ix.hs.set(added, at);
  for (let j = 0; j < added.length; j++) ix.measured[at + j] = measured[j] ? 1 : 0;
  ix.n = n;
  // Every line from `at` on may sit in another chunk now.
  const c = (at / CHUNK) | 0;
  ix.dirty.fill(1, c);
  if (c < ix.clean) ix.clean = c;
}

/** Works out the sums and tops of the chunks up to chunk `c` (inclusive). */
function settle(ix, c) {
  for (let j = ix.clean; j <= c; j++) {
    if (ix.dirty[j]) {
      let s = 0;
      for (let k = j * CHUNK, end = Math.min(ix.n, k + CHUNK); k < end; k++) s += ix.hs[k];
      ix.sums[j] = s;
      ix.dirty[j] = 0;
    }
    ix.tops[j + 1] = ix.tops[j] + ix.sums[j];
  }
  if (c + 1 > ix.clean) ix.clean = c + 1;
}

const lastChunk = (ix) => Math.max(0, Math.ceil(ix.n / CHUNK) - 1);

/**
 * How far line k's top stands below the first line's top; k = n gives the height of them all.
 * @param {HeightIndex} ix @param {number} k @returns {number}
 */
export function topOfLine(ix, k) {
  if (k <= 0) return 0;
  if (k >= ix.n) {
    settle(ix, lastChunk(ix));
    return ix.tops[lastChunk(ix) + 1];
  }
  const c = (k / CHUNK) | 0;
  settle(ix, c);
  let y = ix.tops[c];
  for (let j = c * CHUNK; j < k; j++) y += ix.hs[j];
  return y;
}

/**
 * The line whose height holds `y` (measured from the first line's top): the first when y is
 * above it, the last when below every line.
 * @param {HeightIndex} ix @param {number} y @returns {number}
 */
export function lineAtHeight(ix, y) {
  if (ix.n === 0 || y <= 0) return 0;
  const last = lastChunk(ix);
  settle(ix, last);
  // The last chunk whose top is at or above y.
  let lo = 0;
  let hi = last;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (ix.tops[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  let top = ix.tops[lo];
  for (let k = lo * CHUNK, end = Math.min(ix.n, k + CHUNK); k < end; k++) {
    top += ix.hs[k];
    if (top > y) return k;
  }
  return ix.n - 1;
}
