// Sheet package speed, against JSZip, fflate and fast-xml-parser doing the same jobs on the
// same bytes: (a) a 2 MB page beside 30 MB of incompressible pictures, (b) a 20 MB page,
// (c) 20,000 small entries. Prints each figure (median of several runs) and the ratios.
import JSZip from 'jszip';
import * as fflate from 'fflate';
import { XMLParser } from 'fast-xml-parser';
import { mkdirSync, writeFileSync } from 'node:fs';
import { deflateRawSync } from 'node:zlib';
import { cpus, loadavg } from 'node:os';
import { readZip, writeZip, openQib, saveQib, parseXml, newQib } from '../src/qib.js';
import { startBrowser } from '../tests/support/browser.js';

const PAGE = 'document/content.xml';
const enc = new TextEncoder();
const dec = new TextDecoder();

// A small seeded generator, so every run measures the same bytes.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Incompressible bytes (xorshift32), the same on every run.
function noise(length, seed) {
  const words = new Uint32Array(length / 4);
  let x = seed;
  for (let i = 0; i < words.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    words[i] = x;
  }
  return new Uint8Array(words.buffer);
}

const WORDS = ('sheet quib page words paragraph heading quote list item bold italic link the of and to ' +
  'a in is that for it as with was on be at by this had not are but from or have an they which one ' +
  'été naïve über').split(' ');

/** A page of paragraphs, headings, lists and marked runs, about `bytes` long. */
function pageText(bytes, rnd) {
  const parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<content version="1">\n'];
  let size = parts[0].length;
  let n = 0;
  const sentence = (k) => Array.from({ length: k }, () => WORDS[Math.floor(rnd() * WORDS.length)]).join(' ');
  while (size < bytes) {
    const id = (n++).toString(36).padStart(4, '0');
    let block;
    const kind = rnd();
    if (kind < 0.1) block = `  <heading id="${id}" level="2">${sentence(5)}</heading>\n`;
    else if (kind < 0.3) block = `  <item id="${id}" list="l1" level="1">${sentence(8)} &amp; <b>${sentence(2)}</b></item>\n`;
    else block = `  <para id="${id}">${sentence(20)} <b>${sentence(3)}</b> ${sentence(10)} <i>${sentence(2)}</i> ` +
      `<a href="https://example.org/${id}">${sentence(2)}</a> ${sentence(12)}.</para>\n`;
    parts.push(block);
    size += block.length;
  }
  parts.push('</content>\n');
  return parts.join('');
}

async function makePackage(page, extra) {
  const base = readZip(await newQib({ title: 'Bench' }));
  return writeZip([...base.filter((e) => e.name !== PAGE), ...extra, { name: PAGE, data: enc.encode(page) }]);
}

/**
 * Times the jobs in turns (one run of each, then again), so that a busy machine slows them
 * alike, and gives each job's median and quickest run. `jobs`: name to [runs, fn].
 */
async function race(jobs) {
  const names = Object.keys(jobs);
  const times = Object.fromEntries(names.map((n) => [n, []]));
  for (const n of names) await jobs[n][1](); // warm up
  const rounds = Math.max(...names.map((n) => jobs[n][0]));
  for (let r = 0; r < rounds; r++) {
    for (const n of names) {
      if (r >= jobs[n][0]) continue;
      const t = performance.now();
      await jobs[n][1]();
      times[n].push(performance.now() - t);
    }
  }
  const out = {};
  for (const n of names) {
    const sorted = times[n].sort((a, b) => a - b);
    out[n] = { median: sorted[sorted.length >> 1], best: sorted[0] };
  }
  return out;
}

const ms = (t) => `${t.toFixed(1).padStart(8)} ms`;
/** One line: our median, then each other's median and its ratio to ours. */
function line(label, results, ours = 'ours') {
  const base = results[ours].median;
  const others = Object.entries(results).filter(([n]) => n !== ours)
    .map(([n, t]) => `${n} ${ms(t.median)} (${(t.median / base).toFixed(1)}x)`);
  console.log(`${label.padEnd(44)} ours ${ms(base)}${others.length ? '   ' + others.join('   ') : ''}`);
}
const ideal = (label, ours, ideal) =>
  console.log(`${label.padEnd(44)} ours ${ms(ours.median)}   ideal ${ms(ideal.median)}   ${(ours.median / ideal.median).toFixed(2)}x the ideal`);

// The jobs, each as the library's users would write it.
const ourReadPage = async (bytes) => dec.decode(await readZip(bytes).find((e) => e.name === PAGE).data());
const jszipReadPage = async (bytes) => (await JSZip.loadAsync(bytes)).file(PAGE).async('string');
const fflateReadPage = (bytes) => fflate.strFromU8(fflate.unzipSync(bytes, { filter: (f) => f.name === PAGE })[PAGE]);

