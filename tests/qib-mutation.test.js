import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openQib, saveQib, newQib, writeZip, readZip, parseXml, writeXml } from '../src/qib.js';

// Every sentence a damaged package may fail with; {name} and {mimetype} parts match anything.
const SENTENCES = [
  'This is not a .qib file: it is not a zip.',
  'This file is too large, or claims to be, for Quib Ruvo to open safely.',
  'This file is damaged: its list of parts does not read.',
  'This file is damaged: a part of it is cut short.',
  /^This file uses a kind of compression Quib Ruvo cannot read: [\s\S]*$/,
  /^This file is damaged: a part of it does not read \([\s\S]*\)\.$/,
  /^This file is damaged: a part of it does not read back as written \([\s\S]*\)\.$/,
  /^This is not a \.qib file: [\s\S]*$/, // also "it has no mimetype first."
  'This file is damaged: it has no manifest.',
  'This file has no readable page (document/content.xml).',
  'This file holds a part Quib Ruvo will not read.',
  /^This part does not read: <[\s\S]*> closes nothing\.$/,
  /^This part does not read: <[\s\S]*> is never closed\.$/,
  'This part does not read: it refers to a character that does not exist.',
  'This part does not read: its elements are nested more than 1000 deep.',
];
const sentenceOf = (m) => SENTENCES.findIndex((s) => (typeof s === 'string' ? s === m : s.test(m)));

// mulberry32: a small seeded generator, so a failure can be replayed from its seed
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

async function basePackage() {
  const sheet = await newQib({
    title: 'Mutations',
    blocks: [
      { type: 'heading', words: 'Title & more', attrs: { level: '1' } },
      { type: 'para', words: 'Some words in a paragraph, été.' },
      { type: 'todo', words: 'a thing to do', attrs: { done: 'true' } },
    ],
  });
  const entries = readZip(sheet);
  const pic = new Uint8Array(300).map((_, i) => (i * 131 + 7) & 0xff);
  return writeZip([...entries, { name: 'media/p.png', data: pic, store: true }, { name: 'document/crdt.bin', data: pic }]);
}

function mutate(base, rnd) {
  const int = (n) => Math.floor(rnd() * n);
  const bytes = base.slice();
  // Half the flips land in the last few hundred bytes, where the headers that steer a
  // reader stand; the rest anywhere.
  const anywhere = () => (rnd() < 0.5 ? bytes.length - 1 - int(Math.min(400, bytes.length)) : int(bytes.length));
  switch (int(6)) {
    case 0:
    case 1: {
      for (let k = 1 + int(4); k > 0; k--) bytes[anywhere()] = int(256);
      return bytes;
    }
    case 2:
      return bytes.subarray(0, int(bytes.length));
    case 3:
      return bytes.subarray(int(bytes.length));
    case 4: {
      const at = int(bytes.length);
      const len = 1 + int(64);
      return new Uint8Array([...bytes.subarray(0, at), ...bytes.subarray(at + len)]);
    }
    default: {
      const at = int(bytes.length);
      const from = int(bytes.length);
      const piece = rnd() < 0.5 ? bytes.subarray(from, from + 1 + int(64)) : Uint8Array.from({ length: 1 + int(16) }, () => int(256));
      return new Uint8Array([...bytes.subarray(0, at), ...piece, ...bytes.subarray(at)]);
    }
  }
}

test('damaged packages open or fail with one of the sentences, never anything else', { timeout: 300000 }, async () => {
  const base = await basePackage();
  const runs = 4000;
  const tally = { opened: 0, refused: 0, dataRefused: 0 };
  const seen = new Set();
  const check = (e, seed, where) => {
    assert.ok(e instanceof Error && e.constructor === Error, `seed ${seed}, ${where}: ${e?.stack ?? e}`);
    const which = sentenceOf(e.message);
    assert.ok(which >= 0, `seed ${seed}, ${where}: unexpected message ${JSON.stringify(e.message)}`);
    seen.add(which);
  };
  for (let seed = 1; seed <= runs; seed++) {
    const bytes = mutate(base, random(seed));
    let doc;
    try {
      doc = await openQib(bytes);
    } catch (e) {
      check(e, seed, 'openQib');
      tally.refused++;
      continue;
    }
    tally.opened++;
    for (const entry of doc.entries) {
      try {
        await entry.data();
      } catch (e) {
        check(e, seed, `data() of ${entry.name}`);
        tally.dataRefused++;
      }
    }
    await saveQib(doc); // saving never fails on its own account
  }
  // the mutations must reach both sides, and several of the failures
  assert.ok(tally.opened > runs / 20 && tally.refused > runs / 4, JSON.stringify(tally));
  assert.ok(seen.size >= 8, `sentences reached: ${[...seen].sort((a, b) => a - b)}`);
  console.log(JSON.stringify(tally), [...seen].sort((a, b) => a - b).join(','));
});

test('damaged page text parses or fails with an XML sentence, and what parses writes back stably', { timeout: 300000 }, async () => {
  const page = '<?xml version="1.0"?>\n<content version="1">\n  <heading id="h1a2" level="1">Title &amp; more</heading>\n' +
    '  <para id="p3b4">Some <b>bold <i>words</i></b> &#x41;&#66; &apos;x&apos;, été.</para>\n  <!-- note -->\n' +
    '  <list id="l5c6"><item id="i7d8" checked=\'true\'>one</item><item/></list>\n</content>\n';
  const alphabet = '<>/="\'&;!-?# \nab#x1';
  const xmlSentences = new Set([10, 11, 12, 13, 14]);
  const seen = new Set();
  let parsed = 0;
  for (let seed = 1; seed <= 4000; seed++) {
    const rnd = random(seed);
    const int = (n) => Math.floor(rnd() * n);
    let text = page;
    for (let k = 1 + int(3); k > 0; k--) {
      const at = int(text.length);
      const piece = rnd() < 0.5 ? alphabet[int(alphabet.length)] : text.slice(int(text.length)).slice(0, int(12));
      text = text.slice(0, at) + piece + text.slice(at + int(3));
    }
    let root;
    try {
      root = parseXml(text);
    } catch (e) {
      assert.ok(e.constructor === Error && xmlSentences.has(sentenceOf(e.message)), `seed ${seed}: ${e.stack}`);
      seen.add(sentenceOf(e.message));
      continue;
    }
    parsed++;
    const written = writeXml(root);
    assert.equal(writeXml(parseXml(written)), written, `seed ${seed}: written form reads back the same`);
  }
  assert.ok(parsed > 400 && seen.size >= 2, `parsed ${parsed}, sentences ${[...seen]}`);
});
