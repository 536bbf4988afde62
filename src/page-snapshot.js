// Undo snapshots: copies of what edits change (lines, attributes, runs, list objects),
// sharing every node read from the file, which nothing changes in place.

import { copyMarks, copyPairs } from './page-lines.js';

/** @typedef {{ edited: boolean, lines: import('./page-lines.js').Line[] }} Snapshot */

function copyLines(lines) {
  const lists = new Map();
  return lines.map((line) => {
    if (line.type === 'locked') return { type: line.type, src: line.src, sep: line.sep };
    const copy = { ...line, attrs: copyPairs(line.attrs), runs: line.runs.map((r) => ({ text: r.text, m: copyMarks(r.m) })) };
    if (line.type === 'item') {
      if (line.subAttrs) copy.subAttrs = copyPairs(line.subAttrs);
      let list = lists.get(line.list);
      if (!list) {
        list = { ...line.list, attrs: copyPairs(line.list.attrs) };
        lists.set(line.list, list);
      }
      copy.list = list;
    }
    return copy;
  });
}

/**
 * A copy of the page's lines and its `edited` flag.
 * @param {import('./page-lines.js').Page} page
 * @returns {Snapshot}
 */
export function snapshot(page) {
  return { edited: page.edited, lines: copyLines(page.lines) };
}

/**
 * Puts a fresh copy of the snapshot's lines and `edited` into the page; the snapshot stays
 * as it was and can be restored again.
 * @param {import('./page-lines.js').Page} page
 * @param {Snapshot} snap
 */
export function restore(page, snap) {
  page.lines = copyLines(snap.lines);
  page.edited = snap.edited;
}
