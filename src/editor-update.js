// The one pass that brings the sheet's line elements in line with the page's lines. The lines at
// both ends that are the very lines the last pass left, on the very elements, are matched first
// and only their signatures compared; the lines between (new after Enter, a join, a paste, every
// line after undo or redo) are walked against the elements there, each taking over an element
// that looks exactly as it should, else refitting one of its kind, else built; then the lines
// that moved are numbered again. A sheet built from nothing is built apart and put in at once,
// its later lines, when it is very long, built in turns (`buildMore`).
//
// An edit that says which lines it changed in place (see `editSpan`) has only those compared:
// at 100,000 lines comparing every line's signature, and checking every element still stands
// where it was left, cost more than the rest of a keystroke. Elements the browser put in or took
// out of the sheet behind the pass's back are heard by an observer of the sheet's children.
import { buildLine, lineTag, matchesSignature, retext, signature } from './editor-paint.js';

/** How many elements from a new line's place are tried for one it can take over after undo. */
const ADOPT_LOOKAHEAD = 4;

/**
 * Marks the editor keeps on a line's element for itself, kept when the element is refitted: its
 * index, and whether it is laid out. A refitted line is laid out at once, as a new one would be.
 * The index, `data-l`, is the one record of where an element stands: written only where it is
 * not the line's index already, as a write costs Chromium a quarter of a microsecond a line.
 */
const OWN_ATTRS = new Set(['data-l', 'data-off', 'data-gap', 'data-cut']);

/** Whether an element is of the kind a text line is painted as, so it can be refitted for it. */
const sameKind = (el, line) => !!el && line.type !== 'locked' && !el.classList.contains('locked')
  && el.localName === lineTag(line);

/**
 * Gives a line's element in the sheet the attributes and contents of one built afresh, keeping
 * the editor's own marks. Chromium takes several times longer to swap one child of a long sheet
 * for another than to swap what the child holds: 80 against 11 microseconds at 10,000 lines.
 */
function refit(el, fresh) {
  for (const name of el.getAttributeNames()) {
    if (!OWN_ATTRS.has(name) && !fresh.hasAttribute(name)) el.removeAttribute(name);
  }
  for (const name of fresh.getAttributeNames()) {
    const value = fresh.getAttribute(name);
    if (el.getAttribute(name) !== value) el.setAttribute(name, value);
  }
  // A tick box kept, its state flipped, is heard as ticked or unticked; a new one is not heard.
  const box = el.firstElementChild;
  const fresh1 = fresh.firstElementChild;
  if (box?.classList.contains('box') && box === el.firstChild && fresh1?.classList.contains('box')) {
    for (const name of fresh1.getAttributeNames()) {
      if (box.getAttribute(name) !== fresh1.getAttribute(name)) box.setAttribute(name, fresh1.getAttribute(name));
    }
    fresh1.remove();
    while (box.nextSibling) box.nextSibling.remove();
    box.after(...fresh.childNodes);
    return;
  }
  el.replaceChildren(...fresh.childNodes);
}

/**
 * What the pass keeps: the sheet's element and the painting options; each line's element and
 * signature (the editor's `els` and `sigs`) and which line each element was painted for; what
 * the last pass left, line by line; while a very long sheet is being built, the lines from
 * `from` on, which have no element yet; and whether anything but the pass put elements into the
 * sheet or took them out since (`foreign`, set by the observer `watch`).
 * @typedef {{ root: HTMLElement, opts: object, els: Map<object, HTMLElement>, sigs: Map<object, object>,
 *   lineOf: WeakMap<Element, object>,
 *   shown: { lines: object[], els: HTMLElement[], sigs: object[] } | null,
 *   unbuilt: { labels: (string|undefined)[], from: number } | null,
 *   watch: MutationObserver | null, foreign: boolean }} Dom
 */

/**
 * @param {HTMLElement} root @param {object} opts @param {Map<object, HTMLElement>} els
 * @param {Map<object, object>} sigs @returns {Dom}
 */
