// Small page fixtures for the page model's tests: a page read from the text of a
// `content` element's kids, and that page written back as text.
import { parseXml, writeXml } from '../src/qib.js';
import { readPage, writePage, lineText } from '../src/page.js';

/** A page read from the kids of a `content` element; `crdt` adds the companion editor's log. */
export function load(body, { crdt = false } = {}) {
  const doc = { entries: crdt ? [{ name: 'document/crdt.bin' }] : [], page: parseXml(`<content>${body}</content>`) };
  return readPage(doc);
}

/** The kids of `content` as written by `writePage`. */
export function written(page) {
  return writeXml(writePage(page)).slice('<content>'.length, -'</content>'.length);
}

/** A caret, or a selection from (l1, o1) to (l2, o2). */
export const sel = (l1, o1, l2 = l1, o2 = o1) => ({ a: { line: l1, off: o1 }, b: { line: l2, off: o2 } });

/** Each line as its type, its depth when it is an item, and its text: "item1:words". */
export const shape = (page) =>
  page.lines.map((l) => `${l.type}${l.type === 'item' ? l.depth : ''}:${lineText(l)}`);

export const ID = /^[a-z0-9]{4}$/;
