// Which lines of a long sheet are laid out. A sheet of more than `OUT_ABOVE` lines lays out only
// the lines within some pixels of the screen, of both ends of the selection and of the sheet's
// two ends; every other run of lines stands out of layout (`data-off`), stood for by its first
// line (`data-gap`) as tall as the run's lines together, as the height index has them, so that
// the scroll bar and every place on screen stay where the whole sheet puts them.
//
// Left in layout, Chromium walks every line at every key (placing them, handing the input method
// the text of the whole sheet, preparing their paint): at 10,000 lines a letter took 42 ms to the
// frame, 13 ms out of layout; bold over the whole sheet 1 s, 0.2 s. In WebKitGTK a sheet of
// 100,000 lines opens at all only so. Left to the browser (`content-visibility: auto`), a
// 100,000-line sheet took 13 s to its first frame, not 5.5 s.
import { lineAtHeight, topOfLine } from './editor-heights.js';

/**
 * A sheet of more lines than this leaves its far lines out of layout. Measured in Chromium, one
 * page at a time against ProseMirror and Lexical (bench/editor/run): see the README's figures.
 */
export const OUT_ABOVE = 500;
/** Pixels laid out beyond the screen's top and bottom: a wheel's turn or a page finds its lines. */
export const SCREEN_MARGIN_PX = 1000;
/**
 * Pixels laid out either side of each end of the selection: the browser moves the caret itself
 * (arrows, Page Down) only through lines laid out, a screen at a time at most.
 */
export const SELECTION_MARGIN_PX = 2400;
/** Pixels laid out at the sheet's two ends, where Ctrl+Home, Ctrl+End and the scroll bar go. */
export const ENDS_PX = 2000;

/**
 * The runs of lines to lay out, in order, each `[from, to]` inclusive. The first paint of a sheet
 * put on screen (`first`, the screen not measured yet) takes the screen's margin everywhere: it
 * lays out what its frame shows and a screen's worth round the selection and at the ends, and the
 * measure pass just after that frame the rest. What the first paint lays out, its frame waits
 * for: in WebKitGTK the full margins doubled the lines a sheet of long paragraphs first laid out.
 * @param {import('./editor-heights.js').HeightIndex} ix the heights of the sheet's lines
 * @param {{ top: number, bottom: number }} screen what the screen shows, in pixels from the first line's top
 * @param {number[]} ends the lines of the selection's ends, laid out with their margins
 * @param {number[]} [bare] lines laid out by themselves (where the screen's selection still stands)
 * @param {boolean} [first] the first paint, before the screen is measured
 * @returns {[number, number][]}
 */
export function wantedRuns(ix, screen, ends, bare = [], first = false) {
  const n = ix.n;
  if (!n) return [];
  const total = topOfLine(ix, n);
  const clamp = (k) => Math.max(0, Math.min(n - 1, k));
  const endsPx = first ? SCREEN_MARGIN_PX : ENDS_PX;
  const selectionPx = first ? SCREEN_MARGIN_PX : SELECTION_MARGIN_PX;
  const bands = [
    [lineAtHeight(ix, screen.top - SCREEN_MARGIN_PX), lineAtHeight(ix, screen.bottom + SCREEN_MARGIN_PX)],
    [0, lineAtHeight(ix, endsPx)],
    [lineAtHeight(ix, total - endsPx), n - 1],
  ];
  for (const end of ends) {
    const k = clamp(end);
    bands.push([lineAtHeight(ix, topOfLine(ix, k) - selectionPx), lineAtHeight(ix, topOfLine(ix, k + 1) + selectionPx)]);
  }
  for (const k of bare) bands.push([clamp(k), clamp(k)]);
  bands.sort((x, y) => x[0] - y[0]);
  /** @type {[number, number][]} */
  const runs = [];
  for (const [from, to] of bands) {
    const last = runs.at(-1);
    if (last && from <= last[1] + 1) last[1] = Math.max(last[1], to);
    else runs.push([from, to]);
  }
  return runs;
}

/**
 * The runs of lines out of layout between the runs laid out, each `[from, to]` inclusive, with
 * the height it stands for.
 * @param {import('./editor-heights.js').HeightIndex} ix @param {[number, number][]} runs
 * @returns {{ from: number, to: number, px: number }[]}
 */
export function gapsBetween(ix, runs) {
  const out = [];
  let at = 0;
  for (const [from, to] of [...runs, [ix.n, ix.n]]) {
    if (from > at) out.push({ from: at, to: from - 1, px: topOfLine(ix, from) - topOfLine(ix, at) });
    at = to + 1;
  }
  return out;
}

