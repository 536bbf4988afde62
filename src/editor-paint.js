// What each line of the page becomes on screen: its element, its runs' nodes, tick boxes,
// the boxes of blocks kept as they are, and list numbers. Plain functions over the page's
// line records; the Editor decides when to call them.
import { KIND_IN_TEXT, LINK_ADDRESS_ASIDE, LOCKED_LINES_EDITABLE, PICTURE_AS_BACKDROP } from './quirks.js';
import { isDangerousHref, isDone, isRightToLeft, isTodo, lineAttr, lineText, listKindOf, marksEqual, runsEqual } from './page.js';

const SVG = 'http://www.w3.org/2000/svg';
const ALIGNS = new Set(['left', 'center', 'right', 'justify']);
const MAX_INDENT = 8;
const MAX_PICTURE_WIDTH = 2000;
const KIND_WORDS = { table: 'Table', image: 'Picture', code: 'Code', divider: 'Divider' };
const ROMAN = [[1000, 'm'], [900, 'cm'], [500, 'd'], [400, 'cd'], [100, 'c'], [90, 'xc'],
  [50, 'l'], [40, 'xl'], [10, 'x'], [9, 'ix'], [5, 'v'], [4, 'iv'], [1, 'i']];

/** The painted links that can be followed, whichever way their address is kept. */
export const LINK_SELECTOR = 'a[href], a[data-href]';

/** A painted link's address. @param {Element} el @returns {string|null} */
export const linkAddress = (el) => el.getAttribute('href') ?? el.getAttribute('data-href');

const attrOf = (node, name) => node.attrs?.find(([k]) => k === name)?.[1];

/** A whole number read from an attribute's text, or NaN. */
const whole = (v) => (v != null && /^\s*[+-]?\d+/.test(v) ? Number.parseInt(v, 10) : NaN);

/**
 * The label of count n at a list depth: decimal, then letters, then Roman, repeating by three.
 * @param {number} n @param {number} depth @returns {string}
 */
export function numberLabel(n, depth) {
  const style = depth % 3;
  if (style === 0) return String(n);
  if (style === 1) {
    let s = '';
    for (let k = n; k > 0; k = Math.floor((k - 1) / 26)) s = String.fromCharCode(97 + ((k - 1) % 26)) + s;
    return s;
  }
  let s = '';
  let k = n;
  for (const [v, r] of ROMAN) for (; k >= v; k -= v) s += r;
  return s;
}

/**
 * The number label of every line (undefined where it shows none), by the counters of its list.
 * Every item moves its depth's counter whatever its kind; only numbered ones show the count.
 * With `from` and `to`, only the labels of the lines from `from` up to `to` (exclusive) are
 * given: `from` must be the first line or follow a line that is no item, where counting starts.
 * @param {object[]} lines @param {number} [from] @param {number} [to] @returns {(string|undefined)[]}
 */
export function numberLabels(lines, from = 0, to = lines.length) {
  const labels = new Array(lines.length);
  let list = null;
  let counters = [];
  for (let k = from; k < to; k++) {
    const line = lines[k];
    if (line.type !== 'item') { list = null; continue; }
    if (line.list !== list) {
      list = line.list;
      const start = whole(attrOf(list, 'start'));
      counters = [start > 1 ? start - 1 : 0];
    }
    counters.length = Math.min(counters.length, line.depth + 1);
    counters[line.depth] = (counters[line.depth] ?? 0) + 1;
    if (listKindOf(line) === 'number') labels[k] = numberLabel(counters[line.depth], line.depth) + '.';
  }
  return labels;
}

/** Most lines have no attributes; their signatures share one empty list. */
const NO_ATTRS = Object.freeze([]);

/** The signature of every locked line: its box, once built, lives as long as its line. */
const LOCKED = Object.freeze({ type: 'locked' });

/**
 * What a line was painted from: everything that changes how it looks (type, attributes, runs,
 * depth, list kind, number label). Kept as a record rather than one JSON text, because a paint
 * compares every line of the page and text for 10,000 lines costs more than the keystroke may.
 * @param {object} line @param {string|undefined} label @returns {object}
 */
export function signature(line, label) {
  if (line.type === 'locked') return LOCKED;
  return {
    type: line.type,
    attrs: line.attrs.length ? line.attrs.map(([k, v]) => [k, v]) : NO_ATTRS,
    runs: line.runs,
    depth: line.depth ?? null,
    kind: line.type === 'item' ? listKindOf(line) ?? null : null,
    label: label ?? null,
  };
}

