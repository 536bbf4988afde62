// Every edit of the page: typing and deleting, splitting and joining lines, block styles,
// lists and their levels, to-do ticks, marks and links, and pasting plain text.
// Edits never fail and never remove or change a locked line: one that cannot apply
// changes nothing. Each returns where the caret goes, or null where it did nothing.
//
// A position is { line, off } (off in UTF-16 code units); a selection { a, b } in either order.

import {
  MAX_DEPTH, addLine, copyMarks, copyPairs, isText, lineAttr, lineLength, marksAt,
  normalise, normaliseLists, pairValue, pairsEqual, putRuns, removeLine, setPair, setRuns, sliceRuns,
  spliceRuns, touch, freshId,
} from './page-lines.js';
import { cleanText } from './page-text.js';

/** @typedef {import('./page-lines.js').Page} Page */
/** @typedef {import('./page-lines.js').Line} Line */
/** @typedef {import('./page-lines.js').Marks} Marks */
/** @typedef {{ line: number, off: number }} Pos */
/** @typedef {{ a: Pos, b: Pos }} Sel */

const caret = (p) => ({ a: p, b: p });

/** The selection's two positions as [start, end]. @returns {[Pos, Pos]} */
export function ordered(/** @type {Sel} */ sel) {
  const { a, b } = sel;
  return a.line < b.line || (a.line === b.line && a.off <= b.off) ? [a, b] : [b, a];
}

// ---- typing and deleting --------------------------------------------------------------

/**
 * Deletes a selection. Across a locked line nothing joins and the locked lines stay.
 * @param {Page} page
 * @param {Sel} sel
 * @returns {Pos} the caret
 */
export function deleteRange(page, sel) {
  const [p, q] = ordered(sel);
  const lines = page.lines;
  if (p.line === q.line) {
    const line = lines[p.line];
    if (!isText(line) || p.off === q.off) return { ...p };
    putRuns(page, line, spliceRuns(line.runs, p.off, q.off, []));
    touch(page, line);
    return { ...p };
  }
  const start = lines[p.line];
  const end = lines[q.line];
  if (lines.slice(p.line, q.line + 1).some((l) => !isText(l))) {
    if (isText(start)) setRuns(page, start, normalise(sliceRuns(start.runs, 0, p.off)));
    if (isText(end)) setRuns(page, end, normalise(sliceRuns(end.runs, q.off, Infinity)));
    for (let k = q.line - 1; k > p.line; k--) if (isText(lines[k])) removeLine(page, k);
    if (isText(start)) return { ...p };
    const near = textLineNear(page, p.line, 1);
    return near == null ? { ...p } : { line: near, off: 0 };
  }
  setRuns(page, start, normalise([...sliceRuns(start.runs, 0, p.off), ...sliceRuns(end.runs, q.off, Infinity)]));
  for (let k = q.line; k > p.line; k--) removeLine(page, k);
  return { ...p };
}

/**
 * Types text over a selection, with the marks given or those a letter typed there takes.
 * @param {Page} page
 * @param {Sel} sel
 * @param {string} text
 * @param {Marks} [marks]
 * @returns {Pos} the caret after the text
 */
export function insertText(page, sel, text, marks) {
  const at = deleteRange(page, sel);
  const line = page.lines[at.line];
  if (!isText(line) || !text) return at;
  const clean = cleanText(text);
  const m = marks ? copyMarks(marks) : marksAt(line, at.off);
  putRuns(page, line, spliceRuns(line.runs, at.off, at.off, [{ text: clean, m }]));
  touch(page, line);
  return { line: at.line, off: at.off + clean.length };
}

/** Shift+Enter: a hard break. @returns {Pos} */
export function breakLine(/** @type {Page} */ page, /** @type {Sel} */ sel) {
  return insertText(page, sel, '\n');
}

/**
 * Enter: an empty item comes out a level (or out of its list); any other line splits.
 * @param {Page} page
 * @param {Sel} sel
 * @returns {Pos}
 */
export function splitLine(page, sel) {
  const at = deleteRange(page, sel);
  const line = page.lines[at.line];
  if (!isText(line)) return at;
  if (line.type === 'item' && lineLength(line) === 0) return outdent(page, at.line);
  return split(page, at);
}

/**
 * Splits a line at a position; the new line below is the kind Enter makes there.
 * @param {Page} page
 * @param {Pos} at
 * @returns {Pos} the start of the new line
 */
