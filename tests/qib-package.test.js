import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createHash } from 'node:crypto';
import { crc32 } from 'node:zlib';
import { zipBytes } from './fixtures/qib/zip-bytes.js';
import {
  openQib, saveQib, newQib, newBlockId, newId, readZip, writeZip, parseXml, writeXml, attr, walk, MIMETYPE, REVISION,
} from '../src/qib.js';

const enc = new TextEncoder();
const dec = new TextDecoder();
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const PAGE = 'document/content.xml';

const dir = mkdtempSync(join(tmpdir(), 'qib-test-'));
test.after(() => rmSync(dir, { recursive: true, force: true }));
let fileCount = 0;
function toFile(bytes, name = `f${fileCount++}.qib`) {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

/** Runs the three independent readers, each checking every CRC. */
function assertReadersAccept(bytes, label) {
  const path = toFile(bytes);
  execFileSync('unzip', ['-tqq', path]);
  const seven = execFileSync('7z', ['t', path], { encoding: 'utf8' });
  assert.match(seven, /Everything is Ok/, `7z on ${label}`);
  assert.doesNotMatch(seven, /Warnings?:/, `7z on ${label}`);
  execFileSync('bsdtar', ['-xOf', path], { stdio: ['ignore', 'ignore', 'pipe'] });
}

/** The names zipcmp reports as different between two archives. */
function zipcmpNames(a, b) {
  let out;
  try {
    out = execFileSync('zipcmp', [toFile(a), toFile(b)], { encoding: 'utf8' });
  } catch (e) {
    out = e.stdout; // exit 1: they differ
  }
  const names = out.split('\n').filter((l) => /^[-+] /.test(l)).map((l) => l.trim().split(/\s+/).slice(3).join(' '));
  return [...new Set(names)].sort();
}

async function entryText(doc, name) {
  return dec.decode(await doc.entries.find((e) => e.name === name).data());
}

/** A package laid out entry by entry, for refusals that newQib would never make. */
async function packageOf(entries) {
  return writeZip(entries.map(([name, text, store]) => ({ name, data: enc.encode(text), store })));
}
const MANIFEST = '<manifest version="0.17" reader="0.14">\n<part name="document/content.xml" type="content" sha256="00"/>\n</manifest>';
const PAGE_TEXT = '<content version="1"><para id="ab12">Hi</para></content>';

test('a new sheet package holds the six entries, its page, metadata and checksums', async () => {
  const bytes = await newQib({ title: 'Untitled 3', blocks: [{ type: 'para' }] });
  assertReadersAccept(bytes, 'new package');
  const doc = await openQib(bytes);
  assert.deepEqual(doc.entries.map((e) => [e.name, e.method]), [
    ['mimetype', 0], ['manifest.xml', 8], ['[Content_Types].xml', 8], ['_rels/.rels', 8], ['meta.xml', 8], [PAGE, 8],
  ]);
  assert.equal(await entryText(doc, 'mimetype'), MIMETYPE);
  assert.match(doc.pageText, /^<content version="1"><para id="[a-z0-9]{4}"><\/para><\/content>$/);

  const meta = await entryText(doc, 'meta.xml');
  assert.match(meta, /^<meta version="1"><id>[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}<\/id><title>Untitled 3<\/title><created>(\S+)<\/created><updated>\1<\/updated><\/meta>$/);
  assert.ok(!Number.isNaN(Date.parse(/<created>(.*)<\/created>/.exec(meta)[1])));

  const pageBytes = await doc.entries[5].data();
  const metaBytes = await doc.entries[4].data();
  assert.equal(await entryText(doc, 'manifest.xml'), [
    `<manifest version="${REVISION}" reader="0.14">`,
    `<part name="document/content.xml" type="content" sha256="${sha256(pageBytes)}"/>`,
    `<part name="meta.xml" type="meta" sha256="${sha256(metaBytes)}"/>`,
    '</manifest>',
  ].join('\n'));
  assert.equal(await entryText(doc, '[Content_Types].xml'), [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
    '<Default Extension="bin" ContentType="application/octet-stream"/>',
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
    '<Default Extension="xml" ContentType="application/xml"/>',
    '<Override PartName="/mimetype" ContentType="text/plain"/>',
    '</Types>',
  ].join('\n'));
  assert.match(await entryText(doc, '_rels/.rels'), /^<\?xml version="1.0" encoding="UTF-8"\?>\n<Relationships xmlns="http:\/\/schemas.openxmlformats.org\/package\/2006\/relationships">\n<Relationship Id="rDocument" Type="https:\/\/[^/"]+\/rel\/document" Target="\/document\/content.xml"\/>\n<\/Relationships>$/);

  assert.deepEqual(await saveQib(doc), bytes, 'opened and saved untouched: the same bytes');
});

test('new blocks get distinct ids, their attributes in order, their words escaped', async () => {
  const blocks = [
    { type: 'heading', words: 'Tom & Jerry <3', attrs: { level: '1' } },
    { type: 'para', words: '' },
    ...Array.from({ length: 50 }, () => ({ type: 'para', words: 'x' })),
  ];
  const doc = await openQib(await newQib({ title: 'T', author: 'Ann Other', blocks }));
  const content = doc.page.kids[0];
  assert.equal(content.kids.length, 52);
  assert.deepEqual(content.kids[0].attrs.map(([k]) => k), ['id', 'level']);
  assert.deepEqual(content.kids[0].kids, [{ text: 'Tom & Jerry <3' }]);
  assert.deepEqual(content.kids[1].kids, []);
  assert.equal(new Set(content.kids.map((k) => attr(k, 'id'))).size, 52);
  assert.match(await entryText(doc, 'meta.xml'), /<title>T<\/title><author>Ann Other<\/author>/);
});

test('opening refuses what is not a sheet, with the sentence for each', async () => {
  const nm = ['mimetype', MIMETYPE, true];
  const cases = [
    [[['manifest.xml', MANIFEST], nm, [PAGE, PAGE_TEXT]], 'This is not a .qib file: it has no mimetype first.'],
    [[], 'This is not a .qib file: it has no mimetype first.'],
    [[['mimetype', MIMETYPE + '\n', true], ['manifest.xml', MANIFEST], [PAGE, PAGE_TEXT]], `This is not a .qib file: ${MIMETYPE}\n`],
    [[['mimetype', 'application/zip', true]], 'This is not a .qib file: application/zip'],
    [[nm, [PAGE, PAGE_TEXT]], 'This file is damaged: it has no manifest.'],
    [[nm], 'This file is damaged: it has no manifest.'],
    [[nm, ['manifest.xml', MANIFEST]], 'This file has no readable page (document/content.xml).'],
    [[nm, ['manifest.xml', '<manifest>'], [PAGE, '<content']], 'This part does not read: <manifest> is never closed.'],
    [[nm, ['manifest.xml', MANIFEST], [PAGE, '<!DOCTYPE x><content/>']], 'This file holds a part Quib Ruvo will not read.'],
  ];
  for (const [entries, message] of cases) {
    await assert.rejects(openQib(await packageOf(entries)), { message }, JSON.stringify(entries.map((e) => e[0])));
  }
  await assert.rejects(openQib(enc.encode('plain text')), { message: 'This is not a .qib file: it is not a zip.' });
});

test('a part within the size limits but longer than the longest string is refused as too large', { timeout: 120000 }, async () => {
  // 2^29 - 24 characters is V8's longest string; 512 MiB of ASCII passes the entry limit.
  let manifest = new Uint8Array(2 ** 29 - 12);
  const checksum = crc32(manifest);
  const mimetype = enc.encode(MIMETYPE);
  const bytes = zipBytes([
    { name: 'mimetype', data: mimetype, crc: crc32(mimetype) },
    { name: 'manifest.xml', data: manifest, crc: checksum },
  ]);
  manifest = null;
  await assert.rejects(openQib(bytes), { message: 'This file is too large, or claims to be, for Quib Ruvo to open safely.' });
});

test('what opens: a deflated mimetype, a companion file, wrong checksums', async () => {
  const cases = [
    [['mimetype', MIMETYPE], ['manifest.xml', MANIFEST], [PAGE, PAGE_TEXT]],
    [['mimetype', 'application/nalu+zip', true], ['manifest.xml', MANIFEST], [PAGE, '\ufeff' + PAGE_TEXT]],
  ];
  for (const entries of cases) {
    const doc = await openQib(await packageOf(entries));
    assert.equal(doc.pageText, PAGE_TEXT, 'byte-order mark dropped');
    assert.equal(writeXml(doc.manifest), MANIFEST);
  }
});

test('saving a changed page writes only the page and its manifest row anew', async () => {
  const original = await newQib({ title: 'Notes', blocks: [{ type: 'para', words: 'one' }] });
  const doc = await openQib(original);
  const unchanged = await saveQib(doc);
  assert.deepEqual(unchanged, original);

  doc.page.kids[0].kids[0].kids[0] = { text: 'one, changed: été' };
  const manifestBefore = doc.manifest;
  const saved = await saveQib(doc);
  assert.equal(doc.manifest, manifestBefore, 'manifest changed in place');
  assertReadersAccept(saved, 'saved package');
  assert.deepEqual(zipcmpNames(original, saved), ['document/content.xml', 'manifest.xml']);

  const reopened = await openQib(saved);
  assert.equal(reopened.pageText, '<content version="1"><para id="' + attr(doc.page.kids[0].kids[0], 'id') + '">one, changed: été</para></content>');
  const row = [...walk(reopened.manifest)].find((n) => n.name === 'part' && attr(n, 'name') === PAGE);
  assert.equal(attr(row, 'sha256'), sha256(enc.encode(reopened.pageText)));
  assert.deepEqual(reopened.entries.map((e) => e.name), doc.entries.map((e) => e.name), 'order kept');
  assert.equal(doc.pageText, '<content version="1"><para id="' + attr(doc.page.kids[0].kids[0], 'id') + '">one</para></content>', 'pageText left alone');
});

test('the page row is only an exact "document/content.xml"; none is added', async () => {
  const manifests = [
    '<manifest>\n<part name="/document/content.xml" type="content" sha256="aa"/>\n</manifest>',
    '<manifest><part name="meta.xml"/><part type="content" name="document/content.xml"/><part name="document/content.xml" sha256="x"/></manifest>',
  ];
  const doc0 = await openQib(await packageOf([['mimetype', MIMETYPE, true], ['manifest.xml', manifests[0]], [PAGE, PAGE_TEXT]]));
  doc0.page.kids[0].kids[0].kids = [{ text: 'changed' }];
  const m0 = await openQib(await saveQib(doc0));
  assert.equal(writeXml(m0.manifest), manifests[0]);

  const doc1 = await openQib(await packageOf([['mimetype', MIMETYPE, true], ['manifest.xml', manifests[1]], [PAGE, PAGE_TEXT]]));
  doc1.page.kids[0].kids[0].kids = [{ text: 'changed' }];
  const m1 = await openQib(await saveQib(doc1));
  const sum = sha256(enc.encode(m1.pageText));
  assert.equal(writeXml(m1.manifest), `<manifest><part name="meta.xml"/><part type="content" name="document/content.xml" sha256="${sum}"/><part name="document/content.xml" sha256="x"/></manifest>`);
});

test('a save holds the page as it stood when the save began, with its own checksum', async () => {
  const doc = await openQib(await newQib({ title: 'Race', blocks: [{ type: 'para', words: 'a' }] }));
  const para = doc.page.kids[0].kids[0];
  para.kids = [{ text: 'first' }];
  const pending = saveQib(doc);
  para.kids = [{ text: 'second' }]; // an edit while the save waits on hashing and deflating
  const second = saveQib(doc);
  const [a, b] = await Promise.all([pending, second]);
  for (const [bytes, word] of [[a, 'first'], [b, 'second']]) {
    const back = await openQib(bytes);
    assert.match(back.pageText, new RegExp(`>${word}<`));
    const row = [...walk(back.manifest)].find((n) => n.name === 'part' && attr(n, 'name') === PAGE);
    assert.equal(attr(row, 'sha256'), sha256(enc.encode(back.pageText)));
  }
});

test('packages written by other tools open and keep their untouched entries byte for byte', async (t) => {
  const src = join(dir, 'foreign');
  mkdirSync(join(src, 'document'), { recursive: true });
  mkdirSync(join(src, 'media'), { recursive: true });
  writeFileSync(join(src, 'mimetype'), MIMETYPE);
  writeFileSync(join(src, 'manifest.xml'), MANIFEST);
  writeFileSync(join(src, 'meta.xml'), '<meta version="1"><title>Elsewhere</title></meta>');
  writeFileSync(join(src, PAGE), '<?xml version="1.0"?>\n<content version="1">\n  <para id="aaaa">Made elsewhere</para>\n</content>\n');
  writeFileSync(join(src, 'document/crdt.bin'), new Uint8Array(5000).map((_, i) => (i * 31) & 0xff));
  writeFileSync(join(src, 'media/pic.png'), new Uint8Array(20000).map(() => Math.random() * 256));

  const infoZip = join(dir, 'infozip.qib');
  execFileSync('zip', ['-q', '-X0', infoZip, 'mimetype'], { cwd: src });
  execFileSync('zip', ['-q', '-r', infoZip, 'manifest.xml', 'meta.xml', 'document', 'media'], { cwd: src });
  // Python writing to a pipe uses data descriptors (flag bit 3) and zeroed local sizes.
  const python = execFileSync('python3', ['-c', `
import sys, zipfile, os
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
z = zipfile.ZipFile(Pipe(sys.stdout.buffer), 'w', zipfile.ZIP_DEFLATED)
z.writestr(zipfile.ZipInfo('mimetype'), open('mimetype','rb').read(), zipfile.ZIP_STORED)
for n in ['manifest.xml', 'document/content.xml', 'document/crdt.bin', 'media/pic.png', 'meta.xml']:
    z.write(n)
z.close()
`], { cwd: src });

  for (const [label, bytes] of [['Info-ZIP', new Uint8Array(readFileSync(infoZip))], ['Python zipfile', new Uint8Array(python)]]) {
    await t.test(label, async () => {
      const doc = await openQib(bytes);
      assert.match(doc.pageText, /Made elsewhere/);
      assert.equal(newBlockId(doc), undefined, 'the companion edit log is present');
      assert.deepEqual(await saveQib(doc).then((b) => readZip(b).map((e) => [e.name, e.raw])), doc.entries.map((e) => [e.name, e.raw]));

      doc.page.kids[2].kids[1].kids = [{ text: 'Changed here' }];
      const saved = await saveQib(doc);
      assertReadersAccept(saved, label);
      const after = readZip(saved);
      for (const [i, e] of doc.entries.entries()) {
        if (e.name === PAGE || e.name === 'manifest.xml') continue;
        assert.equal(after[i].name, e.name);
        assert.deepEqual(after[i].raw, e.raw, `${e.name} copied as compressed`);
        assert.deepEqual([after[i].method, after[i].crc, after[i].size], [e.method, e.crc, e.size]);
      }
      const reopened = await openQib(saved);
      assert.match(reopened.pageText, /<para id="aaaa">Changed here<\/para>/);
      assert.deepEqual(await reopened.entries.find((e) => e.name === 'media/pic.png').data(), new Uint8Array(readFileSync(join(src, 'media/pic.png'))));
    });
  }
});

test('block ids: none beside an edit log; otherwise unused; and newId always ends', async () => {
  const doc = await openQib(await newQib({ title: 't', blocks: [{ type: 'para' }, { type: 'para' }] }));
  const used = new Set([...walk(doc.page)].map((n) => n.attrs && attr(n, 'id')));
  for (let i = 0; i < 200; i++) {
    const id = newBlockId(doc);
    assert.match(id, /^[a-z0-9]{4}$/);
    assert.ok(!used.has(id));
  }
  doc.entries = [...doc.entries, { name: 'document/crdt.bin' }];
  assert.equal(newBlockId(doc), undefined);

  // A page holding every id but one gets that one; a page holding all of them gets none.
  const chars = 'abcdefghijklmnopqrstuvwxyz0123456789';
  const all = [];
  for (const a of chars) for (const b of chars) for (const c of chars) for (const d of chars) all.push(a + b + c + d);
  const kids = all.map((id) => ({ name: 'p', attrs: [['id', id]], kids: [] }));
  const page = { name: '#doc', attrs: [], kids };
  assert.equal(newId(page), undefined);
  const missing = kids.splice(123456, 1)[0];
  assert.equal(newId(page), attr(missing, 'id'));
});

test('parsing the page read from a package and writing it back gives the same text', async () => {
  const text = '<?xml version="1.0"?>\n<content version="1">\n  <para id="a1b2">x &amp; y<b>z</b></para>\n  <!-- kept -->\n  <table><row/></table>\n</content>';
  assert.equal(writeXml(parseXml(text)), text);
});