/**
 * Whether a line still matches the signature it was painted from. The page model gives a line a
 * new runs array whenever its words or marks change, so an unchanged array is unchanged runs;
 * a new array with the same runs still counts as unchanged (and is remembered as the one now).
 * Attributes are changed in place by the model, so they are compared pair by pair.
 * @param {object|undefined} sig @param {object} line @param {string|undefined} label @returns {boolean}
 */
export function matchesSignature(sig, line, label) {
  if (!sig) return false;
  if (line.type === 'locked' || sig === LOCKED) return sig === LOCKED && line.type === 'locked';
  if (!sameShape(sig, line, label)) return false;
  if (sig.runs === line.runs) return true;
  if (!runsEqual(sig.runs, line.runs)) return false;
  sig.runs = line.runs;
  return true;
}

/** Whether a text line's signature matches it in all but its runs. */
function sameShape(sig, line, label) {
  if (sig.type !== line.type || sig.depth !== (line.depth ?? null) || sig.label !== (label ?? null)) return false;
  if (sig.kind !== (line.type === 'item' ? listKindOf(line) ?? null : null)) return false;
  const attrs = line.attrs;
  if (sig.attrs.length !== attrs.length) return false;
  for (let k = 0; k < attrs.length; k++) {
    if (sig.attrs[k][0] !== attrs[k][0] || sig.attrs[k][1] !== attrs[k][1]) return false;
  }
  return true;
}

/**
 * Brings a line's element up to new words in place, when only the words of its runs changed
 * (the same runs with the same marks, none holding a hard break): each run's text node gets its
 * new text. Replace all over 2,000 lines, or a letter typed, then builds no element and swaps no
 * children, and Chromium keeps the lines' layout objects. Gives false, touching nothing, when
 * the element is not exactly what `buildLine` made of `sig`'s runs (the browser may have written
 * into it), or when more than the words changed.
 * @param {HTMLElement} el @param {object|undefined} sig @param {object} line @param {string|undefined} label
 * @returns {boolean}
 */
export function retext(el, sig, line, label) {
  if (!sig || sig === LOCKED || line.type === 'locked' || !sameShape(sig, line, label)) return false;
  const was = sig.runs;
  const now = line.runs;
  if (!was.length || was.length !== now.length) return false;
  const todo = isTodo(line);
  if (todo && !(/** @type {Element} */ (el.firstChild))?.classList?.contains('box')) return false;
  // Walked by siblings: a NodeList for each element looked into cost more than the rewriting.
  let kid = todo ? el.firstChild?.nextSibling : el.firstChild;
  const texts = [];
  for (let k = 0; k < was.length; k++, kid = kid.nextSibling) {
    const a = was[k];
    const b = now[k];
    if (!kid || !b.text || a.text.includes('\n') || b.text.includes('\n') || !marksEqual(a.m, b.m)) return false;
    let node = kid;
    while (node.nodeType === Node.ELEMENT_NODE && node.firstChild && node.firstChild === node.lastChild) node = node.firstChild;
    if (node.nodeType !== Node.TEXT_NODE || /** @type {Text} */ (node).data !== a.text) return false;
    texts.push(node);
  }
  if (kid && !isSaid(kid)) return false;
  texts.forEach((node, k) => rewrite(node, now[k].text));
  if (isRightToLeft(lineText(line))) {
    if (el.dir !== 'rtl') el.dir = 'rtl';
  } else if (el.hasAttribute('dir')) {
    el.removeAttribute('dir');
  }
  if (todo) el.firstChild.setAttribute('aria-label', tickName(line));
  return true;
}

/** The element a heading becomes, by its level: 1 to 3 held in range, 5 the small label. */
function headingTag(level) {
  if (level === '5') return 'h4';
  const n = whole(level);
  return `h${Number.isNaN(n) || n < 1 ? 1 : Math.min(n, 3)}`;
}

/**
 * The element painted for a line.
 * @param {object} line a line of the page
 * @param {string|undefined} label its number label
 * @param {{ mediaUrl?: (src: string) => string|undefined }} opts
 * @returns {HTMLElement}
 */
