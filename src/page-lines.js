// The page as lines of marked runs: reading it from the page tree, writing it back so that
// whatever nobody touched keeps its very nodes, list normalisation, and the run helpers.
//
// Records (plain objects):
//   Marks  { b?, i?, u?, s?, code?: true, mark?: Pair[], a?: Pair[] }
//   Run    { text, m }                         neither it nor its marks changed in place once made
//   Line   { type, attrs, runs, src, inline, dirty, sep, ghost, depth?, list?, subAttrs? }
//          a locked line is { type: 'locked', src, sep }
//   List   { attrs, src, dirty, items?, count? }
//   Page   { doc, content, lead, lines, edited }
// "None" is null in fields and results. Runs, marks and [name, value] pairs are values:
// edits replace them and never change one in place, so snapshots may share them.

import { newBlockId, newId } from './qib.js';
import { isAllWhite } from './page-text.js';
import { allAtOnce, inTurns } from './tasks.js';
import { settleShared } from './page-snapshot.js';

/** @typedef {[string, string]} Pair */
/** @typedef {{ b?: true, i?: true, u?: true, s?: true, code?: true, mark?: Pair[], a?: Pair[] }} Marks */
/** @typedef {{ text: string, m: Marks }} Run */
/** @typedef {{ attrs: Pair[], src: object | null, dirty: boolean, items?: object[], count?: number }} List */
/**
 * @typedef {{ type: string, attrs?: Pair[], runs?: Run[], src: object | null, inline?: boolean,
 *   dirty?: boolean, sep: object[], ghost?: boolean, depth?: number, list?: List,
 *   subAttrs?: Pair[] | null }} Line
 */
/** @typedef {{ doc: any, content: any, lead: object[], lines: Line[], edited: boolean }} Page */

export const TEXT_TYPES = ['para', 'heading', 'quote', 'todo'];
export const MAX_DEPTH = 3;
export const INLINE_FLAGS = ['b', 'i', 'u', 's', 'code'];

// Shared by every run without marks and every line before its first separator: a long sheet
// holds tens of thousands of them, and values are never changed in place.
const NO_MARKS = Object.freeze({});
const NO_SEP = Object.freeze([]);

// Writing wraps a run's text innermost first in this order, so marks nest b, i, u, s, mark, a, code.
const WRAP_ORDER = ['code', 'a', 'mark', 's', 'u', 'i', 'b'];
const EMPTY_TREE = { name: '#doc', attrs: [], kids: [] };
// Ids drawn for one new block before giving up: only a page holding nearly every id gets here.
const MAX_ID_DRAWS = 10000;

// ---- nodes and pairs ------------------------------------------------------------------

const isTextNode = (n) => typeof n.text === 'string';
const isElement = (n) => !isTextNode(n) && typeof n.verbatim !== 'string';
const isWhiteText = (n) => isTextNode(n) && isAllWhite(n.text);

/** @returns {Pair[]} */
export const copyPairs = (pairs) => pairs.map(([n, v]) => [n, v]);

/** The value of the first pair of that name, or undefined. */
export function pairValue(/** @type {Pair[] | null | undefined} */ pairs, /** @type {string} */ name) {
  return pairs?.find((p) => p[0] === name)?.[1];
}

/** Sets the first pair of that name in place, appends it, or removes it when value is null/undefined. */
export function setPair(/** @type {Pair[]} */ pairs, /** @type {string} */ name, /** @type {string | null | undefined} */ value) {
  const k = pairs.findIndex((p) => p[0] === name);
  if (value == null) {
    if (k >= 0) pairs.splice(k, 1);
  } else if (k >= 0) pairs[k] = [name, value];
  else pairs.push([name, value]);
}

export function pairsEqual(/** @type {Pair[] | null | undefined} */ x, /** @type {Pair[] | null | undefined} */ y) {
  if (!x || !y) return !x && !y;
  return x.length === y.length && x.every((p, k) => p[0] === y[k][0] && p[1] === y[k][1]);
}

