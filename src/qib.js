// Sheet packages: the zip container, the XML of its parts, and the package as a whole.
// No dependencies: DEFLATE through the platform's compression streams, hashing and
// randomness through Web Crypto, so the same module runs in the web views and in node.

// ---------------------------------------------------------------------------
// Part XML
// ---------------------------------------------------------------------------

/**
 * @typedef {{ name: string, attrs: [string, string][], kids: XmlNode[], selfClose?: boolean }} XmlElement
 * @typedef {{ text: string }} XmlText
 * @typedef {{ verbatim: string }} XmlVerbatim
 * @typedef {XmlElement | XmlText | XmlVerbatim} XmlNode
 */

const REFUSED_PART = 'This file holds a part Quib Ruvo will not read.';
const closesNothing = (name) => `This part does not read: <${name}> closes nothing.`;
const neverClosed = (name) => `This part does not read: <${name}> is never closed.`;
const BAD_CHAR_REF = 'This part does not read: it refers to a character that does not exist.';

// Deeper nesting than any sheet needs (lists have four levels, tables a few more) but far
// below what would trouble a caller that recurses over the tree. Reading, writing and
// walking use explicit stacks, so they would survive any depth; the limit protects the rest.
const MAX_DEPTH = 1000;
const TOO_DEEP = `This part does not read: its elements are nested more than ${MAX_DEPTH} deep.`;