export function split(page, at) {
  const line = page.lines[at.line];
  const after = normalise(sliceRuns(line.runs, at.off, Infinity));
  const atEnd = at.off >= lineLength(line);
  setRuns(page, line, normalise(sliceRuns(line.runs, 0, at.off)));
  let want;
  if (line.type === 'item') {
    want = { type: 'item', depth: line.depth, list: line.list, subAttrs: line.subAttrs, tick: lineAttr(line, 'done') !== undefined };
  } else if ((line.type === 'heading' && atEnd) || line.type === 'todo') {
    want = { type: 'para', follow: line };
  } else {
    want = { type: line.type, level: lineAttr(line, 'level'), follow: line };
  }
  addLine(page, at.line + 1, { ...want, runs: after });
  return { line: at.line + 1, off: 0 };
}

/**
 * Backspace at a line's start: an item steps out; else the line joins the one above,
 * except across a locked line, where only an empty line goes.
 * @param {Page} page
 * @param {number} i
 * @returns {Pos | null}
 */
export function joinBackward(page, i) {
  const lines = page.lines;
  const line = lines[i];
  if (!isText(line)) return null;
  if (line.type === 'item') return outdent(page, i);
  if (i === 0) return null;
  const above = lines[i - 1];
  if (!isText(above)) {
    if (lineLength(line) > 0) return null;
    const standBy = removeLine(page, i);
    const near = textLineNear(page, i - 1, -1);
    if (near != null) return { line: near, off: lineLength(lines[near]) };
    return standBy < 0 ? null : { line: standBy, off: 0 };
  }
  const off = lineLength(above);
  setRuns(page, above, normalise([...above.runs, ...line.runs]));
  removeLine(page, i);
  return { line: i - 1, off };
}

/**
 * Delete at a line's end: the next line joins this one; nothing across a locked line.
 * @param {Page} page
 * @param {number} i
 * @returns {Pos | null}
 */
export function joinForward(page, i) {
  const line = page.lines[i];
  const next = page.lines[i + 1];
  if (!isText(line) || !isText(next)) return null;
  const off = lineLength(line);
  setRuns(page, line, normalise([...line.runs, ...next.runs]));
  removeLine(page, i + 1);
  return { line: i, off };
}

/**
 * The first index from `i` on, going `dir` (1 down, -1 up), holding a text line; or null.
 * @param {Page} page
 * @param {number} i
 * @param {1 | -1} dir
 * @returns {number | null}
 */
export function textLineNear(page, i, dir) {
  for (let k = i; k >= 0 && k < page.lines.length; k += dir) if (isText(page.lines[k])) return k;
  return null;
}

// ---- styles and lists -----------------------------------------------------------------

/** "para", "h" and a level, "quote", "todo", "item"; null for a locked or missing line. */
export function styleOf(/** @type {Line | undefined} */ line) {
  if (!isText(line)) return null;
  if (line.type === 'heading') return `h${lineAttr(line, 'level') ?? '1'}`;
  return line.type;
}

/** An item's list kind ("bullet" when none is set); null for any other line. */
export function listKindOf(/** @type {Line | undefined} */ line) {
  if (line?.type !== 'item') return null;
  const attrs = line.depth === 0 ? line.list.attrs : line.subAttrs;
  return pairValue(attrs, 'kind') ?? 'bullet';
}

const textIndices = (page, sel) => {
  const [p, q] = ordered(sel);
  const out = [];
  for (let k = p.line; k <= q.line; k++) if (isText(page.lines[k])) out.push(k);
  return out;
};

// An item becomes a paragraph; the deeper items directly below it come up a level so that
// nothing hangs below a paragraph.
function itemToPara(page, i) {
  const line = page.lines[i];
  const { list, depth } = line;
  list.dirty = true;
  setPair(line.attrs, 'done', null);
  line.type = 'para';
  delete line.depth;
  delete line.list;
  delete line.subAttrs;
  for (let k = i + 1; k < page.lines.length; k++) {
    const below = page.lines[k];
    if (below.type !== 'item' || below.list !== list || below.depth <= depth) break;
    below.depth--;
    touch(page, below, false);
  }
  touch(page, line, false);
}

/**
 * Body or a heading ("para", "h1".."h3") for every text line of the selection.
 * @param {Page} page
 * @param {Sel} sel
 * @param {string} style
 */
export function setStyle(page, sel, style) {
  const level = style === 'para' ? null : style.slice(1);
  for (const k of textIndices(page, sel)) {
    const line = page.lines[k];
    if (styleOf(line) === style) continue;
    if (line.type === 'item') itemToPara(page, k);
    line.type = level == null ? 'para' : 'heading';
    setPair(line.attrs, 'level', level);
    setPair(line.attrs, 'done', null);
    touch(page, line, false);
  }
}

