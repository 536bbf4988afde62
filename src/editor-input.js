// Every input that reaches the sheet, as a table of handlers over the Editor. The browser's own
// editing is cancelled and each input becomes a page edit; an input method's composition is the
// one exception, written by the browser and read back when it ends.
import {
  breakLine, deleteRange, insertText, joinBackward, joinForward, lineLength, lineText, ordered,
  splitLine, textLineNear,
} from './page.js';
import { WHITE_SPACE } from './page-text.js';
import { LINK_SELECTOR, leaves, linkAddress, lockedBox } from './editor-paint.js';
import { keyOf } from './keys.js';

/** Typed text holding any white space (as the page format counts it) is a "space" edit. */
const SPACE = new RegExp(`[${WHITE_SPACE}]`);
/** Whether two positions are the same place. */
export const samePos = (p, q) => !!p && !!q && p.line === q.line && p.off === q.off;
/** Whether a selection is only a caret. */
export const isCaret = (s) => samePos(s.a, s.b ?? s.a);
const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

/**
 * Whether an event works from the editor's last known selection alone, so a caret still on its way
 * to the screen need not be put there first: a plain letter's key and its typed text. Letters
 * typed faster than the page's tasks run then never place a caret while a key is handled.
 * @param {Event} e @returns {boolean}
 */
export const readsLast = (e) => (e.type === 'beforeinput' && e.inputType === 'insertText')
  || (e.type === 'keydown' && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && !e.isComposing);

/** @type {Record<string, (ed: import('./editor.js').Editor, e: Event) => void>} */
export const handlers = {};

handlers.beforeinput = (ed, e) => {
  if (e.inputType === 'insertCompositionText') return;
  if (ed.composing) {
    // The input method owns the screen until the composition ends. Chromium still sends
    // formatting and history inputs for shortcut keys pressed meanwhile; they would restyle or
    // undo words the page has not taken in yet, so they are refused. The rest are its own.
    if (/^(format|history)/.test(e.inputType)) e.preventDefault();
    return;
  }
  e.preventDefault();
  if (!ed.page) return;
  const text = e.data || e.dataTransfer?.getData('text/plain') || '';
  const target = e.getTargetRanges?.()[0];
  const type = e.inputType;
  if (type === 'insertText') ed.type(SPACE.test(text) ? 'space' : 'insert', text);
  else if (type === 'insertReplacementText') ed.type(null, text, (target && ed.rangeToModel(target)) ?? undefined);
  else if (type === 'insertParagraph') ed.edit(null, (s) => splitLine(ed.page, s), undefined, false, true);
  else if (type === 'insertLineBreak') ed.edit(null, (s) => breakLine(ed.page, s), undefined, false, true);
  else if (type === 'historyUndo') ed.step(true);
  else if (type === 'historyRedo') ed.step(false);
  else if (type === 'formatBold') ed.command('b');
  else if (type === 'formatItalic') ed.command('i');
  else if (type.startsWith('delete')) deletion(ed, type, target);
  // WebKitGTK takes the selection out for an input method just before the composition starts:
  // that deletion is the composition's beginning, and the words composed join its step. The
  // input method writes at the screen's caret at once, so it goes on screen now.
  ed._composeFrom = null;
  if (type === 'deleteByComposition') {
    ed.flushCaret();
    ed._composeFrom = { step: ed.undo.at(-1), sel: ed._lastEditSel };
  }
};

/** A deletion: the selection, else the browser's word or line range, else one character. */
function deletion(ed, type, target) {
  const page = ed.page;
  const backward = type.endsWith('Backward') || type === 'deleteContent' || type === 'deleteByCut';
  const span = target && !target.collapsed ? ed.rangeToModel(target) : null;
  ed.edit(type === 'deleteContentBackward' ? 'delete' : null, (s) => {
    if (!isCaret(s)) return deleteRange(page, s);
    if (span && span.a.line === span.b.line && span.a.off !== span.b.off) return deleteRange(page, span);
    const { line: k, off } = s.b;
    const line = page.lines[k];
    if (!line || line.type === 'locked') return undefined;
    const text = lineText(line);
    if (backward) {
      if (off === 0) return joinBackward(page, k) ?? undefined;
      const n = off > 1 && isLow(text.charCodeAt(off - 1)) ? 2 : 1;
      return deleteRange(page, { a: { line: k, off: off - n }, b: { line: k, off } });
    }
    if (off >= text.length) return joinForward(page, k) ?? undefined;
    const n = isHigh(text.charCodeAt(off)) ? 2 : 1;
    return deleteRange(page, { a: { line: k, off }, b: { line: k, off: off + n } });
  }, undefined, false, true);
}

