// Dates and times shown to the person are British whatever the web view's language: Chromium
// started in American English, whose own formatting writes "1/4/2027, 5:37:59 AM".
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './support/browser.js';
import { openApp, question, answer } from './pages/app-harness.js';

let b;
before(async () => { b = await startBrowser({ args: ['--lang=en-US'], locale: 'en-US' }); });
after(() => b.close());

test('the recovery question gives its time the British way in an American web view', async () => {
  const page = await openApp(b);
  const cases = [
    [[2027, 0, 4, 5, 37, 59], '4 January 2027, 05:37'],
    [[2026, 11, 31, 23, 5, 0], '31 December 2026, 23:05'],
    [[2027, 6, 14, 12, 0, 30], '14 July 2027, 12:00'],
  ];
  for (const [parts, want] of cases) {
    const american = await page.evaluate(async (p) => {
      const savedAt = new Date(...p).getTime();
      ruvo.host.recoveryList = async () => [{ key: 'k1', name: 'a.qib', ref: null, isNew: true, savedAt, bytes: new Uint8Array() }];
      ruvo.offerRecovery();
      return new Date(savedAt).toLocaleString();
    }, parts);
    assert.match(american, /\d\/\d+\/\d{4}, \d+:\d\d:\d\d [AP]M/, 'the web view writes dates the American way');
    const q = await question(page);
    assert.equal(q.texts[0], `Quib Ruvo closed on ${want} before these changes were saved.`);
    await answer(page, 'Later');
    await page.waitForFunction(() => !document.getElementById('ask').open);
  }
  await page.close();
});
