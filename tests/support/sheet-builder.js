// Tiny builders for test sheets: page records made directly, without a package or XML text,
// so a test reads as the sheet it is about.
//
//   const { page, sel } = doc(h1('T'), p('ab<a>c', b('x')), li(2, 'item'), table([['a', 'b']]));
//
// "<a>" marks the anchor and "<b>" the focus of the selection inside any text; with only
// "<a>" the selection is a caret. Consecutive bare items join one bulleted list; `list(...)`
// gives its items one list object with the attributes given. Runs in browsers and in node.

const MARKERS = /<a>|<b>/g;

/** An attribute record { name: value } as ordered pairs. */
const pairs = (o) => Object.entries(o ?? {}).map(([k, v]) => [k, String(v)]);

/** A mark wrapper: its marks apply to every part inside it. */
const wrap = (marks) => (...parts) => ({ marks, parts });
export const b = wrap({ b: true });
export const i = wrap({ i: true });
export const u = wrap({ u: true });
export const s = wrap({ s: true });
export const code = wrap({ code: true });
/** A link with the given attributes, `a('https://x', 'words')` or `a({ note: 'n1' }, 'words')`. */
export const a = (attrs, ...parts) =>
  ({ marks: { a: typeof attrs === 'string' ? [['href', attrs]] : pairs(attrs) }, parts });
/** A highlight, `hl('words')` or `hl({ highlight: 'yellow' }, 'words')`. */
export const hl = (attrs, ...parts) => typeof attrs === 'string' || attrs?.parts
  ? { marks: { mark: [] }, parts: [attrs, ...parts] }
  : { marks: { mark: pairs(attrs) }, parts };

/** Splits an optional leading attribute record off a builder's arguments. */
function attrsAndParts(args) {
  const [first, ...rest] = args;
  const isAttrs = first && typeof first === 'object' && !first.parts && !Array.isArray(first);
  return isAttrs ? [first, rest] : [{}, args];
}

/** Runs of the parts, with the selection markers' offsets taken out of the text. */
function runsOf(parts, marks = {}, out = { runs: [], len: 0, marks: {} }) {
  for (const part of parts) {
    if (part && part.parts) {
      runsOf(part.parts, { ...marks, ...part.marks }, out);
      continue;
    }
    const text = String(part).replace(MARKERS, (m, at) => {
      const before = String(part).slice(0, at).replace(MARKERS, '');
      out.marks[m[1]] = out.len + before.length;
      return '';
    });
    if (text) out.runs.push({ text, m: structuredClone(marks) });
    out.len += text.length;
  }
  // Neighbouring runs with equal marks are one run, as the page model keeps them.
  out.runs = out.runs.reduce((acc, r) => {
    const prev = acc.at(-1);
    if (prev && JSON.stringify(prev.m) === JSON.stringify(r.m)) prev.text += r.text;
    else acc.push(r);
    return acc;
  }, []);
  return out;
}

function textLine(type, attrs, parts, extra = {}) {
  const { runs, marks } = runsOf(parts);
  return { line: { type, attrs: pairs(attrs), runs, src: undefined, inline: false, dirty: true, sep: [], ...extra }, marks };
}

export const p = (...args) => { const [o, parts] = attrsAndParts(args); return textLine('para', o, parts); };
export const quote = (...args) => { const [o, parts] = attrsAndParts(args); return textLine('quote', o, parts); };
/** A heading; the level is a text as in the file ("1", "5", "x"), or none for a heading without one. */
export const h = (level, ...args) => {
  const [o, parts] = attrsAndParts(args);
  return textLine('heading', level == null ? o : { level, ...o }, parts);
};
export const h1 = (...args) => h('1', ...args);
export const h2 = (...args) => h('2', ...args);
export const h3 = (...args) => h('3', ...args);
/** The old to-do block: `todo('true', 'words')`, or `todo(null, ...)` for one without `done`. */
export const todo = (done, ...args) => {
  const [o, parts] = attrsAndParts(args);
  return textLine('todo', done == null ? o : { done, ...o }, parts);
};
/** A list item at a depth; its attribute record may hold `sub` (the sub-list's kind) besides its own. */
export const li = (depth, ...args) => {
  const [{ sub, ...o }, parts] = attrsAndParts(args);
  const built = textLine('item', o, parts, { depth });
  built.line.subAttrs = depth > 0 ? [['kind', sub ?? 'bullet']] : undefined;
  built.item = true;
  return built;
};
/** One list object around its items: `list({ kind: 'number', start: '5' }, li(0, 'a'), li(1, 'b'))`. */
export const list = (attrs, ...items) => {
  const obj = { attrs: pairs(attrs), src: undefined, dirty: true };
  for (const it of items) it.line.list = obj;
  return { many: items };
};

const el = (name, attrs, kids = []) => ({ name, attrs: pairs(attrs), kids, selfClose: false });
const txt = (text) => ({ text });
const locked = (src) => ({ line: { type: 'locked', src, sep: [] }, marks: {} });

/** A table block from rows of cell texts. Cells may be `{ text, colspan, rowspan }`. */
export const table = (rows) => locked(el('table', {}, rows.map((row) => el('row', {}, row.map((c) => {
  const { text, ...o } = typeof c === 'string' ? { text: c } : c;
  return el('cell', o, [txt(text)]);
})))));
export const image = (attrs) => locked(el('image', attrs));
export const codeBlock = (text) => locked(el('code', {}, [txt(text)]));
export const divider = () => locked(el('divider', {}));
export const newer = (name, text = '') => locked(el(name, {}, text ? [txt(text)] : []));
export const comment = (text = ' note ') => locked({ verbatim: `<!--${text}-->` });
export const strayText = (text) => locked(txt(text));

/**
 * A page of the lines given, with its package stand-in, and the selection the markers give.
 * @returns {{ page: object, sel: { a: {line:number, off:number}, b: {line:number, off:number} } | undefined }}
 */
export function doc(...blocks) {
  const flat = blocks.flatMap((blk) => blk.many ?? [blk]);
  let bare = null;
  const lines = [];
  const sel = {};
  flat.forEach((blk, index) => {
    if (blk.item && !blk.line.list) {
      bare ??= { attrs: [['kind', 'bullet']], src: undefined, dirty: true };
      blk.line.list = bare;
    } else if (!blk.item) {
      bare = null;
    }
    lines.push(blk.line);
    for (const [k, off] of Object.entries(blk.marks)) sel[k] = { line: index, off };
  });
  const content = el('content', {}, []);
  const tree = { name: '#doc', attrs: [], kids: [content] };
  const pkg = { entries: [], manifest: el('manifest', {}), page: tree, pageText: '' };
  const page = { doc: pkg, content, lead: [], lines, edited: false };
  const at = sel.a ?? sel.b;
  return { page, sel: at && { a: at, b: sel.b ?? at } };
}