async function ourSaveChanged(entries, page) {
  return writeZip(entries.map((e) => (e.name === PAGE ? { name: PAGE, data: enc.encode(page) } : e)));
}
// JSZip's default save stores every entry (method 0), inflating the deflated ones to do it;
// with DEFLATE it copies the deflated entries it loaded and deflates the page, as ours does.
async function jszipSaveChanged(bytes, page, compression = 'STORE') {
  const zip = await JSZip.loadAsync(bytes);
  zip.file(PAGE, page);
  return zip.generateAsync({ type: 'uint8array', compression });
}
function fflateSaveChanged(bytes, page) {
  const files = fflate.unzipSync(bytes);
  files[PAGE] = fflate.strToU8(page);
  return fflate.zipSync(files);
}

async function benchA() {
  const page = pageText(2 * 2 ** 20, random(1));
  // Deflated, as the format's writer writes every entry but the mimetype.
  const pictures = Array.from({ length: 15 }, (_, i) => ({ name: `media/picture-${i}.jpg`, data: noise(2 * 2 ** 20, i + 1) }));
  const bytes = await makePackage(page, pictures);
  console.log(`(a) package ${(bytes.length / 2 ** 20).toFixed(1)} MiB: a ${(page.length / 2 ** 20).toFixed(1)} MB page, 30 MB of deflated incompressible pictures`);
  await benchPackage(bytes, page, { read: 15, others: 9, slow: 3 }, true);
  return { page, bytes };
}

/** Reads and saves one package with each library; `whole` adds our saveQib on an edited doc. */
async function benchPackage(bytes, page, runs, whole = false) {
  if ((await ourReadPage(bytes)) !== page || (await jszipReadPage(bytes)) !== page || fflateReadPage(bytes) !== page) {
    throw new Error('pages differ');
  }
  line('read the page (list, inflate, verify, decode)', await race({
    ours: [runs.read, () => ourReadPage(bytes)],
    JSZip: [runs.others, () => jszipReadPage(bytes)],
    fflate: [runs.others, () => fflateReadPage(bytes)],
  }));
  line('openQib (list, mimetype, manifest, page, parse)', await race({ ours: [runs.others, () => openQib(bytes)] }));

  const entries = readZip(bytes);
  const changed = page.replace('<para id=', '<para id="new1">A new paragraph.</para>\n  <para id=');
  const doc = await openQib(bytes);
  const para = doc.page.kids.find((k) => k.name === 'content').kids[1];
  let flip = 0;
  const saveQibJob = () => {
    para.kids[0] = { text: `edit ${flip++}` };
    return saveQib(doc);
  };
  const { ideal: idealTimes, saveQib: wholeTimes, ...saves } = await race({
    ours: [runs.others, () => ourSaveChanged(entries, changed)],
    'JSZip default': [runs.slow, () => jszipSaveChanged(bytes, changed)],
    'JSZip DEFLATE': [runs.slow, () => jszipSaveChanged(bytes, changed, 'DEFLATE')],
    fflate: [runs.slow, () => fflateSaveChanged(bytes, changed)],
    ideal: [runs.others, () => idealSave(entries, changed)],
    ...(whole ? { saveQib: [runs.others, saveQibJob] } : {}),
  });
  line('save a changed page (replace, generate)', saves);
  ideal('save a changed page, against the ideal', saves.ours, idealTimes);
  await benchDeflate(changed, runs.others);
  if (!whole) return;
  ideal('saveQib whole (write page, hash, manifest)', wholeTimes, idealTimes);
  const saved = await openQib(await saveQib(doc));
  if (!saved.pageText.includes(`edit ${flip - 1}`)) throw new Error('save lost the edit');
}

// What no save can beat: one copy of the untouched bytes and deflating the page alone.
async function idealSave(entries, page) {
  const untouched = entries.filter((e) => e.name !== PAGE);
  const out = new Uint8Array(untouched.reduce((n, e) => n + e.raw.length, 0));
  let at = 0;
  for (const e of untouched) {
    out.set(e.raw, at);
    at += e.raw.length;
  }
  return [out, await streamDeflate(enc.encode(page))];
}

async function streamDeflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// Where a save's time goes: deflating the page through the platform's stream, which the
// page must use, against node's zlib called directly, both at zlib's default level 6.
async function benchDeflate(page, runs) {
  const bytes = enc.encode(page);
  const [viaStream, viaZlib] = [await streamDeflate(bytes), deflateRawSync(bytes, { level: 6 })];
  const same = viaStream.length === viaZlib.length && viaStream.every((b, i) => b === viaZlib[i]);
  line(`deflate the page alone, CompressionStream as ours (${same ? 'same bytes' : 'bytes differ'})`, await race({
    ours: [runs, () => streamDeflate(bytes)],
    'zlib.deflateRawSync': [runs, () => deflateRawSync(bytes, { level: 6 })],
  }));
}