export function buildLine(line, label, opts) {
  if (line.type === 'locked') return lockedBox(line.src, opts);
  const el = lineShell(line, label);
  // A right-to-left paragraph runs from the right, whatever the lines around it do. Decided
  // here rather than by `dir="auto"`, which has Chromium run the bidirectional algorithm over
  // every line: a quarter of what bold over a 10,000-line sheet cost.
  if (isRightToLeft(lineText(line))) el.dir = 'rtl';
  if (isTodo(line)) el.append(tickBox(isDone(line), line));
  const align = lineAttr(line, 'align');
  if (ALIGNS.has(align)) el.style.textAlign = align;
  const indent = whole(lineAttr(line, 'indent'));
  if (indent > 0) el.style.setProperty('--indent', String(Math.min(indent, MAX_INDENT)));
  for (const run of line.runs) el.append(runNode(run));
  const said = KIND_IN_TEXT && kindWords(line, label);
  if (said) el.append(saidWords(line.runs.length ? ', ' + said : said));
  const last = line.runs.at(-1);
  if (!last || last.text.endsWith('\n')) {
    const ph = document.createElement('br');
    ph.setAttribute('data-ph', '');
    el.append(ph);
  }
  return el;
}

/** The name of the element a line is painted as. @param {object} line @returns {string} */
export function lineTag(line) {
  if (line.type === 'item' || line.type === 'locked') return 'div';
  if (line.type === 'heading') return headingTag(lineAttr(line, 'level'));
  return line.type === 'quote' ? 'blockquote' : 'p';
}

/**
 * The bare element of a text line, with the attributes its kind carries. WebKitGTK flattens the
 * sheet's lines into its one text for a screen reader unless a line has a role of its own, so
 * headings name theirs and list lines are groups (a list item would need a list around it);
 * what the eye gets from a list's mark, number and indent is said by a description
 * (`aria-describedby`: `aria-description` goes unread there).
 */
function lineShell(line, label) {
  const el = document.createElement(lineTag(line));
  if (line.type === 'item') {
    el.className = 'li';
    el.dataset.depth = String(line.depth);
    el.dataset.kind = listKindOf(line);
    if (label != null) el.dataset.num = label;
    const done = lineAttr(line, 'done');
    if (done != null) el.dataset.done = done;
    if (!KIND_IN_TEXT) {
      el.setAttribute('role', 'group');
      describe(el, itemWords(el.dataset.kind, label, line.depth, isDone(line)));
    }
    return el;
  }
  if (line.type === 'heading') {
    el.setAttribute('role', 'heading');
    el.setAttribute('aria-level', el.localName.slice(1));
    if (lineAttr(line, 'level') === '5') el.className = 'label';
    return el;
  }
  if (line.type === 'todo') {
    el.className = 'todo';
    el.dataset.done = lineAttr(line, 'done') || 'false';
    if (!KIND_IN_TEXT) {
      el.setAttribute('role', 'group');
      describe(el, itemWords('todo', undefined, 0, isDone(line)));
    }
  }
  return el;
}

/** A line's kind in words, or none for plain text. */
function kindWords(line, label) {
  if (line.type === 'item') return itemWords(listKindOf(line), label, line.depth, isDone(line));
  if (line.type === 'todo') return itemWords('todo', undefined, 0, isDone(line));
  if (line.type === 'quote') return 'Quote';
  if (line.type !== 'heading') return null;
  const tag = headingTag(lineAttr(line, 'level'));
  return tag === 'h4' ? 'Label' : `Heading ${tag.slice(1)}`;
}

/** Words for a screen reader alone, in the line's text but never a character of the page. */
function saidWords(text) {
  const said = document.createElement('span');
  said.className = 'said';
  said.contentEditable = 'false';
  said.textContent = text;
  return said;
}

const isSaid = (node) => node.nodeType === Node.ELEMENT_NODE && /** @type {Element} */ (node).classList.contains('said');

const LIST_WORDS = { bullet: 'Bulleted list', number: 'Numbered list' };

/**
 * A list line's kind, number and depth in words: "Numbered list item 3, level 2", "To-do, done"
 * (a to-do's level only below the first).
 */
export function itemWords(kind, label, depth, done) {
  if (kind === 'todo') return `To-do${done ? ', done' : ''}${depth > 0 ? `, level ${depth + 1}` : ''}`;
  const list = LIST_WORDS[kind] ?? 'Bulleted list';
  return `${list} item${label != null ? ' ' + label.replace(/\.$/, '') : ''}, level ${depth + 1}`;
}

/** The id of the hidden words that describe lines, by those words: one element for each. */
const DESCRIPTIONS = new Map();

/** Describes a line by hidden words kept once for all the lines they describe. */
function describe(el, words) {
  const doc = el.ownerDocument;
  let id = DESCRIPTIONS.get(words);
  if (!id || !doc.getElementById(id)) {
    id ??= `line-kind-${DESCRIPTIONS.size + 1}`;
    let holder = doc.getElementById('line-kinds');
    if (!holder) {
      holder = doc.createElement('div');
      holder.id = 'line-kinds';
      holder.hidden = true;
      doc.body.append(holder);
    }
    const said = doc.createElement('span');
    said.id = id;
    said.textContent = words;
    holder.append(said);
    DESCRIPTIONS.set(words, id);
  }
  el.setAttribute('aria-describedby', id);
}