// ---- marks and runs -------------------------------------------------------------------

/** A copy of marks, pair lists included. @returns {Marks} */
export function copyMarks(/** @type {Marks} */ m) {
  /** @type {Marks} */
  const out = {};
  if (m.b) out.b = true;
  if (m.i) out.i = true;
  if (m.u) out.u = true;
  if (m.s) out.s = true;
  if (m.code) out.code = true;
  if (m.mark) out.mark = copyPairs(m.mark);
  if (m.a) out.a = copyPairs(m.a);
  return out;
}

/** Whether two marks are equal: the flags as booleans, the pair lists pair by pair. */
export function marksEqual(/** @type {Marks} */ x, /** @type {Marks} */ y) {
  return !x.b === !y.b && !x.i === !y.i && !x.u === !y.u && !x.s === !y.s && !x.code === !y.code &&
    pairsEqual(x.mark, y.mark) && pairsEqual(x.a, y.a);
}

/**
 * A text key equal for two marks exactly when `marksEqual` holds: the five flags as
 * booleans, then the highlight's and the link's pair lists (absent differs from empty).
 * @param {Marks} m
 * @returns {string}
 */
export function markKey(m) {
  let flags = '';
  for (const f of INLINE_FLAGS) flags += m[f] ? '1' : '0';
  if (!m.mark && !m.a) return flags;
  return flags + JSON.stringify([m.mark ?? null, m.a ?? null]);
}

const runsLength = (runs) => runs.reduce((n, r) => n + r.text.length, 0);

/** Whether two runs lists hold the same words with the same marks, run for run. */
export function runsEqual(/** @type {Run[]} */ x, /** @type {Run[]} */ y) {
  return x.length === y.length && x.every((r, k) => r.text === y[k].text && marksEqual(r.m, y[k].m));
}

/** The runs with empty ones dropped and neighbours of equal marks joined. @returns {Run[]} */
export function normalise(/** @type {Run[]} */ runs) {
  /** @type {Run[]} */
  const out = [];
  for (const r of runs) {
    if (!r.text) continue;
    const last = out[out.length - 1];
    if (last && marksEqual(last.m, r.m)) out[out.length - 1] = { text: last.text + r.text, m: last.m };
    else out.push(r);
  }
  // Copied to its size: every line keeps its runs, and a grown array keeps room it never uses.
  return out.slice();
}

/** The pieces of the runs between two offsets, marks copied, not joined. @returns {Run[]} */
export function sliceRuns(/** @type {Run[]} */ runs, /** @type {number} */ from, /** @type {number} */ to) {
  /** @type {Run[]} */
  const out = [];
  let at = 0;
  for (const r of runs) {
    const end = at + r.text.length;
    const a = Math.max(from, at);
    const b = Math.min(to, end);
    if (a < b) out.push({ text: r.text.slice(a - at, b - at), m: copyMarks(r.m) });
    at = end;
    if (at >= to) break;
  }
  return out;
}

/** The runs before `from`, then `add`, then the runs from `to` on, normalised. @returns {Run[]} */
export function spliceRuns(/** @type {Run[]} */ runs, /** @type {number} */ from, /** @type {number} */ to, /** @type {Run[]} */ add) {
  return normalise([...sliceRuns(runs, 0, from), ...add, ...sliceRuns(runs, to, Infinity)]);
}

/** The text of a line; empty for a locked line. */
export function lineText(/** @type {Line} */ line) {
  if (!line.runs) return '';
  return line.runs.length === 1 ? line.runs[0].text : line.runs.map((r) => r.text).join('');
}

/** The length of a line's text in code units. */
export function lineLength(/** @type {Line} */ line) {
  return line.runs ? runsLength(line.runs) : 0;
}

/** The value of a line's first attribute of that name, or undefined. */
export function lineAttr(/** @type {Line} */ line, /** @type {string} */ name) {
  return pairValue(line?.attrs, name);
}

