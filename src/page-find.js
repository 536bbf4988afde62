// Find and replace over the page's text lines. A match never spans two lines, and locked
// lines are never searched. Without match case, letters compare by Unicode simple case
// folding, code point by code point.

import { foldText } from './casefold.js';
import { isText, lineLength, lineText, marksAt, setRuns, sliceRuns, spliceRuns } from './page-lines.js';
import { cleanText } from './page-text.js';

/** @typedef {{ line: number, from: number, to: number }} Match */

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;
// Whether an offset falls between the two halves of a surrogate pair.
const splitsPair = (s, k) => k > 0 && k < s.length && isHigh(s.charCodeAt(k - 1)) && isLow(s.charCodeAt(k));

/**
 * Each line's text and its case folding, by its runs array: the page model gives a line a new
 * runs array whenever its words change, so a search after an edit, or at every letter typed into
 * a query, reads and folds only the lines changed since the last one.
 * @type {WeakMap<object, { text: string, folded: string | null }>}
 */
const texts = new WeakMap();

function textOf(line) {
  let t = texts.get(line.runs);
  if (!t) {
    t = { text: lineText(line), folded: null };
    texts.set(line.runs, t);
  }
  return t;
}

/**
 * Every match of a literal query, in page order; matches never overlap.
 * @param {import('./page-lines.js').Page} page
 * @param {string} query
 * @param {{ matchCase?: boolean }} [options]
 * @returns {Match[]}
 */
export function findMatches(page, query, options = {}) {
  return countMatches(page, query, options).first;
}

/**
 * The number of matches of a literal query, records of the first `keep` of them in page order,
 * and the index of the match exactly over `sel` (-1 when none). The find bar counts again after
 * every edit and at every letter typed into its query, and shows at most a few thousand: making a
 * record of each of 35,000 matches of a common word cost more than the search itself.
 * Given `from`, also the index of the first match that does not start before it (`next`, the
 * total when none) and, in `around`, the records of that match, of the ones just before and just
 * after it, and of the last match: all that going to the next or previous match needs.
 * @param {import('./page-lines.js').Page} page
 * @param {string} query
 * @param {{ matchCase?: boolean }} [options]
 * @param {number} [keep] how many records to make
 * @param {{ a: { line: number, off: number }, b: { line: number, off: number } } | null} [sel]
 *   in document order
 * @param {{ line: number, off: number } | null} [from]
 * @returns {{ total: number, first: Match[], at: number, next: number,
 *   around: { before: Match | null, at: Match | null, after: Match | null, last: Match | null } }}
 */
export function countMatches(page, query, options = {}, keep = Infinity, sel = null, from = null) {
  /** @type {Match[]} */
  const first = [];
  let total = 0;
  let at = -1;
  let next = -1;
  const around = { before: null, at: null, after: null, last: null };
  // The match before the one being looked at, as numbers: a record only when it is wanted.
  let prevLine = -1;
  let prevFrom = 0;
  const done = () => {
    if (prevLine >= 0) around.last = { line: prevLine, from: prevFrom, to: prevFrom + q.length };
    // Past every match, the one before the place is the last.
    if (next < 0) around.before = around.last;
    return { total, first, at, next: next < 0 ? total : next, around };
  };
  if (!query) return { total, first, at, next: 0, around };
  const matchCase = !!options?.matchCase;
  const q = matchCase ? query : foldText(query);
  // Only a selection over exactly one match's letters can be on one.
  const on = sel && sel.a.line === sel.b.line && sel.b.off - sel.a.off === q.length ? sel.a : null;
  const { lines } = page;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (!isText(line)) continue;
    const t = textOf(line);
    const s = matchCase ? t.text : (t.folded ??= foldText(t.text));
    let k = s.indexOf(q);
    if (k < 0) continue;
    const text = t.text;
    while (k >= 0) {
      // Code points match whole: a match may not begin or end inside a surrogate pair.
      if (splitsPair(text, k) || splitsPair(text, k + q.length)) {
        k = s.indexOf(q, k + 1);
        continue;
      }
      if (total < keep) first.push({ line: i, from: k, to: k + q.length });
      if (on && on.line === i && on.off === k) at = total;
      if (from) {
        if (next < 0 && (i > from.line || (i === from.line && k >= from.off))) {
          next = total;
          around.at = { line: i, from: k, to: k + q.length };
          if (prevLine >= 0) around.before = { line: prevLine, from: prevFrom, to: prevFrom + q.length };
        } else if (next >= 0 && next === total - 1) {
          around.after = { line: i, from: k, to: k + q.length };
        }
        prevLine = i;
        prevFrom = k;
      }
      total++;
      k = s.indexOf(q, k + q.length);
    }
  }
  return done();
}

/**
 * Replaces one match just found; the new words take the marks of its first letter.
 * @param {import('./page-lines.js').Page} page
 * @param {Match} match
 * @param {string} text
 * @returns {{ line: number, off: number }} the caret after the new words
 */
export function replaceMatch(page, match, text) {
  const line = page.lines[match.line];
  if (!isText(line)) return { line: match.line, off: match.from };
  const m = match.from < lineLength(line) ? sliceRuns(line.runs, match.from, match.from + 1)[0].m : marksAt(line, match.from);
  const clean = cleanText(text);
  setRuns(page, line, spliceRuns(line.runs, match.from, match.to, clean ? [{ text: clean, m }] : []));
  return { line: match.line, off: match.from + clean.length };
}

/**
 * Replaces every match, the last first so the earlier offsets still hold.
 * @param {import('./page-lines.js').Page} page
 * @param {string} query
 * @param {string} text
 * @param {{ matchCase?: boolean }} [options]
 * @returns {{ count: number, caret: { line: number, off: number } | null }}
 */
export function replaceAll(page, query, text, options = {}) {
  return replaceMatches(page, findMatches(page, query, options), text);
}

/**
 * Replaces matches just found (in page order, as `findMatches` gives them), the last first so
 * the earlier offsets still hold.
 * @param {import('./page-lines.js').Page} page
 * @param {Match[]} matches
 * @param {string} text
 * @returns {{ count: number, caret: { line: number, off: number } | null }}
 */
export function replaceMatches(page, matches, text) {
  if (!matches.length) return { count: 0, caret: null };
  const last = matches[matches.length - 1];
  let off = last.from + text.length;
  for (const m of matches) if (m !== last && m.line === last.line) off += text.length - (m.to - m.from);
  for (let k = matches.length - 1; k >= 0; k--) replaceMatch(page, matches[k], text);
  return { count: matches.length, caret: { line: last.line, off } };
}