export function newDom(root, opts, els, sigs) {
  /** @type {Dom} */
  const dom = { root, opts, els, sigs, lineOf: new WeakMap(), shown: null, unbuilt: null, watch: null, foreign: true };
  if (typeof MutationObserver === 'function') {
    dom.watch = new MutationObserver(() => { dom.foreign = true; });
    dom.watch.observe(root, { childList: true });
  }
  return dom;
}

/** Lets the observer forget the pass's own changes to the sheet's children. */
function ownChanges(dom) {
  dom.watch?.takeRecords();
  dom.foreign = !dom.watch;
}

/** Forgets every element and empties the sheet. @param {Dom} dom */
export function forgetAll(dom) {
  dom.els.clear();
  dom.sigs.clear();
  dom.shown = null;
  dom.unbuilt = null;
  dom.root.replaceChildren();
  ownChanges(dom);
}

/** Writes an element's index where it is not that already. */
function number(el, k) {
  const s = String(k);
  if (el.getAttribute('data-l') !== s) el.setAttribute('data-l', s);
}

/** How many lines at the start and at the end of two lists of lines are the very same. */
function commonEnds(was, lines) {
  const most = Math.min(was.length, lines.length);
  let head = 0;
  while (head < most && lines[head] === was[head]) head++;
  let tail = 0;
  while (tail < most - head && lines[lines.length - 1 - tail] === was[was.length - 1 - tail]) tail++;
  return [head, tail];
}

/**
 * The lines an edit can have changed, for an edit that changed in place only the lines of the
 * selection it was given (`was`, as the last pass left the lines) and the lines the selection it
 * leaves stands in (`now`), and put lines in or took them out between: those lines, the lines
 * that are not the very lines the last pass left there, and the items of any list they touch
 * (an item's depth and number hang on the items before it). None when there is no last pass.
 * @param {Dom} dom @param {object[]} lines
 * @param {{ was: number[], now: number[] }} near
 * @returns {{ head: number, tail: number, from: number, to: number } | null} `from` to `to`
 *   inclusive, in the lines now; `head` and `tail` as `commonEnds` gives them
 */
export function editSpan(dom, lines, near) {
  const shown = dom.shown;
  const n = lines.length;
  if (!shown || !n) return null;
  const was = shown.lines;
  const [head, tail] = commonEnds(was, lines);
  const shift = n - was.length;
  const wasEnd = was.length - tail;
  const end = n - tail;
  let from = Infinity;
  let to = -Infinity;
  const take = (k) => {
    from = Math.min(from, k);
    to = Math.max(to, k);
  };
  if (end > head) {
    take(head);
    take(end - 1);
  } else if (shift) {
    // Only lines taken out: the lines either side of where they stood now meet.
    take(head - 1);
    take(head);
  }
  for (const k of near.was) {
    if (k < head) take(k);
    else if (k >= wasEnd) take(k + shift);
  }
  for (const k of near.now) take(k);
  from = Math.max(0, Math.min(from, n - 1));
  to = Math.max(from, Math.min(to, n - 1));
  while (from > 0 && lines[from - 1].type === 'item') from--;
  while (to < n - 1 && lines[to + 1].type === 'item') to++;
  return { head, tail, from, to };
}

/** Whether a child of the sheet is no line's element now: a line's that left, or the browser's. */
function isDead(dom, el, live) {
  const line = dom.lineOf.get(el);
  return !line || !live.has(line) || dom.els.get(line) !== el;
}

/** Takes a dead element out of the sheet, and its line's records with it. */
function drop(dom, el) {
  const line = dom.lineOf.get(el);
  if (line && dom.els.get(line) === el) {
    dom.els.delete(line);
    dom.sigs.delete(line);
  }
  el.remove();
}

/** Moves an element, with its signature, from a line that left to the one now there. */
function handOn(dom, old, line, el) {
  dom.els.set(line, el);
  dom.sigs.set(line, dom.sigs.get(old));
  dom.lineOf.set(el, line);
  dom.els.delete(old);
  dom.sigs.delete(old);
  return el;
}