/**
 * The marks a letter typed at an offset takes: those of the letter before it, or at the
 * line's start (or beyond its end) those of its first letter; a link is never carried past
 * its end. A line with no runs gives no marks.
 * @param {Line} line
 * @param {number} off
 * @returns {Marks}
 */
export function marksAt(line, off) {
  const runs = line.runs ?? [];
  if (!runs.length) return {};
  let at = 0;
  for (let k = 0; off > 0 && k < runs.length; k++) {
    const end = at + runs[k].text.length;
    if (off <= end) {
      const m = copyMarks(runs[k].m);
      // Inside one link that merely changes other marks here, the link goes on.
      if (off === end && m.a && !(k + 1 < runs.length && pairsEqual(runs[k + 1].m.a, m.a))) delete m.a;
      return m;
    }
    at = end;
  }
  const m = copyMarks(runs[0].m);
  delete m.a;
  return m;
}

// ---- reading --------------------------------------------------------------------------

/**
 * The runs the inline nodes make, or null when one of them locks the block.
 * @param {object[]} kids
 * @param {object | null} skip a nested list passed over (an item's own)
 * @returns {Run[] | null}
 */
function readRuns(kids, skip = null) {
  /** @type {Run[]} */
  const runs = [];
  return readInline(kids, NO_MARKS, skip, runs) ? normalise(runs) : null;
}

// Walks inline nodes depth first with the marks in force; false when one locks the block.
function readInline(nodes, m, skip, runs) {
  for (const n of nodes) {
    if (n === skip) continue;
    if (isTextNode(n)) {
      runs.push({ text: n.text, m });
      continue;
    }
    if (!isElement(n)) return false;
    const name = n.name;
    if (name === 'br') {
      if (n.kids.length) return false;
      runs.push({ text: '\n', m });
      continue;
    }
    const inner = copyMarks(m);
    if (name === 'a') inner.a = copyPairs(n.attrs);
    else if (name === 'mark') inner.mark = m.mark ? [...inner.mark, ...copyPairs(n.attrs)] : copyPairs(n.attrs);
    else if (INLINE_FLAGS.includes(name) && !n.attrs.length) inner[name] = true;
    else return false;
    if (!readInline(n.kids, Object.freeze(inner), skip, runs)) return false;
  }
  return true;
}

const lockedLine = (src) => ({ type: 'locked', src, sep: NO_SEP });

function textLine(type, el, runs) {
  return { type, attrs: copyPairs(el.attrs), runs, src: el, inline: true, dirty: false, sep: NO_SEP, ghost: false };
}

/** Lines read between two pauses of `readPageInTurns`. */
const READ_TURN = 8192;

/**
 * Item lines of a list element at a depth, appended to `out`; false when the list locks.
 * Pauses every READ_TURN lines read (`tally`), so a list of a million items is read in turns.
 * @returns {Generator<number, boolean>}
 */
function* readItems(el, depth, list, out, tally) {
  if (depth > MAX_DEPTH) return false;
  const subAttrs = depth > 0 ? copyPairs(el.attrs) : null;
  const from = tally.share;
  for (let j = 0; j < el.kids.length; j++) {
    const kid = el.kids[j];
    // A list on its own can be the whole page: the share goes on within it.
    if (depth === 0) tally.share = from + (tally.span * j) / el.kids.length;
    if (isWhiteText(kid)) continue;
    if (!isElement(kid) || kid.name !== 'item') return false;
    const nested = kid.kids.filter((n) => isElement(n) && n.name === 'list');
    if (nested.length > 1) return false;
    const runs = readRuns(kid.kids, nested[0] ?? null);
    if (!runs) return false;
    const line = textLine('item', kid, runs);
    Object.assign(line, { depth, list, subAttrs: subAttrs && copyPairs(subAttrs) });
    out.push(line);
    if (++tally.lines >= READ_TURN) {
      tally.lines = 0;
      yield tally.share;
    }
    if (nested[0] && !(yield* readItems(nested[0], depth + 1, list, out, tally))) return false;
  }
  return true;
}

