import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseXml, parseXmlInTurns, writeXml, writeXmlInTurns, attr, setAttr, walk } from '../src/qib.js';

const REFUSED = 'This file holds a part Quib Ruvo will not read.';
const closesNothing = (n) => `This part does not read: <${n}> closes nothing.`;
const neverClosed = (n) => `This part does not read: <${n}> is never closed.`;

test('parts read and write back in the writer form', () => {
  const many = Array.from({ length: 150 }, (_, i) => i); // attributes past the first few found again
  // [input, written back]
  const cases = [
    ['<?xml version="1.0" encoding="latin-9"?>\n<a/>', '<?xml version="1.0" encoding="latin-9"?>\n<a/>'],
    ['<p><b/><b /><c></c></p>', '<p><b/><b/><c></c></p>'],
    [`<p x='1' y = "2" x="dup"/>`, '<p x="1" y="2" x="dup"/>'],
    ['<p>&#x41;&#66;&apos;</p>', `<p>AB'</p>`],
    ['<p>&amp;lt; &nbsp; &#X41; & x</p>', '<p>&amp;lt; &amp;nbsp; &amp;#X41; &amp; x</p>'],
    ['<p>a > b "q"</p>', '<p>a &gt; b &quot;q&quot;</p>'],
    ['<r>\n  <a/>\n  <!-- note -->\n  <b/>\n</r>', '<r>\n  <a/>\n  <!-- note -->\n  <b/>\n</r>'],
    ['<p a="x<y>z\nw"/>', '<p a="x&lt;y&gt;z\nw"/>'],
    ['<p>x<![CDATA[y]]></p>', null], // no CDATA form: "<![CDATA[y]]>" opens an element
    ['<?pi without end <a></a>', '?pi without end <a></a>'], // neither a PI nor a tag: "<" dropped
    ['<a><#doc x="1">y</#doc></a>', '<a><#doc x="1">y</#doc></a>'], // only the root given is the root
    [`<p${many.map((i) => ` a${i}='${i}&amp;'`).join('')} />`, `<p${many.map((i) => ` a${i}="${i}&amp;"`).join('')}/>`],
  ];
  for (const [input, output] of cases) {
    if (output === null) {
      assert.throws(() => parseXml(input), { message: closesNothing('p') }, input);
      continue;
    }
    const written = writeXml(parseXml(input));
    assert.equal(written, output, input);
    assert.equal(writeXml(parseXml(written)), written, `writer form is stable: ${input}`);
  }
});

test('the tree has the exact node shapes', () => {
  const root = parseXml(`<?xml version="1.0"?><a k='v' j="&lt;">t&amp;<b/><!--c--></a> `);
  assert.deepEqual(root, {
    name: '#doc', attrs: [], kids: [
      { verbatim: '<?xml version="1.0"?>' },
      { name: 'a', attrs: [['k', 'v'], ['j', '<']], selfClose: false, kids: [
        { text: 't&' },
        { name: 'b', attrs: [], kids: [], selfClose: true },
        { verbatim: '<!--c-->' },
      ] },
      { text: ' ' },
    ],
  });
  // "<?" or "<!--" with no end after it, shaped like a start tag, is kept as it stands
  assert.deepEqual(parseXml('<!--open>x<?pi a="1"/>').kids, [{ verbatim: '<!--open>' }, { text: 'x' }, { verbatim: '<?pi a="1"/>' }]);
  // a "<" that begins no form is dropped, splitting the text around it
  assert.deepEqual(parseXml('<p>a < b</p>').kids[0].kids, [{ text: 'a ' }, { text: ' b' }]);
  assert.deepEqual(parseXml(' <!-- only -->\n').kids, [{ text: ' ' }, { verbatim: '<!-- only -->' }, { text: '\n' }]);
});

test('refusals and failures carry their sentences', () => {
  const cases = [
    ['<!doctype html><p/>', REFUSED],
    ['<p><!-- <!EnTiTy x "y"> --></p>', REFUSED],
    ['<p a="<!DOCTYPE"/>', REFUSED],
    ['<p><b x=1></b></p>', closesNothing('b')],
    ['<p><b><i></b></i></p>', closesNothing('b')],
    ['</p>', closesNothing('p')],
    ['<P></p>', closesNothing('p')],
    ['<p><b>', neverClosed('b')],
    ['<p>&#x110000;</p>', 'This part does not read: it refers to a character that does not exist.'],
    ['<p a="&#99999999999999999999;"/>', 'This part does not read: it refers to a character that does not exist.'],
  ];
  for (const [input, message] of cases) assert.throws(() => parseXml(input), { message }, input);
  assert.equal(parseXml('<p>&#x10FFFF;</p>').kids[0].kids[0].text, '\u{10FFFF}');
});

