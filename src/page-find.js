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
 * Every match of a literal query, in page order; matches never overlap.
 * @param {import('./page-lines.js').Page} page
 * @param {string} query
 * @param {{ matchCase?: boolean }} [options]
 * @returns {Match[]}
 */
export function findMatches(page, query, options = {}) {
  /** @type {Match[]} */
  const out = [];
  if (!query) return out;
  const fold = options?.matchCase ? (s) => s : foldText;
  const q = fold(query);
  page.lines.forEach((line, i) => {
    if (!isText(line)) return;
    const text = lineText(line);
    const s = fold(text);
    for (let k = s.indexOf(q); k >= 0; ) {
      // Code points match whole: a match may not begin or end inside a surrogate pair.
      if (splitsPair(text, k) || splitsPair(text, k + q.length)) {
        k = s.indexOf(q, k + 1);
        continue;
      }
      out.push({ line: i, from: k, to: k + q.length });
      k = s.indexOf(q, k + q.length);
    }
  });
  return out;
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
  const matches = findMatches(page, query, options);
  if (!matches.length) return { count: 0, caret: null };
  const last = matches[matches.length - 1];
  let off = last.from + text.length;
  for (const m of matches) if (m !== last && m.line === last.line) off += text.length - (m.to - m.from);
  for (let k = matches.length - 1; k >= 0; k--) replaceMatch(page, matches[k], text);
  return { count: matches.length, caret: { line: last.line, off } };
}