/**
 * A to-do's box: its mark comes from the styles, so it adds nothing to the line's text. It is
 * named with its task's words, so a list of boxes is not heard as "Done" over and over.
 */
function tickBox(done, line) {
  const box = document.createElement('span');
  box.className = 'box';
  box.contentEditable = 'false';
  box.setAttribute('role', 'checkbox');
  box.setAttribute('aria-checked', String(done));
  box.setAttribute('aria-label', tickName(line));
  box.title = `${done ? 'Untick' : 'Tick'} (Ctrl+Alt+Enter)`;
  return box;
}

/**
 * Changes a text node's words to `text`. In the node holding an end of the screen's selection
 * only the part that differs is replaced, so that end stays where it is (a whole new text puts
 * it at the node's start, and tells the browser side a selection moved in the middle of a key).
 * Elsewhere the whole text is set: Chromium takes several times longer to replace part of the
 * words of an editable sheet's text node (40 against 5 microseconds at 10,000 lines).
 */
function rewrite(node, text) {
  const was = node.data;
  if (was === text) return;
  const sel = node.ownerDocument.getSelection();
  if (sel?.anchorNode !== node && sel?.focusNode !== node) {
    node.data = text;
    return;
  }
  const most = Math.min(was.length, text.length);
  let head = 0;
  while (head < most && was.charCodeAt(head) === text.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < most - head && was.charCodeAt(was.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
  node.replaceData(head, was.length - head - tail, text.slice(head, text.length - tail));
}

/** A tick box's name: its task's words after "Done". */
function tickName(line) {
  const words = lineText(line).trim();
  return words ? `Done: ${words}` : 'Done';
}

/** A run's text, hard breaks as `br`, inside the elements of its marks (`s` outermost). */
function runNode(run) {
  let node;
  if (!run.text.includes('\n')) {
    node = document.createTextNode(run.text);
  } else {
    node = document.createDocumentFragment();
    run.text.split('\n').forEach((piece, k) => {
      if (k > 0) node.append(document.createElement('br'));
      if (piece) node.append(piece);
    });
  }
  const m = run.m ?? {};
  if (m.code) node = around('code', node);
  if (m.a) node = linkAround(m.a, node);
  if (m.mark) {
    node = around('span', node);
    node.className = m.mark.some(([k, v]) => k === 'highlight' && v) ? 'mark hl' : 'mark';
  }
  for (const [flag, tag] of [['b', 'strong'], ['i', 'em'], ['u', 'u'], ['s', 's']]) {
    if (m[flag]) node = around(tag, node);
  }
  return node;
}

function around(tag, node) {
  const el = document.createElement(tag);
  el.append(node);
  return el;
}

/** A link is clickable only when its address is there and runs no code. */
function linkAround(pairs, node) {
  const href = pairs.find(([k]) => k === 'href')?.[1];
  if (!href || isDangerousHref(href)) {
    const off = around('span', node);
    off.className = 'link-off';
    return off;
  }
  const a = around('a', node);
  if (LINK_ADDRESS_ASIDE) {
    a.setAttribute('role', 'link');
    a.setAttribute('data-href', href);
  } else {
    a.setAttribute('href', href);
  }
  a.title = `${href} (Ctrl+click to open)`;
  return a;
}

/** The kind word of a block kept as it is. */
function kindWord(src) {
  return (src.name && KIND_WORDS[src.name]) || 'Something newer';
}

/**
 * The text of a node kept as it is: its text, `br` as a line feed, a row's cells tab-separated.
 * @param {object} node a tree node @returns {string}
 */
export function nodeText(node) {
  if (node.text != null) return node.text;
  if (node.verbatim != null) return '';
  if (node.name === 'br') return '\n';
  return (node.kids ?? []).map(nodeText).join(node.name === 'row' ? '\t' : '');
}

/** A small padlock, for the head of a box kept as it is. */
function lockIcon() {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('width', '16');
  svg.setAttribute('height', '16');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('fill', 'currentColor');
  path.setAttribute('d', 'M5 7V5a3 3 0 0 1 6 0v2h1a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V8a1 1 0 0 1 1-1h1zm1.5 0h3V5a1.5 1.5 0 0 0-3 0v2z');
  svg.append(path);
  return svg;
}

/**
 * The box of a block the editor has no control for: shown, never edited.
 * @param {object} src the node the line was read from
 * @param {{ mediaUrl?: (src: string) => string|undefined }} opts
 * @returns {HTMLElement}
 */
export function lockedBox(src, opts) {
  const word = kindWord(src);
  const box = document.createElement('div');
  box.className = 'locked';
  if (LOCKED_LINES_EDITABLE && src.name !== 'divider') box.spellcheck = false;
  else box.contentEditable = 'false';
  box.setAttribute('role', 'group');
  box.setAttribute('aria-label', `${word}, kept as it is`);
  box.title = 'Quib Ruvo shows this and keeps it exactly as it is.';
  if (src.name === 'divider') {
    box.classList.add('divider');
    box.append(document.createElement('hr'));
    return box;
  }
  const head = document.createElement('div');
  head.className = 'lk';
  head.append(lockIcon(), `${word}, kept as it is`);
  box.append(head);
  if (src.verbatim != null) {
    box.hidden = true;
  } else if (src.name === 'table') {
    box.append(tableOf(src));
  } else if (src.name === 'image') {
    const picture = pictureOf(src, opts);
    const alt = attrOf(src, 'alt');
    if (picture.classList.contains('backdrop') && alt) {
      // Where a caret can be, as the rest of the box: Orca says nothing of a line holding words
      // a caret cannot reach (WebKitGTK gives them no text attributes).
      const said = saidWords(`, ${alt}`);
      said.removeAttribute('contenteditable');
      head.append(said);
    }
    box.append(picture);
  } else if (src.name === 'code') {
    const pre = document.createElement('pre');
    pre.textContent = nodeText(src);
    box.append(pre);
  } else {
    const other = document.createElement('div');
    other.className = 'other';
    other.textContent = nodeText(src);
    box.append(other);
  }
  return box;
}

const kidsNamed = (node, name) => (node.kids ?? []).filter((k) => k.name === name);

function tableOf(src) {
  const table = document.createElement('table');
  for (const row of kidsNamed(src, 'row')) {
    const tr = table.insertRow();
    for (const cell of kidsNamed(row, 'cell')) {
      const td = tr.insertCell();
      td.textContent = nodeText(cell);
      for (const span of ['colspan', 'rowspan']) {
        const n = whole(attrOf(cell, span));
        if (n > 1) td.setAttribute(span, String(n));
      }
    }
  }
  return table;
}

function pictureOf(src, opts) {
  const url = opts.mediaUrl?.(attrOf(src, 'src') ?? '');
  const alt = attrOf(src, 'alt');
  if (!url) {
    const text = document.createElement('div');
    text.className = 'other';
    text.textContent = alt || 'A picture';
    return text;
  }
  const width = whole(attrOf(src, 'width'));
  if (PICTURE_AS_BACKDROP) return backdrop(url, width);
  const img = document.createElement('img');
  img.src = url;
  img.alt = alt ?? '';
  if (width > 0) img.width = Math.min(width, MAX_PICTURE_WIDTH);
  return img;
}

/**
 * A picture drawn as an element's background, as wide as the sheet asks (or as the picture is)
 * and of the picture's own shape once it has loaded, as an `img` would be.
 * @param {string} url @param {number} width
 */
function backdrop(url, width) {
  const el = document.createElement('div');
  el.className = 'backdrop';
  el.style.backgroundImage = `url(${JSON.stringify(url)})`;
  if (width > 0) el.style.width = `${Math.min(width, MAX_PICTURE_WIDTH)}px`;
  const probe = new Image();
  probe.onload = () => {
    if (!(width > 0)) el.style.width = `${Math.min(probe.naturalWidth, MAX_PICTURE_WIDTH)}px`;
    el.style.aspectRatio = `${probe.naturalWidth} / ${probe.naturalHeight}`;
  };
  probe.src = url;
  return el;
}

/**
 * The leaves that count as characters in a painted line: its text nodes and its hard breaks,
 * never the placeholder break (a tick box has no children, so gives none).
 * @param {Element} el @returns {Node[]}
 */
export function leaves(el) {
  const out = [];
  const walk = (node) => {
    for (let k = node.firstChild; k; k = k.nextSibling) {
      if (k.nodeType === Node.TEXT_NODE) out.push(k);
      else if (k.nodeName === 'BR') { if (!k.hasAttribute('data-ph')) out.push(k); }
      else if (k.nodeType === Node.ELEMENT_NODE && !isSaid(k)) walk(k);
    }
  };
  walk(el);
  return out;
}
