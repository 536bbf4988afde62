// Sheet packages: the zip container, the XML of its parts, and the package as a whole.
// No dependencies: DEFLATE through the platform's compression streams, hashing and
// randomness through Web Crypto, so the same module runs in the web views and in node.

import { allAtOnce, inTurns, nextTask } from './tasks.js';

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
// Our wording for a character reference beyond U+10FFFF, in the form of the two above.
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
  return allAtOnce(parseSteps(text));
}

/** Tags and texts read between two pauses of `parseXmlInTurns`. */
const PARSE_TURN = 65536;

/**
 * `parseXml` in turns, each in a task of its own, so the window answers while a long page is
 * read; `progress` hears the share of the text read so far after each turn.
 * @param {string} text
 * @param {(share: number) => void} [progress]
 * @returns {Promise<XmlElement>}
 */
export function parseXmlInTurns(text, progress) {
  return inTurns(parseSteps(text), progress);
}

/** The parser, pausing every PARSE_TURN nodes with the share of the text read. */
function* parseSteps(text) {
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
  // fails is retried from its next "<", which can walk the same attributes again. One bit
  // per character: a hostile part can leave more of them than a Set may hold.
  let dead = null;
  const isDead = (k) => dead !== null && ((dead[k >>> 5] >>> (k & 31)) & 1) === 1;
  const markDead = (k) => {
    dead ??= new Uint32Array((n >>> 5) + 1);
    dead[k >>> 5] |= 1 << (k & 31);
  };

  // Where "ws* /? >" at k ends, negated when it held the slash; -1 when it does not match.
  const tagTail = (k) => {
    k = nextNonSpace(k);
    const slash = text.charCodeAt(k) === SLASH;
    if (slash) k++;
    return text.charCodeAt(k) === GT ? (slash ? -(k + 1) : k + 1) : -1;
  };

  // The attribute " name = 'value'" at k: where its value ends (at the closing quote), with
  // its name and value start in `span`; -1 when none stands there.
  const span = [0, 0, 0];
  const attribute = (k) => {
    const a = nextNonSpace(k);
    if (a === k || a >= n) return -1;
    const an = attrNameEnd(a);
    if (an === a) return -1;
    const eq = nextNonSpace(an);
    if (text.charCodeAt(eq) !== EQ) return -1;
    const q = nextNonSpace(eq + 1);
    const quote = text.charCodeAt(q);
    if (quote !== 34 && quote !== 39) return -1;
    const close = quoteEnd[quote](q + 1);
    if (close >= n) return -1;
    span[0] = a;
    span[1] = an;
    span[2] = q + 1;
    return close;
  };

  // A start tag at i (text[i] is "<"): [element, end] or null when it does not match. The
  // longest run of attributes that the tag's end follows is taken. The walk remembers the
  // spans of the first few attributes only, so a tag that never ends costs no memory.
  const KEPT = 64;
  const spans = new Array(KEPT * 4).fill(0);
  const startTag = (i) => {
    const nameEnd = startNameEnd(i + 1);
    if (nameEnd === i + 1 || nameEnd >= n) return null;
    let count = 0;
    let best = -1;
    let tail = -1;
    for (let k = nameEnd; !isDead(k); count++) {
      const t = tagTail(k);
      if (t !== -1) {
        best = count;
        tail = t;
      }
      const close = attribute(k);
      if (close < 0) break;
      if (count < KEPT) {
        const at = count * 4;
        spans[at] = span[0];
        spans[at + 1] = span[1];
        spans[at + 2] = span[2];
        spans[at + 3] = close;
      }
      k = close + 1;
    }
    if (best < 0) {
      for (let k = nameEnd; k >= 0 && !isDead(k); ) {
        markDead(k);
        const close = attribute(k);
        k = close < 0 ? -1 : close + 1;
      }
      return null;
    }
    const attrs = [];
    for (let j = 0, k = nameEnd; j < best; j++) {
      let a, an, vs, ve;
      if (j < KEPT) {
        [a, an, vs, ve] = [spans[j * 4], spans[j * 4 + 1], spans[j * 4 + 2], spans[j * 4 + 3]];
      } else {
        ve = attribute(k); // found again where the last one ended
        [a, an, vs] = span;
      }
      attrs.push([text.slice(a, an), resolveReferences(text.slice(vs, ve))]);
      k = ve + 1;
    }
    const el = { name: text.slice(i + 1, nameEnd), attrs: attrs.length ? attrs.slice() : attrs, kids: [], selfClose: tail < 0 };
    return [el, tail < 0 ? -tail : tail];
  };

  const root = { name: '#doc', attrs: [], kids: [] };
  const open = [root];
  let top = root;
  let i = 0;
  let turn = 0;
  const add = (node) => {
    top.kids.push(node);
  };
  while (i < n) {
    if (++turn === PARSE_TURN) {
      turn = 0;
      yield i / n;
    }
    const lt = text.indexOf('<', i);
    if (lt !== i) {
      const end = lt < 0 ? n : lt;
      add({ text: resolveReferences(text.slice(i, end)) });
      i = end;
      continue;
    }
    const c1 = text.charCodeAt(i + 1);
    if (c1 === 63 /* ? */) {
      const e = piEnd(i + 2);
      if (e < n) {
        add({ verbatim: text.slice(i, e + 2) });
        i = e + 2;
        continue;
      }
    } else if (c1 === 33 /* ! */ && text.startsWith('<!--', i)) {
      const e = commentEnd(i + 4);
      if (e < n) {
        add({ verbatim: text.slice(i, e + 3) });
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
          // Kept to its size: grown by pushes, each element's list would hold room for sixteen.
          top.kids = top.kids.slice();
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
      add({ verbatim: text.slice(i, end) });
    } else {
      add(el);
      if (!el.selfClose) {
        if (open.length > MAX_DEPTH) throw new Error(TOO_DEEP);
        open.push(el);
        top = el;
      }
    }
    i = end;
  }
  if (open.length > 1) throw new Error(neverClosed(top.name));
  root.kids = root.kids.slice();
  return root;
}

/**
 * Writes any node as text, in the writer's one form. Never fails; never recurses.
 * @param {XmlNode} node
 * @returns {string}
 */
export function writeXml(node) {
  return writeItems(node, [node], Infinity);
}

/** Items a turn of `writeXmlInTurns` writes before it looks at the clock. */
const WRITE_ITEMS = 4096;
/** Milliseconds of writing, encoding or summing after which a write waits for a task of its own. */
const WRITE_TURN_MS = 8;

/**
 * Writes a node as `writeXml` does, as UTF-8, in turns of a few milliseconds, each in a task of
 * its own: a page of 100,000 lines (25 MB) took 85 ms to write and 80 ms to encode in one go, at
 * every save and recovery copy. The tree written is the one the node holds as the call begins:
 * no node is changed in place once made, and each element's children are taken as it is reached,
 * the first (the page's body) in the call's own task. Gives also whether the text is `same`.
 * @param {XmlNode} node @param {string} [same]
 * @returns {Promise<{ bytes: Uint8Array, same: boolean }>}
 */
export async function writeXmlInTurns(node, same) {
  const todo = [node];
  const parts = [];
  let n = 0;
  let at = 0;
  let equal = typeof same === 'string';
  let turn = performance.now();
  while (todo.length) {
    const piece = writeItems(node, todo, WRITE_ITEMS);
    if (equal) equal = same.startsWith(piece, at);
    at += piece.length;
    const bytes = encoder.encode(piece);
    parts.push(bytes);
    n += bytes.length;
    if (todo.length && performance.now() - turn > WRITE_TURN_MS) {
      await nextTask();
      turn = performance.now();
    }
  }
  return { bytes: joinChunks(parts, n), same: equal && at === same.length };
}

/**
 * Writes at most `most` items of `todo` (nodes still to write, and end tags as strings), taken
 * from its end, children put back in their place; `root` is the node the whole write began at.
 */
function writeItems(root, todo, most) {
  let out = '';
  for (let done = 0; todo.length && done < most; done++) {
    const item = todo.pop();
    if (typeof item === 'string') out += item;
    else if (item.text !== undefined) out += escapeText(item.text);
    else if (item.verbatim !== undefined) out += item.verbatim;
    else if (item === root && item.name === '#doc') {
      // Only the node given can be the root: "<#doc>" in a part is an element like any other.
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

// ---------------------------------------------------------------------------
// Zip container
// ---------------------------------------------------------------------------

/**
 * @typedef {{ name: string, method: number, crc: number, size: number, raw: Uint8Array,
 *   data: (progress?: (share: number) => void) => Promise<Uint8Array> }} ZipEntry an entry as read;
 *   `data` inflates it, a long one in turns, `progress` hearing the share inflated
 * @typedef {{ name: string, data: Uint8Array, store?: boolean }} NewZipEntry
 * @typedef {{ entries: number, entry: number, total: number, ratio: number, ratioFloor: number }} ZipLimits
 */

const MiB = 2 ** 20;
const GiB = 2 ** 30;

/** The read limits; a caller may pass others to `readZip`. */
export const LIMITS = Object.freeze({ entries: 20000, entry: 512 * MiB, total: GiB, ratio: 200, ratioFloor: 4 * MiB });

const NOT_A_ZIP = 'This is not a .qib file: it is not a zip.';
const TOO_LARGE = 'This file is too large, or claims to be, for Quib Ruvo to open safely.';
const LIST_DAMAGED = 'This file is damaged: its list of parts does not read.';
const CUT_SHORT = 'This file is damaged: a part of it is cut short.';
const unknownMethod = (name) => `This file uses a kind of compression Quib Ruvo cannot read: ${name}`;
const doesNotRead = (name) => `This file is damaged: a part of it does not read (${name}).`;
const notAsWritten = (name) => `This file is damaged: a part of it does not read back as written (${name}).`;
// The writer has no Zip64 form; the read limits keep every opened package far below these.
const TOO_BIG_TO_WRITE = 
  'Quib Ruvo cannot write this file: a .qib file holds at most 65,535 parts, names of up to 65,535 bytes and under 4 GiB in all.';

const SIG_LOCAL = 0x04034b50;
const SIG_CENTRAL = 0x02014b50;
const SIG_END = 0x06054b50;
const DOS_DATE = ((2026 - 1980) << 9) | (1 << 5) | 1; // 1 January 2026, time 00:00:00
const FLAG_UTF8 = 0x0800;
const VERSION = 20;

// Eight tables of 256: table s gives the CRC of a byte followed by s zero bytes, so eight bytes
// are taken in one step. A byte at a time, the check of a 2 MB page cost a cold start 5 ms in
// WebKitGTK, a third of inflating it.
const CRC_TABLES = (() => {
  const t = new Uint32Array(8 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  for (let n = 0; n < 256; n++) {
    for (let s = 1, c = t[n]; s < 8; s++) {
      c = t[c & 0xff] ^ (c >>> 8);
      t[s * 256 + n] = c;
    }
  }
  return t;
})();

// Runs over several chunks: pass the previous result back in as `crc`.
function crc32(bytes, crc = 0) {
  const t = CRC_TABLES;
  let c = ~crc;
  let i = 0;
  for (const end = bytes.length - 8; i <= end; i += 8) {
    const one = c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
    c = t[1792 + (one & 0xff)] ^ t[1536 + ((one >>> 8) & 0xff)] ^ t[1280 + ((one >>> 16) & 0xff)] ^ t[1024 + (one >>> 24)]
      ^ t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
  }
  for (; i < bytes.length; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

/** Bytes summed between looks at the clock. */
const CRC_SLICE = 1024 * 1024;

/** The same sum as `crc32`, taken in turns of a few milliseconds each in a task of its own. */
async function crc32InTurns(bytes) {
  let crc = 0;
  let turn = performance.now();
  for (let at = 0; at < bytes.length; at += CRC_SLICE) {
    if (at && performance.now() - turn > WRITE_TURN_MS) {
      await nextTask();
      turn = performance.now();
    }
    crc = crc32(bytes.subarray(at, at + CRC_SLICE), crc);
  }
  return crc;
}

const utf8 = new TextDecoder();
const encoder = new TextEncoder();

function decodeName(bytes, start, end) {
  // Most names are short and ASCII; decoding those by hand keeps listing 20,000 entries quick.
  if (end - start > 256) return utf8.decode(bytes.subarray(start, end));
  for (let i = start; i < end; i++) if (bytes[i] >= 0x80) return utf8.decode(bytes.subarray(start, end));
  return String.fromCharCode.apply(null, bytes.subarray(start, end));
}

function asBytes(bytes) {
  return bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
}

/**
 * Lists a package's entries from its central directory, under the limits, inflating
 * nothing. Fails with a sentence for the person.
 * @param {Uint8Array | ArrayBuffer} input
 * @param {ZipLimits} [limits]
 * @returns {ZipEntry[]}
 */
export function readZip(input, limits = LIMITS) {
  const bytes = asBytes(input);
  const len = bytes.length;
  const u16 = (p) => bytes[p] | (bytes[p + 1] << 8);
  const u32 = (p) => (bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16) | (bytes[p + 3] << 24)) >>> 0;

  let end = -1;
  for (let p = len - 22, stop = Math.max(0, len - 65557); p >= stop; p--) {
    if (bytes[p] === 0x50 && u32(p) === SIG_END) {
      end = p;
      break;
    }
  }
  if (end < 0) throw new Error(NOT_A_ZIP);
  const count = u16(end + 10);
  if (count > limits.entries) throw new Error(TOO_LARGE);

  const entries = [];
  let total = 0;
  let p = u32(end + 16);
  for (let i = 0; i < count; i++) {
    // A central record whose fixed fields or name run past the end reads as no record.
    if (p + 46 > len || u32(p) !== SIG_CENTRAL) throw new Error(LIST_DAMAGED);
    const method = u16(p + 10);
    const crc = u32(p + 16);
    const csize = u32(p + 20);
    const size = u32(p + 24);
    const nameLen = u16(p + 28);
    const local = u32(p + 42);
    if (p + 46 + nameLen > len) throw new Error(LIST_DAMAGED);
    const name = decodeName(bytes, p + 46, p + 46 + nameLen);
    // A local header whose two lengths lie past the end leaves the data nowhere: the
    // entry is then cut short, reported after its method like any other data past the end.
    const start = local + 30 <= len ? local + 30 + u16(local + 26) + u16(local + 28) : Infinity;
    if (method !== 0 && method !== 8) throw new Error(unknownMethod(name));
    if (start + csize > len) throw new Error(CUT_SHORT);
    total += size;
    if (size > limits.entry || total > limits.total || (size > limits.ratioFloor && size > csize * limits.ratio)) {
      throw new Error(TOO_LARGE);
    }
    const raw = bytes.subarray(start, start + csize);
    entries.push({ name, method, crc, size, raw, data: (progress) => entryData(name, method, crc, size, raw, progress) });
    p += 46 + nameLen + u16(p + 30) + u16(p + 32);
  }
  return entries;
}

async function entryData(name, method, crc, size, raw, progress) {
  const [out, sum] = method === 0 ? [raw, crc32(raw)] : await inflateRaw(raw, size, name, progress);
  if (out.length !== size || sum !== crc) throw new Error(notAsWritten(name));
  return out;
}

// Inflates into at most `size` bytes, stopping the moment the output would pass them, and
// gives them with their CRC-32, summed chunk by chunk while node's decoder works on the next
// one in its own thread. Bytes after the final DEFLATE block count as damage, as Chromium's
// decoder has it; node's ignores them, and what it hands out is still checked.
// WebKit inflates each piece written in one go on the page's own thread: 25 MB written at
// once held the window 0.4 s, so it is handed over a slice at a time, each in a task of its
// own, a slice giving about INFLATE_OUT bytes by the entry's own ratio.
async function inflateRaw(raw, size, name, progress) {
  const stream = new DecompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const slice = Math.max(INFLATE_SLICE_MIN, Math.floor((raw.length * INFLATE_OUT) / Math.max(size, 1)));
  (async () => {
    for (let at = 0; at < raw.length; at += slice) {
      if (at) {
        progress?.(at / raw.length);
        await nextTask();
      }
      await writer.write(raw.subarray(at, at + slice));
    }
    await writer.close();
  })().catch(() => {}); // its failures surface through the reader; this would only repeat them
  const out = new Uint8Array(size);
  let n = 0;
  let crc = 0;
  for (;;) {
    let chunk;
    try {
      chunk = await reader.read();
    } catch {
      throw new Error(doesNotRead(name));
    }
    if (chunk.done) break;
    const value = chunk.value;
    if (n + value.length > size) {
      reader.cancel().catch(() => {});
      throw new Error(notAsWritten(name));
    }
    out.set(value, n);
    n += value.length;
    crc = crc32(value, crc);
  }
  return [out.subarray(0, n), crc];
}

/**
 * About how much is inflated in one task (see `inflateRaw`): some 6 ms in WebKit. Slices are
 * never smaller than INFLATE_SLICE_MIN, as a task of its own costs WebKit about 0.3 ms.
 */
const INFLATE_OUT = 4 * MiB;
const INFLATE_SLICE_MIN = 16 * 1024;

/** How much is handed to the encoder at a time (see `deflateRaw`). */
const DEFLATE_SLICE = 256 * 1024;

// The platform's own encoder at its default level (zlib's 6 in node and Chromium):
// no code to carry, and one engine always gives the same bytes for the same input.
// Chromium deflates on the page's own thread, all a write holds at once: a page of 100,000
// lines (25 MB) held the window for 1.2 s at every save and recovery copy, so it is handed
// over a slice at a time, each in a task of its own. zlib gives the same bytes however its
// input is cut, as nothing is flushed before the end.
async function deflateRaw(data) {
  const stream = new CompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  const chunks = [];
  let n = 0;
  const reading = (async () => {
    const reader = stream.readable.getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      chunks.push(value);
      n += value.length;
    }
  })();
  for (let at = 0; at < data.length; at += DEFLATE_SLICE) {
    if (at) await nextTask();
    await writer.write(data.subarray(at, at + DEFLATE_SLICE));
  }
  await writer.close();
  await reading;
  return joinChunks(chunks, n);
}

function joinChunks(chunks, n) {
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(n);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/**
 * Writes entries as a new archive, in list order: entries as read keep their compressed
 * bytes; new ones are deflated (or stored). The same entries always give the same bytes.
 * @param {(ZipEntry | NewZipEntry)[]} list
 * @returns {Promise<Uint8Array>}
 */
export async function writeZip(list) {
  const rows = await Promise.all(
    list.map(async (e) => {
      const name = encoder.encode(e.name);
      if (e.raw) return { name, method: e.method, crc: e.crc, size: e.size, raw: e.raw };
      const data = asBytes(e.data);
      const raw = e.store ? data : await deflateRaw(data);
      return { name, method: e.store ? 0 : 8, crc: await crc32InTurns(data), size: data.length, raw };
    }),
  );
  let localSize = 0;
  let centralSize = 0;
  let tooBig = rows.length > 0xffff;
  for (const r of rows) {
    localSize += 30 + r.name.length + r.raw.length;
    centralSize += 46 + r.name.length;
    tooBig ||= r.size > 0xffffffff || r.name.length > 0xffff;
  }
  if (tooBig || localSize + centralSize + 22 > 0xffffffff) throw new Error(TOO_BIG_TO_WRITE);

  const out = new Uint8Array(localSize + centralSize + 22);
  const view = new DataView(out.buffer);
  const header = (at, r) => {
    view.setUint16(at, VERSION, true);
    view.setUint16(at + 2, FLAG_UTF8, true);
    view.setUint16(at + 4, r.method, true);
    view.setUint16(at + 6, 0, true);
    view.setUint16(at + 8, DOS_DATE, true);
    view.setUint32(at + 10, r.crc, true);
    view.setUint32(at + 14, r.raw.length, true);
    view.setUint32(at + 18, r.size, true);
    view.setUint16(at + 22, r.name.length, true);
  };
  let at = 0;
  for (const r of rows) {
    r.offset = at;
    view.setUint32(at, SIG_LOCAL, true);
    header(at + 4, r);
    out.set(r.name, at + 30);
    out.set(r.raw, at + 30 + r.name.length);
    at += 30 + r.name.length + r.raw.length;
  }
  for (const r of rows) {
    view.setUint32(at, SIG_CENTRAL, true);
    view.setUint16(at + 4, VERSION, true);
    header(at + 6, r);
    view.setUint32(at + 42, r.offset, true);
    out.set(r.name, at + 46);
    at += 46 + r.name.length;
  }
  view.setUint32(at, SIG_END, true);
  view.setUint16(at + 8, rows.length, true);
  view.setUint16(at + 10, rows.length, true);
  view.setUint32(at + 12, centralSize, true);
  view.setUint32(at + 16, localSize, true);
  return out;
}

// ---------------------------------------------------------------------------
// Sheet package
// ---------------------------------------------------------------------------

/**
 * @typedef {{ entries: ZipEntry[], manifest: XmlElement, page: XmlElement, pageText: string }} QibDoc
 * @typedef {{ type: string, words?: string, attrs?: Record<string, string> }} NewBlock
 */

export const MIMETYPE = 'application/vnd.quib+zip';
export const REVISION = '0.17';
const NALU_MIMETYPE = 'application/nalu+zip';
const READER = '0.14';
const PAGE = 'document/content.xml';
const MANIFEST = 'manifest.xml';
const CRDT = 'document/crdt.bin';
const ID_CHARS = 'abcdefghijklmnopqrstuvwxyz0123456789';
const ID_COUNT = 36 ** 4;

const NO_MIMETYPE_FIRST = 'This is not a .qib file: it has no mimetype first.';
const wrongMimetype = (text) => `This is not a .qib file: ${text}`;
const NO_MANIFEST = 'This file is damaged: it has no manifest.';
const NO_PAGE = 'This file has no readable page (document/content.xml).';

const CONTENT_TYPES = [
  '<?xml version="1.0" encoding="UTF-8"?>',
  '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
  '<Default Extension="bin" ContentType="application/octet-stream"/>',
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
  '<Default Extension="xml" ContentType="application/xml"/>',
  '<Override PartName="/mimetype" ContentType="text/plain"/>',
  '</Types>',
].join('\n');

// The document relationship type lives on the format's own domain, fixed for every package.
const RELATIONSHIPS = [
  '<?xml version="1.0" encoding="UTF-8"?>',
  '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
  '<Relationship Id="rDocument" Type="https://quib.app/rel/document" Target="/document/content.xml"/>',
  '</Relationships>',
].join('\n');

const element = (name, attrs = [], kids = []) => ({ name, attrs, kids });

/** Bytes decoded in one task; a longer part is decoded in turns. */
const DECODE_TURN = 8 * MiB;

async function readText(entry, progress) {
  // Inflating is about three quarters of the work, decoding the rest.
  const bytes = await entry.data(progress && ((share) => progress(share * 0.75)));
  try {
    if (bytes.length <= DECODE_TURN) return utf8.decode(bytes);
    // Hundreds of megabytes decoded at once held the window for seconds.
    const decoder = new TextDecoder();
    const pieces = [];
    for (let at = 0; at < bytes.length; at += DECODE_TURN) {
      pieces.push(decoder.decode(bytes.subarray(at, at + DECODE_TURN), { stream: true }));
      progress?.(0.75 + Math.min(1, (at + DECODE_TURN) / bytes.length) / 4);
      await nextTask();
    }
    pieces.push(decoder.decode());
    return pieces.join('');
  } catch {
    // A part within the size limits can still be longer than the engine's longest string
    // (2^29 - 24 characters in V8).
    throw new Error(TOO_LARGE);
  }
}

/**
 * Reads a package: its entries, the manifest and the page as trees, and the page's text.
 * Fails with a sentence for the person. A long page is decoded and parsed in turns, the
 * window answering in between; `progress` hears the share of the work done after each.
 * @param {Uint8Array | ArrayBuffer} bytes
 * @param {{ progress?: (share: number) => void }} [options]
 * @returns {Promise<QibDoc>}
 */
export async function openQib(bytes, { progress } = {}) {
  const entries = readZip(bytes);
  if (entries.length === 0 || entries[0].name !== 'mimetype') throw new Error(NO_MIMETYPE_FIRST);
  const mimetype = await readText(entries[0]);
  if (mimetype !== MIMETYPE && mimetype !== NALU_MIMETYPE) throw new Error(wrongMimetype(mimetype));
  const manifestEntry = entries.find((e) => e.name === MANIFEST);
  if (!manifestEntry) throw new Error(NO_MANIFEST);
  const manifestText = await readText(manifestEntry);
  const pageEntry = entries.find((e) => e.name === PAGE);
  if (!pageEntry) throw new Error(NO_PAGE);
  // Inflating and decoding are about three fifths of the work, parsing the rest.
  const pageText = await readText(pageEntry, progress && ((share) => progress(share * 0.6)));
  // Inflating and parsing a long page each take about a tenth of a second at 100,000 lines: the
  // window answers in between.
  await nextTask();
  const manifest = parseXml(manifestText);
  const page = await parseXmlInTurns(pageText, progress && ((share) => progress(0.6 + share * 0.4)));
  return { entries, manifest, page, pageText };
}

/**
 * The package's bytes with `doc.page` as its page. Only a changed page is written anew,
 * with its manifest checksum; every other entry is copied as its compressed bytes.
 * @param {QibDoc} doc
 * @returns {Promise<Uint8Array>}
 */
export async function saveQib(doc) {
  // Begun before any wait, on the tree as it stands: a save and a recovery copy can run at once,
  // and the bytes returned must hold a page and a checksum that belong together.
  const { bytes: pageBytes, same } = await writeXmlInTurns(doc.page, doc.pageText);
  if (same) return writeZip(doc.entries);
  const digest = await sha256Hex(pageBytes);
  const row = pageRow(doc.manifest);
  if (row) setAttr(row, 'sha256', digest);
  const manifestBytes = encoder.encode(writeXml(doc.manifest));
  return writeZip(
    doc.entries.map((e) => {
      if (e.name === PAGE) return { name: PAGE, data: pageBytes };
      if (e.name === MANIFEST) return { name: MANIFEST, data: manifestBytes };
      return e;
    }),
  );
}

function pageRow(manifest) {
  for (const n of walk(manifest)) if (n.name === 'part' && attr(n, 'name') === PAGE) return n;
  return undefined;
}

/**
 * The SHA-256 of bytes as 64 lower-case hexadecimal digits.
 * @param {Uint8Array} bytes
 * @returns {Promise<string>}
 */
export async function sha256Hex(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  let hex = '';
  for (const b of digest) hex += b.toString(16).padStart(2, '0');
  return hex;
}

/**
 * The bytes of the smallest complete package holding the blocks given, in order.
 * @param {{ title: string, author?: string, blocks?: NewBlock[] }} sheet
 * @returns {Promise<Uint8Array>}
 */
export async function newQib({ title, author = '', blocks = [] }) {
  const now = new Date().toISOString();
  const content = element('content', [['version', '1']]);
  const page = element('#doc', [], [content]);
  // The ids given so far, rather than the page walked again for every block (which made a
  // sheet of 20,000 blocks take half a minute to make).
  const taken = new Set();
  for (const block of blocks) {
    const id = freeId(taken);
    taken.add(id);
    const attrs = [['id', id], ...Object.entries(block.attrs ?? {})];
    content.kids.push(element(block.type, attrs, block.words ? [{ text: block.words }] : []));
  }
  const meta = element('meta', [['version', '1']]);
  const fields = [['id', uuid4()], ['title', title], ['author', author], ['created', now], ['updated', now]];
  for (const [name, value] of fields) if (value) meta.kids.push(element(name, [], [{ text: value }]));

  // In entry-name order, as the manifest lists its rows.
  const parts = [
    { name: PAGE, type: 'content', data: encoder.encode(writeXml(page)) },
    { name: 'meta.xml', type: 'meta', data: encoder.encode(writeXml(meta)) },
  ];
  const manifest = element('manifest', [['version', REVISION], ['reader', READER]], [{ text: '\n' }]);
  for (const part of parts) {
    const sha256 = await sha256Hex(part.data);
    const row = { ...element('part', [['name', part.name], ['type', part.type], ['sha256', sha256]]), selfClose: true };
    manifest.kids.push(row, { text: '\n' });
  }
  return writeZip([
    { name: 'mimetype', data: encoder.encode(MIMETYPE), store: true },
    { name: MANIFEST, data: encoder.encode(writeXml(manifest)) },
    { name: '[Content_Types].xml', data: encoder.encode(CONTENT_TYPES) },
    { name: '_rels/.rels', data: encoder.encode(RELATIONSHIPS) },
    { name: 'meta.xml', data: parts[1].data },
    { name: PAGE, data: parts[0].data },
  ]);
}

function uuid4() {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * An id for a new block, or undefined when the package holds the companion editor's edit
 * log (that editor gives the block its id when it next reads the package).
 * @param {QibDoc} doc
 * @returns {string | undefined}
 */
export function newBlockId(doc) {
  if (doc.entries.some((e) => e.name === CRDT)) return undefined;
  return newId(doc.page);
}

/**
 * A fresh four-character id unique among the first `id` attributes of the tree's elements;
 * undefined only when all 1,679,616 are taken.
 * @param {XmlNode} tree
 * @returns {string | undefined}
 */
export function newId(tree) {
  const taken = new Set();
  for (const n of walk(tree)) {
    if (n.attrs) {
      const id = attr(n, 'id');
      if (id !== undefined) taken.add(id);
    }
  }
  return freeId(taken);
}

/**
 * A fresh four-character id not in `taken`; undefined only when all are taken.
 * @param {Set<string>} taken
 * @returns {string | undefined}
 */
function freeId(taken) {
  const bytes = new Uint8Array(4);
  // Random draws find a free id at once in any real page. A page that has used nearly
  // every id could keep them missing, so after a bounded number the free ids are
  // searched in order from a random start; a page holding every id gets none.
  for (let tries = 0; tries < 256; tries++) {
    crypto.getRandomValues(bytes);
    const id = ID_CHARS[bytes[0] % 36] + ID_CHARS[bytes[1] % 36] + ID_CHARS[bytes[2] % 36] + ID_CHARS[bytes[3] % 36];
    if (!taken.has(id)) return id;
  }
  const used = new Uint8Array(ID_COUNT);
  for (const id of taken) {
    if (id.length !== 4) continue;
    let k = 0;
    for (let j = 0; j < 4 && k >= 0; j++) {
      const c = ID_CHARS.indexOf(id[j]);
      k = c < 0 ? -1 : k * 36 + c;
    }
    if (k >= 0) used[k] = 1;
  }
  const from = crypto.getRandomValues(new Uint32Array(1))[0] % ID_COUNT;
  for (let j = 0; j < ID_COUNT; j++) {
    const k = (from + j) % ID_COUNT;
    if (!used[k]) {
      return ID_CHARS[Math.floor(k / 46656)] + ID_CHARS[Math.floor(k / 1296) % 36] +
        ID_CHARS[Math.floor(k / 36) % 36] + ID_CHARS[k % 36];
    }
  }
  return undefined;
}