test('nesting is limited with a sentence, and deep trees never exhaust the stack', () => {
  const nested = (depth) => '<a>'.repeat(depth) + '</a>'.repeat(depth);
  assert.equal(writeXml(parseXml(nested(1000))), nested(1000));
  const tooDeep = { message: 'This part does not read: its elements are nested more than 1000 deep.' };
  assert.throws(() => parseXml(nested(1001)), tooDeep);
  assert.throws(() => parseXml('<a>'.repeat(200000)), tooDeep);

  // A tree made by a program can be deeper than any part read: writing and walking cope.
  const root = { name: '#doc', attrs: [], kids: [] };
  let at = root;
  for (let i = 0; i < 200000; i++) {
    const el = { name: 'a', attrs: [], kids: [] };
    at.kids.push(el);
    at = el;
  }
  at.kids.push({ text: 'bottom' });
  assert.equal(writeXml(root).length, 200000 * 7 + 6);
  let count = 0;
  for (const _ of walk(root)) count++;
  assert.equal(count, 200002);
});

test('hostile markup is read in linear time', { timeout: 60000 }, () => {
  // Each of these retries a failed tag from every "<"; a quadratic reader would not finish.
  const n = 200000;
  const hostile = [
    '<'.repeat(n) + ' x',
    '<'.repeat(n) + ' '.repeat(n) + 'x',
    '<a' + ' x="<"'.repeat(n) + ' !',
    '<a ' + 'b'.repeat(n) + '<'.repeat(n),
    '<a x="'.repeat(n),
    '<?'.repeat(n) + '<!--'.repeat(n),
  ];
  // A tag that never ends, with more attributes than a Set may hold places to retry from.
  hostile.push('<p' + ' a=""'.repeat(2 ** 24 + 1));
  for (const text of hostile) {
    const root = parseXml(text);
    assert.ok(root.kids.length > 0);
    assert.ok(!root.kids.some((k) => k.name !== undefined), 'no element is made from broken tags');
  }
});

test('attr, setAttr and walk', () => {
  const root = parseXml('<a id="1" id="2"><b/>t<!--c--><d><e/></d></a>');
  const a = root.kids[0];
  assert.equal(attr(a, 'id'), '1');
  assert.equal(attr(a, 'nope'), undefined);
  setAttr(a, 'id', '9');
  setAttr(a, 'new', 'x&y');
  assert.deepEqual(a.attrs, [['id', '9'], ['id', '2'], ['new', 'x&y']]);
  assert.ok(writeXml(a).startsWith('<a id="9" id="2" new="x&amp;y"><b/>'));
  const seen = [...walk(root)].map((n) => n.name ?? n.text ?? n.verbatim);
  assert.deepEqual(seen, ['#doc', 'a', 'b', 't', '<!--c-->', 'd', 'e']);
  // lazy: taking the first match does not visit the rest
  const it = walk(root);
  it.next();
  assert.equal(it.next().value, a);
});

test('reading and writing share nodes by identity and never change them', () => {
  const text = '<p><b>x</b></p>';
  const root = parseXml(text);
  const b = root.kids[0].kids[0];
  const snapshot = structuredClone(root);
  writeXml(root);
  assert.deepEqual(root, snapshot);
  assert.equal([...walk(root)][2], b);
});

test('a part read in turns is the same tree, its failures the same sentences', async () => {
  const long = '<content>' + '<p a="1">x &amp; y</p><!-- c --><?pi x?>'.repeat(40000) + '</content>';
  const cases = [long, '<a><b/>text</a>', long.slice(0, -10), '<a></b>', '<!DOCTYPE x><a/>'];
  for (const text of cases) {
    let want;
    try { want = writeXml(parseXml(text)); } catch (e) { want = e.message; }
    const shares = [];
    let got;
    try { got = writeXml(await parseXmlInTurns(text, (s) => shares.push(s))); } catch (e) { got = e.message; }
    assert.equal(got, want, text.slice(0, 40));
    assert.deepEqual(shares, [...shares].sort((a, b) => a - b));
    assert.ok(shares.every((s) => s > 0 && s < 1));
    if (text === long) assert.ok(shares.length >= 3, `${shares.length} turns`);
  }
});

test('a part written in turns is the very text written at once, and knows the text it equals', async () => {
  const decode = (b) => new TextDecoder().decode(b);
  const long = '<content>' + '<p a="1&quot;">x &amp; y 😀</p><!-- c --><b/><i></i>'.repeat(30000) + '</content>';
  for (const text of [long, '<a><b/>text</a>', '']) {
    const tree = parseXml(text);
    const want = writeXml(tree);
    const written = await writeXmlInTurns(tree, want);
    assert.equal(decode(written.bytes), want, text.slice(0, 40));
    assert.equal(written.same, true, `${text.slice(0, 40)}: same`);
    // Any other text, however close, is not the same.
    for (const other of [want + ' ', want.slice(0, -1), 'x' + want.slice(1), undefined].filter((o) => o !== want)) {
      assert.equal((await writeXmlInTurns(tree, other)).same, false, `${text.slice(0, 40)}: not ${String(other).slice(-20)}`);
    }
  }
});