/**
 * Appends the lines of a list element of `content` to `out`: its items, or one locked line.
 * @returns {Generator<number, void>}
 */
function* readList(el, out, tally) {
  /** @type {List} */
  const list = { attrs: copyPairs(el.attrs), src: el, dirty: false };
  const from = out.length;
  if (!(yield* readItems(el, 0, list, out, tally)) || out.length === from) {
    out.length = from;
    out.push(lockedLine(el));
  } else {
    list.items = out.slice(from).map((l) => l.src);
    list.count = out.length - from;
  }
}

/** The line of any other element of `content`. @returns {Line} */
function readBlock(el) {
  if (!TEXT_TYPES.includes(el.name)) return lockedLine(el);
  const runs = readRuns(el.kids);
  return runs ? textLine(el.name, el, runs) : lockedLine(el);
}

/**
 * Reads the page of an opened sheet package into lines.
 * @param {{ page: any }} doc
 * @returns {Page}
 */
export function readPage(doc) {
  return allAtOnce(readSteps(doc));
}

/**
 * `readPage` in turns, each in a task of its own, so the window answers while a long page is
 * read; `progress` hears the share of the page read so far after each turn.
 * @param {{ page: any }} doc
 * @param {(share: number) => void} [progress]
 * @returns {Promise<Page>}
 */
export function readPageInTurns(doc, progress) {
  return inTurns(readSteps(doc), progress);
}

/** @returns {Generator<number, Page>} */
function* readSteps(doc) {
  const content = doc.page.kids.find((n) => isElement(n) && n.name === 'content');
  if (!content) throw new Error('This file’s page has no <content>.');
  /** @type {Page} */
  const page = { doc, content, lead: [], lines: [], edited: false };
  const kids = content.kids;
  // The ids in the tree, gathered as it is read: gathered at the first new line instead, they
  // cost WebKitGTK 70 ms of the first Enter in a sheet of 100,000 lines (see `freshId`).
  const ids = newIdState(doc);
  if (ids.due) collectTreeIds(doc.page, ids.used, content);
  // What is read so far, and the share of the page one element of `content` is.
  const tally = { lines: 0, share: 0, span: 1 / kids.length };
  for (let k = 0; k < kids.length; k++) {
    const kid = kids[k];
    const last = page.lines[page.lines.length - 1];
    if (isWhiteText(kid)) {
      if (!last) page.lead.push(kid);
      // Made to its size: an array grown by a push keeps room for sixteen, 10,000 times over.
      else if (last.sep.length) last.sep.push(kid);
      else last.sep = [kid];
    } else if (isElement(kid) && kid.name === 'list') yield* readList(kid, page.lines, tally);
    else page.lines.push(isElement(kid) ? readBlock(kid) : lockedLine(kid));
    if (ids.due) collectTreeIds(kid, ids.used);
    if (++tally.lines >= READ_TURN) {
      tally.lines = 0;
      yield tally.share;
    }
    tally.share = (k + 1) / kids.length;
  }
  idState.set(page, ids);
  if (!page.lines.some(isText)) addStandBy(page);
  return page;
}

/**
 * Adds a stand-by paragraph at the end of a page that has no text line, so there is always a
 * place to type: painted like any paragraph, written only once it is touched.
 * @param {Page} page
 * @returns {number} its index
 */
function addStandBy(page) {
  addLine(page, page.lines.length, { type: 'para' }, false).ghost = true;
  return page.lines.length - 1;
}

/** Whether a line exists and is not locked. */
export function isText(/** @type {Line | undefined} */ line) {
  return !!line && line.type !== 'locked';
}

// ---- changing lines -------------------------------------------------------------------