function newList(page, kind) {
  /** @type {import('./page-lines.js').Pair[]} */
  const attrs = [];
  const id = freshId(page);
  if (id) attrs.push(['id', id]);
  attrs.push(['kind', kind]);
  return { attrs, src: null, dirty: true };
}

/**
 * Makes the selection's lines a list of a kind, or, when they all are already, paragraphs.
 * @param {Page} page
 * @param {Sel} sel
 * @param {string} kind "bullet", "number" or "todo"
 */
export function toggleList(page, sel, kind) {
  const lines = page.lines;
  const picked = textIndices(page, sel);
  if (!picked.length) return;
  if (picked.every((k) => lines[k].type === 'item' && listKindOf(lines[k]) === kind)) {
    for (const k of picked.reverse()) itemToPara(page, k);
    return;
  }
  let hand = null;
  for (const k of picked) {
    const line = lines[k];
    if (line.type === 'item' && line.depth === 0) {
      setPair(line.list.attrs, 'kind', kind);
      if (kind !== 'number') setPair(line.list.attrs, 'start', null);
      touch(page, line, false);
      hand = line.list;
    } else if (line.type === 'item') {
      for (const sib of subListOf(lines, k)) {
        sib.subAttrs = [['kind', kind]];
        touch(page, sib, false);
      }
      hand = line.list;
    } else {
      if (!hand) {
        const above = lines[k - 1];
        const joins = above?.type === 'item' && pairValue(above.list.attrs, 'kind') === kind && listKindOf(above) === kind;
        hand = joins ? above.list : newList(page, kind);
      }
      for (const name of ['level', 'done', 'align', 'indent']) setPair(line.attrs, name, null);
      Object.assign(line, { type: 'item', depth: 0, list: hand, subAttrs: null });
      touch(page, line, false);
    }
  }
  const below = lines[picked[picked.length - 1] + 1];
  if (hand && below?.type === 'item' && below.list !== hand && pairValue(below.list.attrs, 'kind') === kind) {
    const old = below.list;
    for (let k = picked[picked.length - 1] + 1; lines[k]?.type === 'item' && lines[k].list === old; k++) {
      lines[k].list = hand;
      touch(page, lines[k], false);
    }
  }
}

// The items of the sub-list an item deeper than 0 stands in: those at its depth within the
// stretch of its list's lines around it that stand at its depth or deeper.
function subListOf(lines, i) {
  const { list, depth } = lines[i];
  const inStretch = (l) => l?.type === 'item' && l.list === list && l.depth >= depth;
  let from = i;
  let to = i;
  while (inStretch(lines[from - 1])) from--;
  while (inStretch(lines[to + 1])) to++;
  return lines.slice(from, to + 1).filter((l) => l.depth === depth);
}

/**
 * Tab: an item one level deeper, keeping the kind it shows.
 * @param {Page} page
 * @param {number} i
 * @returns {true | null}
 */
export function indent(page, i) {
  const line = page.lines[i];
  const above = page.lines[i - 1];
  if (line?.type !== 'item' || above?.type !== 'item' || above.list !== line.list) return null;
  if (line.depth >= MAX_DEPTH || line.depth > above.depth) return null;
  const kind = listKindOf(line);
  line.depth++;
  line.subAttrs = [['kind', kind]];
  touch(page, line, false);
  normaliseLists(page);
  return true;
}

/**
 * Shift+Tab: an item one level up, or out of its list at depth 0.
 * @param {Page} page
 * @param {number} i
 * @returns {Pos | null} the line's start
 */
export function outdent(page, i) {
  const line = page.lines[i];
  if (line?.type !== 'item') return null;
  if (line.depth === 0) itemToPara(page, i);
  else {
    line.depth--;
    if (line.depth === 0) line.subAttrs = null;
    touch(page, line, false);
  }
  return { line: i, off: 0 };
}

// ---- to-dos ---------------------------------------------------------------------------

/** Whether a line is a to-do: an old to-do block or an item of a to-do list. */
export function isTodo(/** @type {Line | undefined} */ line) {
  return line?.type === 'todo' || listKindOf(line) === 'todo';
}

/** Whether a line's `done` is exactly "true". */
export function isDone(/** @type {Line | undefined} */ line) {
  return lineAttr(line, 'done') === 'true';
}

/**
 * Ticks or unticks a to-do; its words keep their nodes.
 * @param {Page} page
 * @param {number} i
 * @returns {boolean} false when the line is no to-do
 */
