import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readZip, writeZip, LIMITS } from '../src/qib.js';
import { zipBytes, endRecord } from './fixtures/qib/zip-bytes.js';

const NOT_A_ZIP = 'This is not a .qib file: it is not a zip.';
const TOO_LARGE = 'This file is too large, or claims to be, for Quib Ruvo to open safely.';
const LIST_DAMAGED = 'This file is damaged: its list of parts does not read.';
const CUT_SHORT = 'This file is damaged: a part of it is cut short.';
const doesNotRead = (n) => `This file is damaged: a part of it does not read (${n}).`;
const notAsWritten = (n) => `This file is damaged: a part of it does not read back as written (${n}).`;

const enc = new TextEncoder();
const MiB = 2 ** 20;

async function deflate(bytes) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer());
}

// CRC-32 as zip has it, written out independently of the module's.
function crc(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return (c ^ 0xffffffff) >>> 0;
}

test('what is not a zip is refused', () => {
  const withComment = (len) => {
    const zip = zipBytes([]);
    const out = new Uint8Array(zip.length + len);
    out.set(zip);
    return out;
  };
  for (const bytes of [new Uint8Array(0), new Uint8Array(21), enc.encode('just some text, long enough to be a zip')]) {
    assert.throws(() => readZip(bytes), { message: NOT_A_ZIP });
  }
  assert.deepEqual(readZip(withComment(65535)), [], 'end record with a full-length comment behind it');
  assert.throws(() => readZip(withComment(65536)), { message: NOT_A_ZIP }, 'one byte further back');
  assert.deepEqual(readZip(zipBytes([])), [], 'zero entries');
});

test('the end record nearest the end is taken, even inside a comment', () => {
  const inner = endRecord(0, 0); // declares no entries
  const zip = zipBytes([{ name: 'a', data: enc.encode('x'), crc: crc(enc.encode('x')) }], { comment: inner });
  assert.deepEqual(readZip(zip), []);
  const plain = zipBytes([{ name: 'a', data: enc.encode('x'), crc: crc(enc.encode('x')) }], { comment: enc.encode('no signature') });
  assert.equal(readZip(plain).length, 1);
});

test('20,000 entries list; 20,001 fail before any record is read', async () => {
  const list = Array.from({ length: 20000 }, (_, i) => ({ name: `m/${i}`, data: new Uint8Array(0), store: true }));
  const zip = await writeZip(list);
  const entries = readZip(zip);
  assert.equal(entries.length, 20000);
  assert.equal(entries[19999].name, 'm/19999');
  // 20,001 declared with no records at all: a record read would say "damaged" instead
  assert.throws(() => readZip(endRecord(20001, 0)), { message: TOO_LARGE });
  assert.throws(() => readZip(endRecord(20000, 0)), { message: LIST_DAMAGED });
});

test('size limits: exactly at a bound passes, one past fails', () => {
  const entry = (size, csize, extra = {}) => ({ name: 'e', method: 8, size, csize, ...extra });
  const big = 512 * MiB;
  const forRatio = (size) => Math.ceil(size / 200);
  const cases = [
    [[entry(big, forRatio(big))], true],
    [[entry(big + 1, forRatio(big + 1))], false],
    [[entry(big, forRatio(big)), entry(big, forRatio(big))], true], // a total of exactly 1 GiB
    [[entry(big, forRatio(big)), entry(big, forRatio(big)), entry(1, 1)], false],
    [[entry(4 * MiB, 1)], true], // at the ratio floor, any compressed size
    [[entry(4 * MiB + 1, 1)], false],
    [[entry(200 * 21000, 21000)], true], // exactly 200 times, above the floor
    [[entry(200 * 21000 + 1, 21000)], false],
    [[entry(5 * MiB, 5 * MiB, { method: 0 })], true], // stored: size = compressed size
  ];
  for (const [entries, passes] of cases) {
    const zip = zipBytes(entries);
    const label = entries.map((e) => `${e.size}/${e.csize}`).join(' + ');
    if (passes) assert.equal(readZip(zip).length, entries.length, label);
    else assert.throws(() => readZip(zip), { message: TOO_LARGE }, label);
  }
  // other limits can be passed in
  assert.throws(() => readZip(zipBytes([entry(11, 11)]), { ...LIMITS, entry: 10 }), { message: TOO_LARGE });
});