/** Gives a new line a dead element refitted for it. */
function takeOver(dom, line, el) {
  const old = dom.lineOf.get(el);
  if (old && dom.els.get(old) === el) {
    dom.els.delete(old);
    dom.sigs.delete(old);
  }
  dom.els.set(line, el);
  dom.lineOf.set(el, line);
  return el;
}

/**
 * After undo or redo every line is a new object. A new line standing where a line that left the
 * page was painted, and looking exactly as it did, takes over its element instead of being built
 * again: stepping back one letter in a long sheet then rebuilds one line, not all of them. The
 * element at the line's place is tried, and the few after it (never `stop` or past it), so a step
 * that added or removed a line or two still hands on the elements below.
 */
function adopt(dom, line, label, at, live, stop) {
  let el = at;
  for (let tries = 0; el && el !== stop && tries < ADOPT_LOOKAHEAD; tries++, el = el.nextSibling) {
    const old = dom.lineOf.get(el);
    if (!old || live.has(old) || dom.els.get(old) !== el) continue;
    const same = old.type === 'locked'
      ? line.type === 'locked' && line.src === old.src
      : matchesSignature(dom.sigs.get(old), line, label);
    if (same) return handOn(dom, old, line, el);
  }
  return undefined;
}

/**
 * Brings one line's element up to its line: its words rewritten in place, else its element
 * refitted from a new build, else a new element put in its place, or an element standing dead
 * at `spot` taken over. Gives the line's element and signature now. A new element of a long
 * sheet starts out of layout, until the viewport wants it.
 * @returns {[HTMLElement, object]}
 */
function repaintLine(dom, line, label, el, sig, spot, live, long) {
  const root = dom.root;
  if (!(el?.parentNode === root && retext(el, sig, line, label))) {
    const built = buildLine(line, label, dom.opts);
    if (el?.parentNode === root && sameKind(el, line)) {
      refit(el, built);
    } else if (spot && isDead(dom, spot, live) && sameKind(spot, line)) {
      refit(spot, built);
      el = takeOver(dom, line, spot);
    } else {
      if (long) built.setAttribute('data-off', '');
      if (el?.parentNode === root) el.replaceWith(built);
      el = built;
      dom.els.set(line, el);
      dom.lineOf.set(el, line);
    }
  }
  const now = signature(line, label);
  dom.sigs.set(line, now);
  return [el, now];
}

/**
 * Whether more than half the lines must get an element of another kind: a line painted before
 * whose signature changed and whose element is of another kind now (a paragraph become a
 * heading), and a new line (after undo or redo) that neither takes over an element looking
 * exactly as it does (see `adopt`) nor finds one of its kind at its place to refit. Marks in
 * `stale` every line that must be painted again, so each line is compared once.
 */
function mostlyReplaced(dom, lines, labels, stale) {
  const kids = dom.root.children;
  let replaced = 0;
  // Where the next line's element would be looked for, as the pass goes down the sheet.
  let at = 0;
  for (let k = 0; k < lines.length; k++) {
    const line = lines[k];
    const own = dom.sigs.get(line);
    if (own) {
      if (!matchesSignature(own, line, labels[k])) {
        stale[k] = 1;
        if (!sameKind(dom.els.get(line), line)) replaced++;
      }
      const el = dom.els.get(line);
      at = (el ? Number(el.getAttribute('data-l')) : at) + 1;
      continue;
    }
    stale[k] = 1;
    let found = false;
    for (let t = 0; t < ADOPT_LOOKAHEAD && at + t < kids.length && !found; t++) {
      const sig = dom.sigs.get(dom.lineOf.get(kids[at + t]));
      if (sig && matchesSignature(sig, line, labels[k])) {
        at += t;
        found = true;
      }
    }
    if (!found && !sameKind(kids[at], line)) replaced++;
    at++;
  }
  return replaced * 2 > lines.length;
}

