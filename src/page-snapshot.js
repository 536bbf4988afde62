// Undo snapshots: copies of what edits change in place (lines, their attribute lists, list
// objects), sharing every node read from the file, which nothing changes in place.
//
// Runs, their marks and attribute pairs are values: an edit gives a line a new run list and
// an attribute list a new pair, never changing either in place, so a snapshot shares them.
// Copying them would cost four times as much, and a snapshot is taken before nearly every edit.

/**
 * @typedef {{ edited: boolean, lines: import('./page-lines.js').Line[],
 *   later?: { from: number, to: number, lists: Map<object, object> } | null }} Snapshot
 */

/** A copy of one line, its list copied once for all the lines of one snapshot (`lists`). */
function copyLine(l, lists) {
  if (l.type === 'locked') return { type: l.type, src: l.src, sep: l.sep };
  const { type, runs, src, inline, dirty, sep, ghost } = l;
  const attrs = l.attrs.slice();
  if (type !== 'item') return { type, attrs, runs, src, inline, dirty, sep, ghost };
  const subAttrs = l.subAttrs ? l.subAttrs.slice() : null;
  let list = lists.get(l.list);
  if (!list) {
    list = { ...l.list, attrs: l.list.attrs.slice() };
    lists.set(l.list, list);
  }
  return { type, attrs, runs, src, inline, dirty, sep, ghost, depth: l.depth, list, subAttrs };
}

function copyLines(lines) {
  const lists = new Map();
  // Each field spelled out: a literal of one shape copies several times faster than a spread.
  return lines.map((l) => copyLine(l, lists));
}

/**
 * A copy of the page's lines and its `edited` flag.
 * @param {import('./page-lines.js').Page} page
 * @returns {Snapshot}
 */
export function snapshot(page) {
  return { edited: page.edited, lines: copyLines(page.lines) };
}

/** Each page's snapshot that still shares lines with it, at most one. */
const sharing = new WeakMap();

/**
 * A snapshot of which only the lines from `from` to `to` (inclusive) are copied now, for an
 * edit about to change no other line in place; the others are the page's own until
 * `settleSnapshot` copies them, which must come before anything else changes a line in place
 * (`settleShared` for code that holds only the page).
 * Copying 100,000 lines took 15 ms in Chromium and 28 ms in WebKitGTK, most of an Enter.
 * @param {import('./page-lines.js').Page} page @param {number} from @param {number} to
 * @returns {Snapshot}
 */
export function snapshotAround(page, from, to) {
  settleShared(page);
  const lines = page.lines.slice();
  const lists = new Map();
  for (let k = Math.max(0, from); k <= Math.min(to, lines.length - 1); k++) lines[k] = copyLine(lines[k], lists);
  const snap = { edited: page.edited, lines, later: { from, to, lists } };
  sharing.set(page, snap);
  return snap;
}

/**
 * Copies whatever the page's last `snapshotAround` still shares with it. Writing the page
 * moves the later part of a list cut in two to a list of its own, in place: an undo across
 * that write would otherwise bring those lines back on the new list.
 * @param {import('./page-lines.js').Page} page
 */
export function settleShared(page) {
  const snap = sharing.get(page);
  if (!snap) return;
  sharing.delete(page);
  settleSnapshot(snap);
}

/**
 * Copies the lines a snapshot from `snapshotAround` still shares with the page; nothing for
 * another snapshot.
 * @param {Snapshot} snap
 */
export function settleSnapshot(snap) {
  const later = snap.later;
  if (!later) return;
  snap.later = null;
  const { from, to, lists } = later;
  const lines = snap.lines;
  for (let k = 0; k < lines.length; k++) if (k < from || k > to) lines[k] = copyLine(lines[k], lists);
}

/**
 * Puts a fresh copy of the snapshot's lines and `edited` into the page; the snapshot stays
 * as it was and can be restored again.
 * @param {import('./page-lines.js').Page} page
 * @param {Snapshot} snap
 */
export function restore(page, snap) {
  settleSnapshot(snap);
  page.lines = copyLines(snap.lines);
  page.edited = snap.edited;
}