/**
 * Marks a line changed: dirty, no longer a stand-by, its list dirty, the page edited; and,
 * unless told the words did not change, no longer written with the inline nodes read.
 * @param {Page} page
 * @param {Line} line
 * @param {boolean} [inline] whether the words changed
 */
export function touch(page, line, inline = true) {
  line.dirty = true;
  line.ghost = false;
  if (inline) line.inline = false;
  if (line.type === 'item') line.list.dirty = true;
  page.edited = true;
}

/**
 * The changes to a page's lines since its log was begun (see `changeLog`): the runs each line
 * whose runs were replaced had before, the lines put in, and the lines taken out with the runs
 * they had when the log was begun.
 * @typedef {{ was: Map<Line, Run[]>, added: Set<Line>, removed: [Line, Run[]][] }} ChangeLog
 */

/** @type {WeakMap<Page, ChangeLog>} */
const changeLogs = new WeakMap();

/**
 * Begins a page's log of changed lines afresh, for the word count, which after an edit looks
 * only at the lines the log names: walking 100,000 lines after every key cost 2-4 ms. Every
 * change to a line's runs goes through `putRuns`, every line put in or taken out through
 * `addLine` and `removeLine`; a page whose `lines` array is replaced (a restore) is for the
 * reader to notice.
 * @param {Page} page
 * @returns {ChangeLog}
 */
export function changeLog(page) {
  const log = { was: new Map(), added: new Set(), removed: [] };
  changeLogs.set(page, log);
  return log;
}

/**
 * Gives a line new runs, logged for the word count.
 * @param {Page} page @param {Line} line @param {Run[]} runs
 */
export function putRuns(page, line, runs) {
  const log = changeLogs.get(page);
  if (log && !log.was.has(line)) log.was.set(line, line.runs);
  line.runs = runs;
}

// Ids handed out or seen per page. It only ever grows, so it stays a superset of the ids
// in the tree and the lines, and a fresh id costs no walk over the page.
const idState = new WeakMap();

/**
 * A block id unique in the page tree as last written and among the lines and lists made
 * since; null when the package wants new blocks without ids (or no id is left).
 * @param {Page} page
 * @returns {string | null}
 */
export function freshId(page) {
  let state = idState.get(page);
  if (!state || state.doc !== page.doc || state.tree !== page.doc.page) {
    state = newIdState(page.doc);
    if (state.due) {
      collectTreeIds(page.doc.page, state.used);
      for (const line of page.lines) {
        const id = lineAttr(line, 'id');
        if (id !== undefined) state.used.add(id);
        const listId = line.list && pairValue(line.list.attrs, 'id');
        if (listId !== undefined) state.used.add(listId);
      }
    }
    idState.set(page, state);
  }
  if (!state.due) return null;
  for (let k = 0; k < MAX_ID_DRAWS; k++) {
    const id = state.first ?? newId(EMPTY_TREE);
    state.first = null;
    if (!state.used.has(id)) {
      state.used.add(id);
      return id;
    }
  }
  return null;
}

/**
 * Whether the package wants ids at all, and a first draw, with no ids gathered yet: the draw is
 * checked against the ids gathered, so the tree is walked once, not once more for the draw.
 */
function newIdState(doc) {
  const first = newBlockId({ entries: doc.entries, page: EMPTY_TREE });
  return { doc, tree: doc.page, due: first != null, used: new Set(), first };
}

/** Gathers the ids of the tree `root` into `used`, but for those below `skip`. */
function collectTreeIds(root, used, skip = null) {
  const stack = [root];
  while (stack.length) {
    const n = stack.pop();
    if (!n.kids) continue;
    const id = pairValue(n.attrs, 'id');
    if (id !== undefined) used.add(id);
    if (n !== skip) for (const k of n.kids) stack.push(k);
  }
}

/**
 * Gives a line the runs an edit leaves it and touches it. A line whose words and marks come
 * out as they were (Enter at its end, a join with an empty line) keeps its inline nodes read.
 * @param {Page} page
 * @param {Line} line
 * @param {Run[]} runs normalised
 */