/** The keys handled with Ctrl (or Command) and without Alt, by the key's character. */
const CTRL_KEYS = {
  b: () => (ed) => ed.command('b'),
  i: () => (ed) => ed.command('i'),
  k: () => (ed) => ed.opts.onLinkRequest?.(),
  z: (e) => (ed) => ed.step(!e.shiftKey),
  y: () => (ed) => ed.step(false),
  l: (e) => e.shiftKey && ((ed) => ed.command('list', 'bullet')),
  x: (e) => e.shiftKey && ((ed) => ed.command('list', 'todo')),
  Home: (e) => (ed) => toSheetEnd(ed, false, e.shiftKey),
  End: (e) => (ed) => toSheetEnd(ed, true, e.shiftKey),
  a: (e) => !e.shiftKey && selectAll,
};
/** The keys handled with Ctrl and Alt together. */
const CTRL_ALT_KEYS = {
  0: () => (ed) => ed.command('style', 'para'),
  1: () => (ed) => ed.command('style', 'h1'),
  2: () => (ed) => ed.command('style', 'h2'),
  3: () => (ed) => ed.command('style', 'h3'),
  Enter: (e) => !e.shiftKey && ((ed) => ed.command('tick')),
};

/**
 * Ctrl+Home and Ctrl+End, with Shift to select: the place comes from the page, never from the
 * screen, since the browser finds a sheet's end from lines that may not be laid out yet and
 * would put the caret at the start of the last line.
 */
function toSheetEnd(ed, end, extend) {
  const to = end ? sheetEnd(ed.page.lines) : { line: 0, off: 0 };
  const from = extend ? ed.currentSel()?.a : null;
  ed.select({ a: from ?? to, b: to });
}

/**
 * Ctrl+A: from the first to the last place the caret can be, from the page. The browser's own
 * would stop at the lines a long sheet lays out (see `place`). The view stays where it is, as it
 * does for the browser's.
 */
function selectAll(ed) {
  const page = ed.page;
  const first = textLineNear(page, 0, 1) ?? 0;
  const last = textLineNear(page, page.lines.length - 1, -1);
  const b = last == null ? sheetEnd(page.lines) : { line: last, off: lineLength(page.lines[last]) };
  ed.select({ a: { line: first, off: 0 }, b }, { scroll: false });
}

/** The last place of the sheet: the end of its last line, or the start of a locked one. */
function sheetEnd(lines) {
  const last = lines.length - 1;
  return { line: last, off: lines[last].type === 'locked' ? 0 : lineLength(lines[last]) };
}

/** What a shortcut key does, or nothing when the key is not one. */
function shortcut(e) {
  if (!(e.ctrlKey || e.metaKey)) return null;
  const name = keyOf(e);
  const key = name.length === 1 ? name.toLowerCase() : name;
  if (!e.altKey) return CTRL_KEYS[key]?.(e) || null;
  // Ctrl+Alt+digit can give another character on some layouts; the key's place still says which.
  const digit = /^Digit[0-3]$/.test(e.code) ? e.code.slice(5) : key;
  return (CTRL_ALT_KEYS[digit] ?? CTRL_ALT_KEYS[key])?.(e) || null;
}

handlers.keydown = (ed, e) => {
  const fn = shortcut(e);
  if (fn) {
    e.preventDefault();
    // Mid-composition the model is behind the screen: a shortcut then would act on stale text.
    if (!ed.composing && !e.isComposing && ed.page) fn(ed);
    return;
  }
  if (keyOf(e) === 'Tab' && !e.ctrlKey && !e.metaKey && !e.altKey) tab(ed, e);
};

/** Tab indents a list item and types a tab elsewhere; it never moves the focus out of the sheet. */
function tab(ed, e) {
  if (!ed.page) return;
  if (ed.composing) {
    // Mid-composition the screen is ahead of the page: nothing is typed or indented, but the
    // focus still stays, or the words being composed would be lost with it.
    e.preventDefault();
    return;
  }
  const sel = ed.selection();
  if (!sel) return;
  e.preventDefault();
  if (ed.page.lines[sel.a.line]?.type === 'item') ed.command(e.shiftKey ? 'outdent' : 'indent');
  else if (!e.shiftKey) ed.type(null, '\t');
}