const DOCTYPE_OR_ENTITY = /<!(?:doctype|entity)/i;
const REFERENCE = /&(?:(lt|gt|amp|quot|apos)|#x([0-9a-fA-F]+)|#([0-9]+));/g;
const NAMED = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
const ESCAPED = /[&<>"]/g;
const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** @param {number} c a UTF-16 code unit */
function isSpace(c) {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 ||
    c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

function resolveReferences(s) {
  if (s.indexOf('&') < 0) return s;
  return s.replace(REFERENCE, (whole, named, hex, dec) => {
    if (named) return NAMED[named];
    const code = hex ? parseInt(hex, 16) : parseInt(dec, 10);
    if (!(code <= 0x10ffff)) throw new Error(BAD_CHAR_REF);
    return String.fromCodePoint(code);
  });
}

function escapeText(s) {
  ESCAPED.lastIndex = 0;
  return ESCAPED.test(s) ? s.replace(ESCAPED, (c) => ESCAPES[c]) : s;
}

// A scan for "the first place at or after `from` where ... holds", remembering its last
// answer. Malformed markup is retried one "<" further on each time, and without the
// memory a hostile part (thousands of "<" before one long run) would take quadratic time.
function finder(scan) {
  let lo = Infinity;
  let hit = -1;
  return (from) => {
    if (from >= lo && from <= hit) return hit;
    lo = from;
    hit = scan(from);
    return hit;
  };
}

function scanUntil(text, stop) {
  const n = text.length;
  return (from) => {
    let k = from;
    while (k < n && !stop(text.charCodeAt(k))) k++;
    return k;
  };
}

function indexFinder(text, needle) {
  return finder((from) => {
    const k = text.indexOf(needle, from);
    return k < 0 ? Infinity : k;
  });
}

/**
 * Reads a part's text into a tree: one pass, never recursing, refusing document type and
 * entity declarations. Fails with a sentence for the person.
 * @param {string} text
 * @returns {XmlElement} the root, named "#doc"
 */
export function parseXml(text) {
  if (DOCTYPE_OR_ENTITY.test(text)) throw new Error(REFUSED_PART);
  const n = text.length;
  const GT = 62, SLASH = 47, EQ = 61;
  const nextNonSpace = finder(scanUntil(text, (c) => !isSpace(c)));
  const startNameEnd = finder(scanUntil(text, (c) => c === GT || c === SLASH || isSpace(c)));
  const endNameEnd = finder(scanUntil(text, (c) => c === GT || isSpace(c)));
  const attrNameEnd = finder(scanUntil(text, (c) => c === EQ || isSpace(c)));
  const piEnd = indexFinder(text, '?>');
  const commentEnd = indexFinder(text, '-->');
  const quoteEnd = { 34: indexFinder(text, '"'), 39: indexFinder(text, "'") };
  // Positions inside a tag from which no run of attributes can finish the tag. A tag that
  // fails is retried from its next "<", which can walk the same attributes again.
  const deadEnds = new Set();

  // Where "ws* /? >" at k ends, negated when it held the slash; -1 when it does not match.
  const tagTail = (k) => {
    k = nextNonSpace(k);
    const slash = text.charCodeAt(k) === SLASH;
    if (slash) k++;
    return text.charCodeAt(k) === GT ? (slash ? -(k + 1) : k + 1) : -1;
  };

  // A start tag at i (text[i] is "<"): [element, end] or null when it does not match.
  const startTag = (i) => {
    const nameEnd = startNameEnd(i + 1);
    if (nameEnd === i + 1 || nameEnd >= n) return null;
    const raw = []; // [nameStart, nameEnd, valueStart, valueEnd] per attribute
    const stops = [nameEnd];
    let k = nameEnd;
    while (!deadEnds.has(k)) {
      const a = nextNonSpace(k);
      if (a === k || a >= n) break;
      const an = attrNameEnd(a);
      if (an === a) break;
      const eq = nextNonSpace(an);
      if (text.charCodeAt(eq) !== EQ) break;
      const q = nextNonSpace(eq + 1);
      const quote = text.charCodeAt(q);
      if (quote !== 34 && quote !== 39) break;
      const close = quoteEnd[quote](q + 1);
      if (close >= n) break;
      raw.push([a, an, q + 1, close]);
      k = close + 1;
      stops.push(k);
    }
    for (let m = stops.length - 1; m >= 0; m--) {
      if (deadEnds.has(stops[m])) continue;
      const t = tagTail(stops[m]);
      if (t === -1) continue;
      const attrs = [];
      for (let j = 0; j < m; j++) {
        const [a, an, vs, ve] = raw[j];
        attrs.push([text.slice(a, an), resolveReferences(text.slice(vs, ve))]);
      }
      const el = { name: text.slice(i + 1, nameEnd), attrs, kids: [], selfClose: t < 0 };
      return [el, t < 0 ? -t : t];
    }
    for (const s of stops) deadEnds.add(s);
    return null;
  };

  const root = { name: '#doc', attrs: [], kids: [] };
  const open = [root];
  let top = root;
  let i = 0;
  while (i < n) {
    const lt = text.indexOf('<', i);
    if (lt !== i) {
      const end = lt < 0 ? n : lt;
      top.kids.push({ text: resolveReferences(text.slice(i, end)) });
      i = end;
      continue;
    }
    const c1 = text.charCodeAt(i + 1);
    if (c1 === 63 /* ? */) {
      const e = piEnd(i + 2);
      if (e < n) {
        top.kids.push({ verbatim: text.slice(i, e + 2) });
        i = e + 2;
        continue;
      }
    } else if (c1 === 33 /* ! */ && text.startsWith('<!--', i)) {
      const e = commentEnd(i + 4);
      if (e < n) {
        top.kids.push({ verbatim: text.slice(i, e + 3) });
        i = e + 3;
        continue;
      }
    } else if (c1 === SLASH) {
      const nameEnd = endNameEnd(i + 2);
      if (nameEnd > i + 2) {
        const gt = nextNonSpace(nameEnd);
        if (text.charCodeAt(gt) === GT) {
          const name = text.slice(i + 2, nameEnd);
          if (open.length === 1 || top.name !== name) throw new Error(closesNothing(name));
          open.pop();
          top = open[open.length - 1];
          i = gt + 1;
          continue;
        }
      }
      // "</" cannot begin a start tag (a name never starts with "/"): the "<" is dropped.
      i++;
      continue;
    }
    const tag = startTag(i);
    if (!tag) {
      i++;
      continue;
    }
    const [el, end] = tag;
    if (c1 === 63 || text.startsWith('<!--', i)) {
      // "<?" or "<!--" with no end after it that still has the shape of a start tag
      top.kids.push({ verbatim: text.slice(i, end) });
    } else {
      top.kids.push(el);
      if (!el.selfClose) {
        if (open.length > MAX_DEPTH) throw new Error(TOO_DEEP);
        open.push(el);
        top = el;
      }
    }
    i = end;
  }
  if (open.length > 1) throw new Error(neverClosed(top.name));
  return root;
}

/**
 * Writes any node as text, in the writer's one form. Never fails; never recurses.
 * @param {XmlNode} node
 * @returns {string}
 */
export function writeXml(node) {
  let out = '';
  const todo = [node]; // nodes still to write, and end tags as strings
  while (todo.length) {
    const item = todo.pop();
    if (typeof item === 'string') out += item;
    else if (item.text !== undefined) out += escapeText(item.text);
    else if (item.verbatim !== undefined) out += item.verbatim;
    else if (item.name === '#doc') {
      for (let j = item.kids.length - 1; j >= 0; j--) todo.push(item.kids[j]);
    } else {
      out += '<' + item.name;
      for (const [k, v] of item.attrs) out += ' ' + k + '="' + escapeText(v) + '"';
      if (item.selfClose && writesNothing(item.kids)) {
        out += '/>';
        continue;
      }
      out += '>';
      todo.push('</' + item.name + '>');
      for (let j = item.kids.length - 1; j >= 0; j--) todo.push(item.kids[j]);
    }
  }
  return out;
}

function writesNothing(kids) {
  return kids.every((k) => k.text === '' || k.verbatim === '');
}

/**
 * The value of the element's first attribute of that name, or undefined.
 * @param {XmlElement} el
 * @param {string} name
 * @returns {string | undefined}
 */
export function attr(el, name) {
  for (const [k, v] of el.attrs) if (k === name) return v;
  return undefined;
}

/**
 * Sets the first attribute of that name in place, or appends it after the others.
 * @param {XmlElement} el
 * @param {string} name
 * @param {string} value
 */
export function setAttr(el, name, value) {
  for (const pair of el.attrs) {
    if (pair[0] === name) {
      pair[1] = value;
      return;
    }
  }
  el.attrs.push([name, value]);
}

/**
 * Every node of the subtree in document order, the node itself first. Lazy; never recurses.
 * @param {XmlNode} node
 * @returns {Generator<XmlNode>}
 */
export function* walk(node) {
  const todo = [node];
  while (todo.length) {
    const n = todo.pop();
    yield n;
    const kids = n.kids;
    if (kids) for (let j = kids.length - 1; j >= 0; j--) todo.push(kids[j]);
  }
}