/**
 * The lines at either end that are the very lines the last pass left, on the very elements it
 * left them on, with the lines among them whose signature changed (of those in `span` only,
 * when given); none when the sheet holds other elements than it left, or when most lines
 * changed (the whole sheet is then walked, and built apart when most need elements of another
 * kind).
 */
function matchEnds(dom, lines, labels, span) {
  const shown = dom.shown;
  const kids = dom.root.children;
  const none = { head: 0, tail: 0, changed: [] };
  if (!shown || kids.length !== shown.lines.length) return none;
  const was = shown.lines;
  // Changes not yet told to the observer are still in its records.
  if (dom.foreign || dom.watch?.takeRecords().length) {
    dom.foreign = true;
    for (let k = 0; k < was.length; k++) if (kids[k] !== shown.els[k]) return none;
  }
  const [head, tail] = span ? [span.head, span.tail] : commonEnds(was, lines);
  const shift = lines.length - was.length;
  const changed = [];
  const from = span ? span.from : 0;
  const to = span ? span.to : lines.length - 1;
  for (let now = from; now <= to; now++) {
    if (now >= head && now < lines.length - tail) continue;
    const k = now < head ? now : now - shift;
    if (!matchesSignature(shown.sigs[k], lines[now], labels[now])) changed.push(now);
  }
  if (changed.length * 2 > lines.length) return none;
  return { head, tail, changed };
}

/**
 * Brings the sheet in line with `lines` (their number labels `labels`) in one pass.
 * @param {Dom} dom @param {object[]} lines @param {(string|undefined)[]} labels
 * @param {{ long: boolean, firstTurn?: number, span?: ReturnType<typeof editSpan> }} how `long`:
 *   new elements start out of layout; `firstTurn`: on a sheet built from nothing, how many lines
 *   to build now, the rest later; `span`: the only lines that can have changed (see `editSpan`),
 *   the only ones `labels` need give
 * @returns {boolean} whether most lines needed elements of another kind, so the sheet was emptied
 *   and built apart (a selection in it went with its lines)
 */