/** The selected words of every text line, joined by line feeds; locked lines are left out. */
function selectedText(page, sel) {
  const [p, q] = ordered(sel);
  const parts = [];
  for (let k = p.line; k <= q.line; k++) {
    const line = page.lines[k];
    if (!line || line.type === 'locked') continue;
    const text = lineText(line);
    parts.push(text.slice(k === p.line ? p.off : 0, k === q.line ? q.off : text.length));
  }
  return parts.join('\n');
}

function copyOrCut(ed, e, cut) {
  const sel = ed.page && !ed.composing ? ed.selection() : null;
  if (!sel || isCaret(sel)) return;
  e.preventDefault();
  e.clipboardData?.setData('text/plain', selectedText(ed.page, sel));
  if (cut) ed.edit(null, (s) => deleteRange(ed.page, s), sel, false, true);
}

handlers.copy = (ed, e) => copyOrCut(ed, e, false);
handlers.cut = (ed, e) => copyOrCut(ed, e, true);
handlers.paste = (ed, e) => {
  e.preventDefault();
  // The screen runs ahead of the page while composing; a paste then is refused, not queued.
  if (ed.composing) return;
  ed.paste(e.clipboardData?.getData('text/plain') ?? '');
};

handlers.compositionstart = (ed) => {
  const page = ed.page;
  let sel = page && ed.currentSel();
  const from = ed._composeFrom;
  ed._composeFrom = null;
  let joining = !!from && !!sel && ed.undo.at(-1) === from.step && !!from.sel
    && samePos(sel.a, from.sel.a) && samePos(sel.b ?? sel.a, from.sel.b ?? from.sel.a);
  // A selection across lines would have the browser join the lines on screen, so its words
  // go first, as an edit the composition then joins.
  if (sel && sel.a.line !== sel.b.line) {
    ed.edit(null, (s) => deleteRange(page, s), sel);
    // The input method writes at the screen's selection as soon as this event is over, so the
    // caret goes there now rather than a moment later (WebKit composes nowhere without one).
    ed.flushCaret();
    sel = ed.currentSel();
    joining = true;
  }
  ed.composing = true;
  const line = sel && page.lines[sel.a.line];
  ed._compose = line ? { sel, joining, line, text: line.type === 'locked' ? '' : lineText(line) } : null;
};

/** A line's text as the screen now holds it. */
const screenText = (el) => leaves(el).map((n) => (n.nodeType === Node.TEXT_NODE ? n.data : '\n')).join('');

handlers.compositionend = (ed) => {
  ed.composing = false;
  const c = ed._compose;
  ed._compose = null;
  ed.pending = null;
  ed._pendingAt = null;
  const page = ed.page;
  if (!c || !page) return;
  const k = page.lines.indexOf(c.line);
  const el = ed.els.get(c.line);
  if (k < 0 || !el) { ed.paint(); return; }
  if (c.line.type === 'locked') {
    // A block kept as it is takes no words: what the input method wrote into it goes.
    el.replaceChildren(...lockedBox(c.line.src, ed.opts).childNodes);
    ed.select(c.sel);
    return;
  }
  const now = screenText(el);
  ed.sigs.delete(c.line);
  if (now === c.text) {
    // Nothing was written: rebuild the line from the model, dropping what the browser left, and
    // put back the selection it began over, which rebuilding the line would otherwise lose.
    ed.paint();
    ed.select(c.sel);
    return;
  }
  let a = 0;
  const max = Math.min(now.length, c.text.length);
  while (a < max && now.charCodeAt(a) === c.text.charCodeAt(a)) a++;
  let b = 0;
  while (b < max - a && now.charCodeAt(now.length - 1 - b) === c.text.charCodeAt(c.text.length - 1 - b)) b++;
  const words = now.slice(a, now.length - b);
  const over = { a: { line: k, off: a }, b: { line: k, off: c.text.length - b } };
  ed.edit(null, () => insertText(page, over, words), c.sel, c.joining);
};

