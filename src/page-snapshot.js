// Undo snapshots: copies of what edits change in place (lines, their attribute lists, list
// objects), sharing every node read from the file, which nothing changes in place.
//
// Runs, their marks and attribute pairs are values: an edit gives a line a new run list and
// an attribute list a new pair, never changing either in place, so a snapshot shares them.
// Copying them would cost four times as much, and a snapshot is taken before nearly every edit.

/** @typedef {{ edited: boolean, lines: import('./page-lines.js').Line[] }} Snapshot */

function copyLines(lines) {
  const lists = new Map();
  const copyList = (list) => {
    let copy = lists.get(list);
    if (!copy) {
      copy = { ...list, attrs: list.attrs.slice() };
      lists.set(list, copy);
    }
    return copy;
  };
  // Each field spelled out: a literal of one shape copies several times faster than a spread.
  return lines.map((l) => {
    if (l.type === 'locked') return { type: l.type, src: l.src, sep: l.sep };
    const { type, runs, src, inline, dirty, sep, ghost } = l;
    const attrs = l.attrs.slice();
    if (type !== 'item') return { type, attrs, runs, src, inline, dirty, sep, ghost };
    const subAttrs = l.subAttrs ? l.subAttrs.slice() : null;
    return { type, attrs, runs, src, inline, dirty, sep, ghost, depth: l.depth, list: copyList(l.list), subAttrs };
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