export function updateDom(dom, lines, labels, { long, firstTurn = Infinity, span = null }) {
  const root = dom.root;
  // Lines not built yet are built as the last pass left them, so the pass finds every element.
  if (dom.unbuilt) buildMore(dom, Infinity, long);
  const { head, tail, changed } = matchEnds(dom, lines, labels, span);
  const whole = head === 0 && tail === 0;
  const was = dom.shown?.lines ?? [];
  const end = lines.length - tail;
  const wasEnd = was.length - tail;
  const below = tail ? dom.shown.els[wasEnd] : null;
  let prev = head ? dom.shown.els[head - 1] : null;
  const fresh = (prev ? prev.nextSibling : root.firstChild) === below;
  // Which lines painted before no longer match what they were painted from, worked out once.
  const stale = whole && !fresh ? new Uint8Array(lines.length) : null;
  const parked = !!stale && mostlyReplaced(dom, lines, labels, stale);
  if (parked) root.replaceChildren();
  // Built apart and put in at once: Chromium takes a third longer to put thousands of lines in
  // one by one in the live sheet. Lines that keep their kind are refitted in place, faster still.
  const into = fresh || parked ? root.ownerDocument.createDocumentFragment() : null;
  const stop = into && whole ? Math.min(end, firstTurn) : end;
  // The lines between the two ends: only they can find a dead element at their place.
  let live = null;
  const liveSet = () => (live ??= new Set(whole ? lines : lines.slice(head, end)));
  const els = new Array(stop - head);
  const sigs = new Array(stop - head);
  for (let k = head; k < stop; k++) {
    const line = lines[k];
    let el = dom.els.get(line);
    const painted = !!el && !into;
    const at = prev ? prev.nextSibling : root.firstChild;
    if (!el && !into) el = adopt(dom, line, labels[k], at, liveSet(), below);
    let sig = el && dom.sigs.get(line);
    if (!el || (painted && stale ? stale[k] === 1 : !matchesSignature(sig, line, labels[k]))) {
      // A new line (after undo or redo) standing where a dead element stands takes it over.
      const spot = el || into || at === below ? null : at;
      [el, sig] = repaintLine(dom, line, labels[k], el, sig, spot, spot ? liveSet() : null, long);
    }
    els[k - head] = el;
    sigs[k - head] = sig;
    number(el, k);
    if (into) {
      into.append(el);
      continue;
    }
    let want = prev ? prev.nextSibling : root.firstChild;
    // A line element already in the sheet with a dead one before it (a join, a deletion across
    // lines) has the dead one taken out, rather than itself and every line below moved past it.
    // A new element goes in before dead ones: the lines after it may still take them over.
    while (want && want !== el && want !== below && el.parentNode === root && isDead(dom, want, liveSet())) {
      const next = want.nextSibling;
      drop(dom, want);
      want = next;
    }
    if (want !== el) root.insertBefore(el, want);
    prev = el;
  }
  if (into) {
    root.insertBefore(into, below);
    prev = stop > head ? els[stop - head - 1] : prev;
  }
  // Whatever is left before the lines below is an old line's element or something the browser left.
  for (let next = prev ? prev.nextSibling : root.firstChild; next && next !== below; next = prev ? prev.nextSibling : root.firstChild) drop(dom, next);
  // Lines above and below whose signature changed are painted again where they stand.
  const shown = whole
    ? { lines: lines.slice(), els: new Array(lines.length), sigs: new Array(lines.length) }
    : { lines: lines.slice(), els: dom.shown.els, sigs: dom.shown.sigs };
  if (whole) {
    for (let k = 0; k < stop; k++) [shown.els[k], shown.sigs[k]] = [els[k], sigs[k]];
  } else {
    shown.els.splice(head, wasEnd - head, ...els);
    shown.sigs.splice(head, wasEnd - head, ...sigs);
  }
  for (const k of changed) {
    [shown.els[k], shown.sigs[k]] = repaintLine(dom, lines[k], labels[k], shown.els[k], shown.sigs[k], null, null, long);
    // A line painted into a new element in place has no index yet.
    number(shown.els[k], k);
  }
  // Every line below the place moved when lines came or went, and each of them stood at its
  // index before it, less the lines that came: they are renumbered without reading a thing.
  // In the order that gives each element a number another element still holds: Chromium keeps
  // one copy of each attribute's text, and renumbering in the other order had it make and drop
  // one for every line: 41-50 ms against 27-32 ms for 100,000 lines.
  const shift = lines.length - was.length;
  const shownEls = shown.els;
  if (shift > 0) for (let k = end; k < lines.length; k++) shownEls[k].setAttribute('data-l', String(k));
  else if (shift < 0) for (let k = lines.length - 1; k >= end; k--) shownEls[k].setAttribute('data-l', String(k));
  if (whole && dom.els.size > stop) {
    const all = new Set(lines);
    for (const line of dom.els.keys()) {
      if (!all.has(line)) { dom.els.delete(line); dom.sigs.delete(line); }
    }
  }
  dom.shown = shown;
  dom.unbuilt = stop < end ? { labels, from: stop } : null;
  ownChanges(dom);
  return parked;
}

/**
 * Builds the elements of the lines not built yet up to line `to` (exclusive), as the last pass
 * left the page, and puts them in at once.
 * @param {Dom} dom @param {number} to @param {boolean} long
 */
export function buildMore(dom, to, long) {
  const u = dom.unbuilt;
  if (!u) return;
  const { lines, els, sigs } = dom.shown;
  const end = Math.min(lines.length, to);
  if (end > u.from) {
    const into = dom.root.ownerDocument.createDocumentFragment();
    for (let k = u.from; k < end; k++) {
      const [el, sig] = repaintLine(dom, lines[k], u.labels[k], undefined, undefined, null, null, long);
      els[k] = el;
      sigs[k] = sig;
      el.setAttribute('data-l', String(k));
      into.append(el);
    }
    dom.root.append(into);
    ownChanges(dom);
    u.from = end;
  }
  if (u.from >= lines.length) dom.unbuilt = null;
}