export function toggleDone(page, i) {
  const line = page.lines[i];
  if (!isTodo(line)) return false;
  const want = isDone(line) ? 'false' : 'true';
  const k = line.attrs.findIndex((p) => p[0] === 'done');
  if (k >= 0) line.attrs[k] = ['done', want];
  else line.attrs.splice(line.attrs[0]?.[0] === 'id' ? 1 : 0, 0, ['done', want]);
  touch(page, line, false);
  return true;
}

// ---- marks and links ------------------------------------------------------------------

function pieces(page, sel) {
  const [p, q] = ordered(sel);
  const out = [];
  for (let k = p.line; k <= q.line; k++) {
    const line = page.lines[k];
    if (!isText(line)) continue;
    const from = k === p.line ? p.off : 0;
    const to = k === q.line ? q.off : lineLength(line);
    if (from < to) out.push({ line, from, to });
  }
  return out;
}

/**
 * Whether every letter of the selection has the mark; false when it holds no letter.
 * @param {Page} page
 * @param {Sel} sel
 * @param {string} name a flag, "mark" or "a"
 * @returns {boolean}
 */
export function hasMark(page, sel, name) {
  const runs = pieces(page, sel).flatMap(({ line, from, to }) => sliceRuns(line.runs, from, to));
  return runs.length > 0 && runs.every((r) => !!r.m[name]);
}

/**
 * Sets a mark on every letter of the selection: true sets a flag, a pair list sets the
 * highlight or the link to a copy of it, null or false removes the mark.
 * @param {Page} page
 * @param {Sel} sel
 * @param {string} name
 * @param {true | false | null | undefined | [string, string][]} value
 */
export function setMark(page, sel, name, value) {
  for (const { line, from, to } of pieces(page, sel)) {
    const marked = sliceRuns(line.runs, from, to).map(({ text, m }) => {
      const next = copyMarks(m);
      if (Array.isArray(value)) next[name] = copyPairs(value);
      // A highlight or link switched on without pairs is one with no attributes.
      else if (value) next[name] = name === 'mark' || name === 'a' ? [] : true;
      else delete next[name];
      return { text, m: next };
    });
    setRuns(page, line, spliceRuns(line.runs, from, to, marked));
  }
}

/** Sets the mark, or removes it when every letter has it already. */
export function toggleMark(/** @type {Page} */ page, /** @type {Sel} */ sel, /** @type {string} */ name) {
  setMark(page, sel, name, !hasMark(page, sel, name));
}

/**
 * Links the selection to an address alone (dropping other link attributes), or unlinks it.
 * @param {Page} page
 * @param {Sel} sel
 * @param {string | null | undefined} href
 */
export function setLink(page, sel, href) {
  setMark(page, sel, 'a', href ? [['href', href]] : null);
}

/**
 * The whole link at a position: the first link run whose span holds the offset (either end
 * included), joined with neighbours linked exactly alike.
 * @param {Page} page
 * @param {Pos} pos
 * @returns {{ from: number, to: number, href: string | null, note: string | null } | null}
 */
export function linkAt(page, pos) {
  const line = page.lines[pos.line];
  if (!isText(line)) return null;
  const runs = line.runs;
  const starts = [];
  let at = 0;
  for (const r of runs) {
    starts.push(at);
    at += r.text.length;
  }
  const k = runs.findIndex((r, j) => r.m.a && starts[j] <= pos.off && pos.off <= starts[j] + r.text.length);
  if (k < 0) return null;
  const a = runs[k].m.a;
  let first = k;
  let last = k;
  while (first > 0 && pairsEqual(runs[first - 1].m.a, a)) first--;
  while (last + 1 < runs.length && pairsEqual(runs[last + 1].m.a, a)) last++;
  return {
    from: starts[first],
    to: starts[last] + runs[last].text.length,
    href: pairValue(a, 'href') ?? null,
    note: pairValue(a, 'note') ?? null,
  };
}

// ---- pasting --------------------------------------------------------------------------

/**
 * Pastes plain text, a line per paragraph: the first part joins the words before the
 * caret, the last takes the words after it; no markup is ever pasted.
 * @param {Page} page
 * @param {Sel} sel
 * @param {string} text
 * @returns {Pos} the caret after the pasted text
 */
export function pasteText(page, sel, text) {
  const parts = cleanText(text.replace(/\r\n?/g, '\n')).split('\n');
  let at = insertText(page, sel, parts[0]);
  if (!isText(page.lines[at.line])) return at;
  for (const part of parts.slice(1)) {
    at = insertText(page, caret(split(page, at)), part);
  }
  return at;
}
