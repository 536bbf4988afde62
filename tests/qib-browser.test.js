// The package module in the web view's kind of engine: Chromium's own compression streams
// and Web Crypto, not node's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './support/browser.js';

test('sheet packages open, save and refuse damage the same way in Chromium', { timeout: 120000 }, async () => {
  const browser = await startBrowser();
  try {
    const page = await browser.open('package.json');
    const result = await page.evaluate(async () => {
      const q = await import('/src/qib.js');
      const bytes = await q.newQib({ title: 'Browser', blocks: [{ type: 'para', words: 'hello' }] });
      const doc = await q.openQib(bytes);
      const same = (await q.saveQib(doc)).every((b, i) => b === bytes[i]);
      doc.page.kids[0].kids[0].kids = [{ text: 'changed in Chromium' }];
      const saved = await q.openQib(await q.saveQib(doc));

      // A deflated entry with bytes after its final block, and one that inflates past its size.
      const text = new TextEncoder().encode('words '.repeat(200));
      const deflated = new Uint8Array(await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer());
      const good = q.readZip(await q.writeZip([{ name: 'e', data: text }]))[0];
      const messages = [];
      for (const raw of [new Uint8Array([...deflated, 9, 9, 9]), deflated]) {
        const entry = { ...good, raw };
        const zip = q.readZip(await q.writeZip([entry]));
        await zip[0].data().then(() => messages.push('ok'), (e) => messages.push(e.message));
      }
      const short = q.readZip(await q.writeZip([{ ...good, size: 10 }]))[0];
      await short.data().then(() => messages.push('ok'), (e) => messages.push(e.message));
      return { same, pageText: saved.pageText, messages };
    });
    assert.equal(result.same, true);
    assert.match(result.pageText, />changed in Chromium</);
    assert.deepEqual(result.messages, [
      'This file is damaged: a part of it does not read (e).',
      'ok',
      'This file is damaged: a part of it does not read back as written (e).',
    ]);
  } finally {
    await browser.close();
  }
});