export function setRuns(page, line, runs) {
  const same = runsEqual(line.runs, runs);
  if (!same) putRuns(page, line, runs);
  touch(page, line, !same);
}

/**
 * Adds a line at a place. `want`: `type`; `runs`; `level` (heading); `follow`, the line whose
 * `align` and `indent` a non-item takes; for an item `depth`, `list`, `subAttrs` and `tick`.
 * @param {Page} page
 * @param {number} at
 * @param {{ type: string, runs?: Run[], level?: string, follow?: Line, depth?: number,
 *   list?: List, subAttrs?: Pair[] | null, tick?: boolean }} want
 * @param {boolean} [edited]
 * @returns {Line}
 */
export function addLine(page, at, want, edited = true) {
  /** @type {Pair[]} */
  const attrs = [];
  const id = freshId(page);
  if (id) attrs.push(['id', id]);
  if (want.type === 'heading') attrs.push(['level', want.level ?? '1']);
  /** @type {Line} */
  const line = { type: want.type, attrs, runs: want.runs ?? [], src: null, inline: false, dirty: true, sep: NO_SEP, ghost: false };
  if (want.type === 'item') {
    Object.assign(line, { depth: want.depth ?? 0, list: want.list, subAttrs: want.subAttrs ? copyPairs(want.subAttrs) : null });
    if (want.tick) attrs.push(['done', 'false']);
    want.list.dirty = true;
  } else if (want.follow) {
    for (const name of ['align', 'indent']) {
      const v = lineAttr(want.follow, name);
      if (v !== undefined) attrs.push([name, v]);
    }
  }
  page.lines.splice(at, 0, line);
  changeLogs.get(page)?.added.add(line);
  if (edited) page.edited = true;
  return line;
}

/**
 * Removes a line, its separator with it. A page left with no text line gets a stand-by paragraph
 * at its end, as reading such a page does: without one nothing could be typed.
 * @param {Page} page
 * @param {number} at
 * @returns {number} the index of the stand-by paragraph added, or -1
 */
export function removeLine(page, at) {
  const [line] = page.lines.splice(at, 1);
  const log = changeLogs.get(page);
  if (log && line && !log.added.delete(line)) log.removed.push([line, log.was.get(line) ?? line.runs]);
  log?.was.delete(line);
  if (line?.type === 'item') line.list.dirty = true;
  page.edited = true;
  return isText(line) && !page.lines.some(isText) ? addStandBy(page) : -1;
}

// ---- lists ----------------------------------------------------------------------------

/**
 * Settles every item's depth (at most one below the item before it, the first at 0) and
 * sub-list attributes (those of its sub-list's first item), touching what it corrects. With
 * `from` and `to`, only the lines from `from` up to `to` (exclusive): `from` must be the first
 * line or follow a line that is no item, as an item's depth hangs only on the items before it.
 * @param {Page} page @param {number} [from] @param {number} [to]
 */
export function normaliseLists(page, from = 0, to = page.lines.length) {
  let list = null;
  let prev = null;
  /** @type {(Pair[] | null)[]} */
  let open = [];
  const lines = page.lines;
  for (let k = from; k < to; k++) {
    const line = lines[k];
    if (line.type !== 'item') {
      list = null;
      continue;
    }
    if (line.list !== list) {
      list = line.list;
      prev = null;
      open = [];
    }
    const max = prev ? prev.depth + 1 : 0;
    if (line.depth > max) {
      line.depth = max;
      touch(page, line, false);
    }
    if (line.depth === 0) {
      if (line.subAttrs) {
        line.subAttrs = null;
        touch(page, line, false);
      }
    } else if (line.depth > prev.depth) {
      if (!line.subAttrs) {
        line.subAttrs = [['kind', 'bullet']];
        touch(page, line, false);
      }
      open[line.depth] = line.subAttrs;
    } else if (!pairsEqual(line.subAttrs, open[line.depth])) {
      line.subAttrs = copyPairs(open[line.depth]);
      touch(page, line, false);
    }
    open.length = line.depth + 1;
    prev = line;
  }
}