/**
 * What the editor keeps of the lines laid out: the runs, the elements laid out and those standing
 * for gaps (with the height each stands at), whether far lines are out of layout at all, the
 * screen as last measured (pixels from the first line's top) and whether it has been, and the
 * line at its top (`anchor`); `cut`, the first lines laid out after a run out of layout.
 * @typedef {{ on: boolean, runs: [number, number][], shown: Set<Element>, stands: Map<Element, string>, cut: Set<Element>,
 *   screen: { top: number, bottom: number }, measured: boolean, anchor: { el: Element, y: number }|null }} Viewport
 * @returns {Viewport}
 */
export function newViewport() {
  return { on: false, runs: [], shown: new Set(), stands: new Map(), cut: new Set(), screen: { top: 0, bottom: 0 }, measured: false, anchor: null };
}

/** Lets a line stand for a run of lines out of layout no more. */
function unGap(el) {
  el.removeAttribute('data-gap');
  el.style.removeProperty('--gap');
  if (!el.getAttribute('style')) el.removeAttribute('style');
}

/**
 * Lays out the runs `runs` of the sheet whose line elements are `kids` (the first `built` of the
 * sheet's lines; the last gap stands for the lines not built yet too) and takes every other
 * line out of layout. Only the lines that change are touched, so a keystroke costs a few hundred
 * look-ups. Gives whether any line changed.
 * @param {Viewport} vp @param {Element} root @param {HTMLCollection} kids
 * @param {[number, number][]} runs @param {{ from: number, to: number, px: number }[]} gaps
 */
export function applyRuns(vp, root, kids, runs, gaps) {
  const built = kids.length;
  let changed = false;
  const shown = new Set();
  const cut = new Set();
  for (const [from, to] of runs) {
    // The first line laid out after a run out of layout has no top margin: the line before it
    // was measured with that margin taken in, and the run stands as tall as it measured.
    if (from > 0 && from < built) {
      cut.add(kids[from]);
      if (!kids[from].hasAttribute('data-cut')) { kids[from].setAttribute('data-cut', ''); changed = true; }
    }
    for (let k = from; k <= Math.min(to, built - 1); k++) {
      const el = kids[k];
      shown.add(el);
      if (el.hasAttribute('data-off')) { el.removeAttribute('data-off'); changed = true; }
      if (el.hasAttribute('data-gap')) { unGap(el); changed = true; }
    }
  }
  const stands = new Map();
  for (const { from, to, px } of gaps) {
    // The run's first line that can have a box stands for it.
    let k = from;
    const end = Math.min(to, built - 1);
    while (k <= end && kids[k].hidden) k++;
    if (k > end) continue;
    const el = kids[k];
    const value = `${px.toFixed(1)}px`;
    stands.set(el, value);
    if (el.hasAttribute('data-off')) { el.removeAttribute('data-off'); changed = true; }
    if (vp.stands.get(el) !== value || !el.hasAttribute('data-gap')) {
      el.setAttribute('data-gap', '');
      el.style.setProperty('--gap', value);
      changed = true;
    }
  }
  const hide = (el) => {
    if (el.parentNode !== root || shown.has(el) || stands.has(el)) return;
    if (el.hasAttribute('data-gap')) unGap(el);
    if (!el.hasAttribute('data-off')) { el.setAttribute('data-off', ''); changed = true; }
  };
  // A sheet become long (lines pasted) still lays out every line painted while it was short.
  if (!vp.on) for (const el of root.querySelectorAll(':scope > :not([data-off])')) hide(el);
  for (const el of vp.shown) hide(el);
  for (const el of vp.stands.keys()) hide(el);
  for (const el of vp.cut) {
    if (!cut.has(el) && el.hasAttribute('data-cut')) { el.removeAttribute('data-cut'); changed = true; }
  }
  vp.on = true;
  vp.runs = runs;
  vp.shown = shown;
  vp.stands = stands;
  vp.cut = cut;
  return changed;
}

/**
 * Lays out every line again (a sheet no longer long). Gives whether any line changed.
 * @param {Viewport} vp @param {Element} root
 */
export function layOutAll(vp, root) {
  const was = vp.on;
  if (was) {
    for (const el of root.querySelectorAll(':scope > [data-off]')) el.removeAttribute('data-off');
    for (const el of root.querySelectorAll(':scope > [data-gap]')) unGap(el);
    for (const el of root.querySelectorAll(':scope > [data-cut]')) el.removeAttribute('data-cut');
  }
  Object.assign(vp, { on: false, runs: [], shown: new Set(), stands: new Map(), cut: new Set() });
  return was;
}