test('damaged listings fail with their sentences, in step order', () => {
  const good = { name: 'a', data: enc.encode('abc') };
  const zipLen = zipBytes([good]).length;
  const cases = [
    ['central directory offset pointing at data', zipBytes([good], { cdOffset: 0 }), LIST_DAMAGED],
    ['central directory past the end', zipBytes([good], { cdOffset: zipLen }), LIST_DAMAGED],
    ['central record cut by the end record', zipBytes([good], { cdOffset: zipLen - 22 - 10 }), LIST_DAMAGED],
    ['more entries declared than recorded', zipBytes([good], { count: 2 }), LIST_DAMAGED],
    ['unknown method', zipBytes([{ ...good, method: 12 }]), 'This file uses a kind of compression Quib Ruvo cannot read: a'],
    ['data past the end', zipBytes([{ ...good, csize: 1000 }]), CUT_SHORT],
    ['unknown method and data past the end', zipBytes([{ ...good, method: 14, csize: 1000 }]), 'This file uses a kind of compression Quib Ruvo cannot read: a'],
    ['local header past the end', zipBytes([{ ...good, localOffset: zipLen - 10 }]), CUT_SHORT],
    ['local name length running past the end', zipBytes([{ ...good, localNameLength: 60000 }]), CUT_SHORT],
  ];
  for (const [label, bytes, message] of cases) assert.throws(() => readZip(bytes), { message }, label);
});

test('data starts where the local header says, whatever the central record says', async () => {
  const body = enc.encode('hello, sheet');
  const zip = zipBytes([{ name: 'a.txt', localName: 'a-much-longer-local-name.txt', localExtra: 7, data: body, crc: crc(body) }]);
  const [entry] = readZip(zip);
  assert.equal(entry.name, 'a.txt');
  assert.equal(entry.raw.buffer, zip.buffer, 'raw is a view into the package');
  assert.deepEqual(await entry.data(), body);
});

test('entry data is verified on every call and refused whole when damaged', async () => {
  const text = enc.encode('sheet '.repeat(500));
  const deflated = await deflate(text);
  const cases = [
    ['stored, right', { method: 0, data: text, crc: crc(text) }, null],
    ['deflated, right', { method: 8, data: deflated, crc: crc(text), size: text.length }, null],
    ['stored, wrong CRC', { method: 0, data: text, crc: crc(text) ^ 1 }, notAsWritten('e')],
    ['stored, wrong size', { method: 0, data: text, crc: crc(text), size: text.length - 1 }, notAsWritten('e')],
    ['deflated, wrong CRC', { method: 8, data: deflated, crc: crc(text) ^ 1, size: text.length }, notAsWritten('e')],
    ['deflated, inflates past its size', { method: 8, data: deflated, crc: crc(text), size: 100 }, notAsWritten('e')],
    ['deflated, inflates short of its size', { method: 8, data: deflated, crc: crc(text), size: text.length + 1 }, notAsWritten('e')],
    ['deflated, cut short', { method: 8, data: deflated.subarray(0, deflated.length - 4), crc: crc(text), size: text.length }, doesNotRead('e')],
    ['deflated, not DEFLATE', { method: 8, data: new Uint8Array([0xff, 0xff, 0xff]), crc: 0, size: 3 }, doesNotRead('e')],
    ['deflated, empty', { method: 8, data: new Uint8Array(0), crc: 0, size: 0 }, doesNotRead('e')],
  ];
  for (const [label, fields, message] of cases) {
    const [entry] = readZip(zipBytes([{ name: 'e', ...fields }]));
    if (message === null) {
      assert.deepEqual(await entry.data(), text, label);
      assert.deepEqual(await entry.data(), text, `${label}, again`);
    } else {
      await assert.rejects(entry.data(), { message }, label);
    }
  }
  // Bytes after the final block are checked in Chromium (qib-browser.test.js): node's
  // decoder lets them pass.
});

test('the check holds for entries of every length round its eight-byte steps, stored and deflated', async () => {
  let x = 7;
  const bytes = (n) => Uint8Array.from({ length: n }, () => (x = (x * 1103515245 + 12345) >>> 0) >>> 24);
  for (const n of [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 1003, 70001]) {
    const data = bytes(n);
    for (const [how, fields] of [['stored', { method: 0, data }], ['deflated', { method: 8, data: await deflate(data), size: n }]]) {
      const [entry] = readZip(zipBytes([{ name: 'e', crc: crc(data), ...fields }]));
      assert.deepEqual(await entry.data(), data, `${how}, ${n} bytes`);
      const [wrong] = readZip(zipBytes([{ name: 'e', crc: crc(data) ^ 0x80000000, ...fields }]));
      await assert.rejects(wrong.data(), { message: notAsWritten('e') }, `${how}, ${n} bytes, a wrong check`);
    }
  }
});