// ---- writing --------------------------------------------------------------------------

const element = (name, attrs, kids) => ({ name, attrs, kids, selfClose: false });

/**
 * The inline nodes that write the runs: each run's text split at hard breaks into text
 * nodes and empty `br` elements, wrapped in that run's own mark elements.
 * @param {Run[]} runs
 * @returns {object[]}
 */
export function runsToKids(runs) {
  const kids = [];
  for (const run of normalise(runs)) {
    let nodes = [];
    run.text.split('\n').forEach((piece, k) => {
      if (k) nodes.push({ name: 'br', attrs: [], kids: [], selfClose: true });
      if (piece) nodes.push({ text: piece });
    });
    for (const name of WRAP_ORDER) {
      const v = run.m[name];
      if (v) nodes = [element(name, v === true ? [] : copyPairs(v), nodes)];
    }
    kids.push(...nodes);
  }
  return kids;
}

function inlineKids(line) {
  if (line.inline && line.src) return line.src.kids.filter((n) => !(isElement(n) && n.name === 'list'));
  return runsToKids(line.runs);
}

function blockNode(line) {
  if (!line.dirty && line.src) return line.src;
  return element(line.type, copyPairs(line.attrs), inlineKids(line));
}

function listNode(list, lines) {
  const asRead =
    !list.dirty && list.src && list.items && lines.length === list.count &&
    lines.every((l, k) => !l.dirty && l.src === list.items[k]);
  if (asRead) return list.src;
  const top = element('list', copyPairs(list.attrs), []);
  const stack = [{ el: top, depth: 0, last: null }];
  for (const line of lines) {
    while (stack.length > 1 && stack[stack.length - 1].depth > line.depth) stack.pop();
    let open = stack[stack.length - 1];
    if (line.depth > open.depth && open.last) {
      const attrs = line.subAttrs ? copyPairs(line.subAttrs) : [['kind', pairValue(list.attrs, 'kind') ?? 'bullet']];
      const sub = element('list', attrs, []);
      open.last.kids.push(sub);
      open = { el: sub, depth: open.depth + 1, last: null };
      stack.push(open);
    }
    const item = element('item', copyPairs(line.attrs), inlineKids(line));
    open.el.kids.push(item);
    open.last = item;
  }
  return top;
}

/**
 * Writes the lines into `page.content` and returns the whole page tree, ready to save.
 * @param {Page} page
 * @returns {any}
 */
export function writePage(page) {
  settleShared(page);
  normaliseLists(page);
  const kids = [...page.lead];
  const written = new Set();
  const lines = page.lines;
  for (let k = 0; k < lines.length; ) {
    const line = lines[k];
    let last = line;
    if (line.ghost) {
      k++;
      continue;
    }
    if (line.type === 'locked') {
      kids.push(line.src);
      k++;
    } else if (line.type !== 'item') {
      kids.push(blockNode(line));
      k++;
    } else {
      let end = k + 1;
      while (end < lines.length && lines[end].type === 'item' && lines[end].list === line.list) end++;
      const stretch = lines.slice(k, end);
      if (written.has(line.list)) {
        // A list cut in two: the later part is a list of its own from now on.
        const attrs = copyPairs(line.list.attrs).filter(([n]) => n !== 'id' && n !== 'start');
        const id = freshId(page);
        if (id) attrs.unshift(['id', id]);
        const list = { attrs, src: null, dirty: true };
        for (const l of stretch) l.list = list;
      }
      written.add(line.list);
      kids.push(listNode(line.list, stretch));
      last = stretch[stretch.length - 1];
      k = end;
    }
    if (last.sep.length) kids.push(...last.sep);
    else kids.push({ text: '\n' });
  }
  page.content.kids = kids;
  return page.doc.page;
}
