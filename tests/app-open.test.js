// A long open in the window, in real Chromium: it shows how far it has got, and the window
// answers while the page is decoded and read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './pages/app-harness.js';

const env = useBrowser();

test('a long open says how far it has got, with the window answering between its turns', async () => {
  const page = await env.app();
  const seen = await page.evaluate(async () => {
    const { newQib, readZip, writeZip } = await import('/src/qib.js');
    // 100,000 list items: a page of a few megabytes, read in several turns.
    const base = readZip(await newQib({ title: 'T', blocks: [{ type: 'para', words: 'x' }] }));
    const xml = '<?xml version="1.0" encoding="UTF-8"?><content version="1"><list kind="bullet">'
      + Array.from({ length: 100000 }, (_, k) => `<item>item ${k}</item>`).join('') + '</list></content>';
    const entries = [];
    for (const e of base) {
      const data = e.name === 'document/content.xml' ? new TextEncoder().encode(xml) : await e.data();
      entries.push({ name: e.name, data, store: e.name === 'mimetype' });
    }
    const bytes = await writeZip(entries);

    // Every open counts as slow here, so the line shows from the first turn.
    ruvo.win.slowOpenMs = 0;
    const line = document.getElementById('opening');
    const log = [];
    const at = [];
    new MutationObserver(() => { if (!line.hidden) { log.push(line.textContent); at.push(performance.now()); } })
      .observe(line, { attributes: true, childList: true, characterData: true, subtree: true });
    // Tasks of the same kind as the open's own turns, so one runs between any two of them.
    let ticking = true;
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { log.push('tick'); at.push(performance.now()); if (ticking) ch.port2.postMessage(null); };
    ch.port2.postMessage(null);
    performance.clearMarks();
    await ruvo.addTab({ name: 'Long list.qib', bytes });
    ticking = false;
    await new Promise((ok) => setTimeout(ok, 0));
    ch.port1.close();
    // What happened once the page was parsed, until the tab was made: reading it into lines and
    // counting its words.
    const [from, to] = ['ruvo-unpacked', 'ruvo-tab-made'].map((name) => performance.getEntriesByName(name)[0].startTime);
    const reading = log.filter((_, k) => at[k] > from && at[k] < to);
    return { log, reading, hidden: line.hidden, lines: ruvo.editor.page.lines.length };
  });
  assert.equal(seen.lines, 100000);
  assert.equal(seen.hidden, true, 'the line goes once the sheet is open');
  const shown = seen.log.filter((x) => x !== 'tick');
  assert.ok(shown.length >= 3, JSON.stringify(shown));
  const shares = shown.map((t) => {
    const m = /^Opening Long list\.qib… (\d+)%$/.exec(t);
    assert.ok(m, t);
    return Number(m[1]);
  });
  assert.deepEqual(shares, [...shares].sort((a, b) => a - b), 'it only goes forward');
  assert.ok(shares.at(-1) === 100 && shares[0] < 50, JSON.stringify(shares));
  // Other tasks ran between the turns of reading the page.
  const first = seen.log.findIndex((x) => x !== 'tick');
  const between = seen.log.slice(first, seen.log.findIndex((x) => x === shown.at(-1)));
  assert.ok(between.filter((x) => x === 'tick').length >= 2, seen.log.join(' | '));
  // Reading the lines and counting the words went on in turns too, the share rising through them.
  const turns = seen.reading.filter((x) => x === 'tick').length;
  const said = new Set(seen.reading.filter((x) => x !== 'tick'));
  assert.ok(turns >= 8 && said.size >= 6, `${turns} other tasks and ${said.size} shares: ${[...said].join(' | ')}`);
});