test('names decode as UTF-8, whatever the flags say', () => {
  const cases = [
    [[0x61, 0x2f, 0x62], 'a/b'],
    [[...enc.encode('pictures/été ✓.png')], 'pictures/été ✓.png'],
    [[0xef, 0xbb, 0xbf, 0x61], 'a'], // byte-order mark dropped
    [[0x61, 0xff, 0x62, 0xc3], 'a\ufffdb\ufffd'],
  ];
  for (const [bytes, name] of cases) {
    // the central record's name is the last thing before the end record
    const raw = zipBytes([{ name: 'x'.repeat(bytes.length), data: new Uint8Array(0) }]);
    raw.set(bytes, raw.length - 22 - bytes.length);
    assert.equal(readZip(raw)[0].name, name, JSON.stringify(bytes));
  }
});

test('writing: fixed headers, copied compressed bytes, same bytes every time', async () => {
  const pic = new Uint8Array(3000).map((_, i) => (i * 7919) & 0xff);
  const list = [
    { name: 'mimetype', data: enc.encode('application/vnd.quib+zip'), store: true },
    { name: 'pictures/été.png', data: pic },
    { name: 'empty', data: new Uint8Array(0) },
    { name: 'empty-stored', data: new Uint8Array(0), store: true },
  ];
  const first = await writeZip(list);
  assert.deepEqual(await writeZip(list), first, 'same entries, same bytes');
  const read = readZip(first);
  assert.deepEqual(read.map((e) => [e.name, e.method, e.size]), [
    ['mimetype', 0, 24], ['pictures/été.png', 8, 3000], ['empty', 8, 0], ['empty-stored', 0, 0],
  ]);
  for (const [i, e] of read.entries()) assert.deepEqual(await e.data(), list[i].data, e.name);

  // every header carries the fixed fields
  const view = new DataView(first.buffer);
  const end = first.length - 22;
  let p = view.getUint32(end + 16, true);
  for (const e of read) {
    const local = view.getUint32(p + 42, true);
    const want = [[p + 4, 20], [p + 6, 20], [p + 8, 0x0800], [p + 12, 0], [p + 14, 0x5c21], [local + 4, 20], [local + 6, 0x0800], [local + 10, 0], [local + 12, 0x5c21], [local + 28, 0], [p + 30, 0], [p + 32, 0]];
    for (const [at, value] of want) assert.equal(view.getUint16(at, true), value, `${e.name} @${at - p}`);
    assert.equal(view.getUint32(p + 38, true), 0);
    p += 46 + view.getUint16(p + 28, true);
  }
  assert.equal(view.getUint16(end + 20, true), 0, 'no archive comment');

  // Entries as read are copied: their own dates, flags and extra fields are dropped,
  // their compressed bytes, CRC and sizes kept, even where they do not match.
  const foreign = zipBytes([{ name: 'odd', localExtra: 9, method: 8, data: enc.encode('not deflate'), crc: 1234, size: 99 }]);
  const copied = readZip(await writeZip(readZip(foreign)));
  assert.deepEqual([copied[0].method, copied[0].crc, copied[0].size], [8, 1234, 99]);
  assert.deepEqual(copied[0].raw, enc.encode('not deflate'));
});

test('a large entry is deflated to the very bytes one write of it gives, and reads back whole', async () => {
  // Over a megabyte, handed to the encoder in slices: a slice lost, doubled or cut wrong shows.
  const data = enc.encode(Array.from({ length: 40000 }, (_, k) => `<para id="${k}">line ${k} ${'word '.repeat(k % 13)}</para>`).join('\n'));
  assert.ok(data.length > 1 << 20);
  const stream = new CompressionStream('deflate-raw');
  const whole = new Response(stream.readable).arrayBuffer();
  const writer = stream.writable.getWriter();
  writer.write(data);
  writer.close();
  const once = new Uint8Array(await whole);
  const [entry] = readZip(await writeZip([{ name: 'page.xml', data }]));
  assert.deepEqual(entry.raw, once);
  assert.deepEqual(await entry.data(), data);
});

test('the writer refuses what it has no form for', async () => {
  const list = Array.from({ length: 65536 }, () => ({ name: '', data: new Uint8Array(0), store: true }));
  await assert.rejects(writeZip(list), { message: 'Quib Ruvo cannot write this file: a .qib file holds at most 65,535 parts, names of up to 65,535 bytes and under 4 GiB in all.' });
  assert.equal(readZip(await writeZip(list.slice(1)), { ...LIMITS, entries: 65535 }).length, 65535);
  await assert.rejects(writeZip([{ name: 'n'.repeat(65536), data: new Uint8Array(0) }]), { message: /^Quib Ruvo cannot write this file/ });
});