handlers.mousedown = (ed, e) => {
  // A press on a tick box neither moves the caret nor starts a selection.
  if (e.target.closest?.('.box')) {
    e.preventDefault();
    return;
  }
  if (e.button !== 0 || !ed.page) return;
  const box = e.target.closest?.('.locked');
  if (box && ed.root.contains(box)) {
    // The browser leaves the selection where it was on a press on a block it cannot edit, so the
    // next letter would replace words elsewhere: the caret goes beside the block instead.
    e.preventDefault();
    const k = ed.lineIndexOf(box);
    if (k >= 0) ed.pressTo({ line: k, off: 0 }, e.shiftKey);
  } else if (e.target === ed.root) {
    // Between lines or in the sheet's padding, below its last line.
    e.preventDefault();
    ed.pressAt(e.clientX, e.clientY, e.shiftKey);
  }
};

const shown = (el) => el.getClientRects().length > 0;

/** The box of line element k, or of the first shown one after it (a hidden comment has none). */
function boxFrom(els, k, last) {
  while (k < last && !shown(els[k])) k++;
  return { k, r: els[k].getBoundingClientRect() };
}

/**
 * The page position nearest a point of the screen outside the lines' words: in the line nearest
 * it up or down, at the place nearest it across; below the last line, the end of the last text
 * line, where a person pressing there means to go on writing.
 * @param {import('./editor.js').Editor} ed
 * @param {number} x @param {number} y client coordinates
 * @returns {{ line: number, off: number }}
 */
export function nearestPos(ed, x, y) {
  const lines = ed.page.lines;
  const els = ed.root.children;
  let last = Math.min(els.length, lines.length) - 1;
  while (last > 0 && !shown(els[last])) last--;
  const endOfText = () => {
    const k = textLineNear(ed.page, lines.length - 1, -1) ?? 0;
    return { line: k, off: lineLength(lines[k]) };
  };
  if (last < 0 || y >= els[last].getBoundingClientRect().bottom) return endOfText();
  let lo = 0;
  let hi = last;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const { k, r } = boxFrom(els, mid, last);
    if (r.bottom <= y) lo = k + 1;
    else hi = mid;
  }
  let { k, r } = boxFrom(els, lo, last);
  // In the gap above a line, the line above may be nearer.
  if (y < r.top && k > 0) {
    let up = k - 1;
    while (up > 0 && !shown(els[up])) up--;
    const above = els[up].getBoundingClientRect();
    if (shown(els[up]) && y - above.bottom < r.top - y) ({ k, r } = { k: up, r: above });
  }
  const line = lines[k];
  if (line.type === 'locked') return { line: k, off: 0 };
  const inside = (v, lo, hi) => Math.max(lo + 1, Math.min(v, hi - 1));
  const doc = ed.root.ownerDocument;
  const hit = doc.caretPositionFromPoint?.(inside(x, r.left, r.right), inside(y, r.top, r.bottom));
  const pos = hit && ed.pointToModel(hit.offsetNode, hit.offset);
  if (pos && pos.line === k) return pos;
  return { line: k, off: x < (r.left + r.right) / 2 ? 0 : lineLength(line) };
}

handlers.click = (ed, e) => {
  const box = e.target.closest?.('.box');
  if (box && ed.root.contains(box)) {
    e.preventDefault();
    const k = ed.lineIndexOf(box);
    if (k >= 0) ed.command('tick', k);
    return;
  }
  const link = e.target.closest?.(LINK_SELECTOR);
  if (!link || !ed.root.contains(link)) return;
  // Links are followed only through the window, and only on Ctrl+click.
  e.preventDefault();
  if (e.ctrlKey || e.metaKey) ed.opts.onOpenLink?.(linkAddress(link));
};

// A middle press on a link would open it in a new window behind the window's back.
handlers.auxclick = (ed, e) => {
  if (e.target.closest?.(LINK_SELECTOR)) e.preventDefault();
};

handlers.dragstart = (ed, e) => e.preventDefault();

handlers.drop = (ed, e) => {
  if (!e.dataTransfer?.types?.includes('Files')) e.preventDefault();
};

/** A selection change in the sheet becomes the last known selection and may disarm marks. */
export function onSelectionChange(ed) {
  if (ed.composing || !ed.page) return;
  const sel = ed.selection();
  if (!sel) return;
  ed._last = sel;
  // The lines round the selection's ends are laid out as it moves, and those it left a moment.
  ed.letGoLeftSelection();
  ed.place();
  if (ed.pending && !samePos(sel.a, ed._pendingAt)) {
    ed.pending = null;
    ed._pendingAt = null;
  }
  ed.report();
}