// The same jobs on (a) in Chromium, the kind of engine the editor's page runs in: its
// compression streams and its memory differ from node's. JSZip runs from its browser build.
async function benchBrowser(bytes) {
  mkdirSync(new URL('out/', import.meta.url), { recursive: true });
  writeFileSync(new URL('out/a.qib', import.meta.url), bytes);
  const browser = await startBrowser();
  try {
    const page = await browser.open('package.json');
    await page.addScriptTag({ url: '/bench/node_modules/jszip/dist/jszip.min.js' });
    // The timing and the ideal are the same code as in node, handed over as source.
    const r = await page.evaluate(async ([raceSource, idealSource, deflateSource]) => {
      const q = await import('/src/qib.js');
      const PAGE = 'document/content.xml';
      const enc = new TextEncoder();
      const race = eval(`(${raceSource})`);
      const streamDeflate = eval(`(${deflateSource})`);
      const idealSave = eval(`(${idealSource})`);
      const bytes = new Uint8Array(await (await fetch('/bench/out/a.qib')).arrayBuffer());
      const entries = q.readZip(bytes);
      const readPage = async () => new TextDecoder().decode(await q.readZip(bytes).find((e) => e.name === PAGE).data());
      const changed = (await readPage()) + ' ';
      return {
        read: await race({
          ours: [15, readPage],
          JSZip: [9, async () => (await JSZip.loadAsync(bytes)).file(PAGE).async('string')],
        }),
        open: await race({ ours: [9, () => q.openQib(bytes)] }),
        save: await race({
          ours: [9, () => q.writeZip(entries.map((e) => (e.name === PAGE ? { name: PAGE, data: enc.encode(changed) } : e)))],
          'JSZip default': [5, () => jszipSave('STORE')],
          'JSZip DEFLATE': [5, () => jszipSave('DEFLATE')],
          ideal: [9, () => idealSave(entries, changed)],
        }),
        deflate: await race({ ours: [9, () => streamDeflate(enc.encode(changed))] }),
      };
      async function jszipSave(compression) {
        const zip = await JSZip.loadAsync(bytes);
        zip.file(PAGE, changed);
        return zip.generateAsync({ type: 'uint8array', compression });
      }
    }, [race.toString(), idealSave.toString(), streamDeflate.toString()]);
    console.log(`(a) in Chromium ${(await browser.context.browser()?.version()) ?? ''}`);
    line('read the page (list, inflate, verify, decode)', r.read);
    line('openQib', r.open);
    const { ideal: idealTimes, ...saves } = r.save;
    line('save a changed page (replace, generate)', saves);
    ideal('save a changed page, against the ideal', r.save.ours, idealTimes);
    line('deflate the page alone (CompressionStream)', r.deflate);
  } finally {
    await browser.close();
  }
}

async function benchB() {
  const page = pageText(20 * 2 ** 20, random(2));
  const bytes = await makePackage(page, []);
  console.log(`(b) package ${(bytes.length / 2 ** 20).toFixed(1)} MiB: a ${(page.length / 2 ** 20).toFixed(1)} MB page`);
  await benchPackage(bytes, page, { read: 5, others: 5, slow: 3 });
  return page;
}

async function benchC() {
  const list = Array.from({ length: 20000 }, (_, i) => ({ name: `notes/note-${i}.xml`, data: enc.encode(`<note n="${i}"/>`) }));
  const bytes = await writeZip(list);
  console.log(`(c) package ${(bytes.length / 2 ** 20).toFixed(1)} MiB: 20,000 small entries`);
  const listing = await race({
    ours: [21, () => readZip(bytes)],
    JSZip: [5, () => JSZip.loadAsync(bytes)],
    fflate: [21, () => fflate.unzipSync(bytes, { filter: () => false })],
  });
  line('list every entry', listing);
  console.log(`${'list every entry, quickest run'.padEnd(44)} ours ${ms(listing.ours.best)}   fflate ${ms(listing.fflate.best)}`);
}

async function benchParse(label, page) {
  const ordered = new XMLParser({ ignoreAttributes: false, preserveOrder: true, trimValues: false, processEntities: true });
  const plain = new XMLParser({ ignoreAttributes: false });
  line(`parseXml, ${label}`, await race({
    ours: [5, () => parseXml(page)],
    'fast-xml-parser (ordered, as ours)': [5, () => ordered.parse(page)],
    'fast-xml-parser (default)': [5, () => plain.parse(page)],
  }));
}

const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
console.log(`node ${process.version}, ${cpus().length} cores, load ${load()}; medians, jobs timed in turns; ratio = theirs / ours`);
// The listing first, before the large packages leave garbage for it to collect.
await benchC();
const { page: pageA, bytes: bytesA } = await benchA();
await benchBrowser(bytesA);
const pageB = await benchB();
await benchParse('2 MB page', pageA);
await benchParse('20 MB page', pageB);
console.log(`load at the end ${load()}`);
