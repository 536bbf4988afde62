// The bridge's window roads in real Chromium. Drops: where the web view offers
// postMessageWithAdditionalObjects (WebView2), files dropped on the page go to the program
// as one message carrying the files, and the web view's own handling is stopped; other
// drags, and web views without it, are left alone. Presses: in the window's top edge
// (where the program asks for one) they resize the window, in a drag region they move it,
// on a control inside one they are the control's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startBrowser, REPO } from './support/browser.js';

let browser;
let bridge;
before(async () => {
  browser = await startBrowser();
  bridge = await readFile(join(REPO, 'platform', 'bridge.js'), 'utf8');
});
after(() => browser?.close());

/** A page with the bridge on it, filled in for the test server's origin. */
async function pageWithBridge({ webview = false, dragRegions = '', topEdge = 0 }) {
  const page = await browser.open('tests/pages/');
  const host = new URL(browser.url).host;
  const script = bridge.replaceAll('{SCHEME}', 'http').replaceAll('{HOST}', host)
    .replaceAll('{DRAG_REGIONS}', dragRegions).replaceAll('{TOP_EDGE}', String(topEdge))
    .replaceAll('{FOLDS_CASE}', 'true');
  await page.evaluate(({ script, webview }) => {
    globalThis.sent = [];
    if (webview) {
      globalThis.chrome = {
        webview: {
          postMessageWithAdditionalObjects(message, files) {
            globalThis.sent.push({ message, names: Array.from(files, (f) => f.name) });
          },
        },
      };
    }
    (0, eval)(script);
  }, { script, webview });
  return page;
}

/** Fires `type` with a transfer holding `files` (names) and `text`; whether it was cancelled. */
function fire(page, type, { files = [], text }) {
  return page.evaluate(({ type, files, text }) => {
    const transfer = new DataTransfer();
    for (const name of files) transfer.items.add(new File(['x'], name));
    if (text !== undefined) transfer.setData('text/plain', text);
    const event = new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  }, { type, files, text });
}

test('files dropped go to the program as one message; other drags are the page\'s', async () => {
  const cases = [
    { webview: true, type: 'drop', files: ['a.qib', 'Größe.png'], prevented: true, sent: [{ message: 'ruvo-drop', names: ['a.qib', 'Größe.png'] }] },
    { webview: true, type: 'dragover', files: ['a.qib'], prevented: true, sent: [] },
    { webview: true, type: 'drop', text: 'some words', prevented: false, sent: [] },
    { webview: false, type: 'drop', files: ['a.qib'], prevented: false, sent: [] },
  ];
  for (const c of cases) {
    const page = await pageWithBridge({ webview: c.webview });
    assert.ok(await page.evaluate(() => typeof globalThis.ruvoShell?.invoke === 'function'), 'the bridge is on the page');
    const prevented = await fire(page, c.type, c);
    assert.equal(prevented, c.prevented, JSON.stringify(c));
    assert.deepEqual(await page.evaluate(() => globalThis.sent), c.sent, JSON.stringify(c));
    await page.close();
  }
});

test('a press in the top edge resizes the window, a press and move in a drag region moves it, on its controls is theirs', async () => {
  const cases = [
    { topEdge: 5, y: 2, target: '#bar', ops: ['start-resize-top'], prevented: true },
    { topEdge: 5, y: 20, target: '#bar', ops: ['start-drag'], prevented: true },
    { topEdge: 5, y: 20, target: '#bar', still: true, ops: [], prevented: true },
    { topEdge: 5, y: 20, target: '#bar button', ops: [], prevented: false },
    { topEdge: 5, y: 200, target: '#page', ops: [], prevented: false },
    { topEdge: 5, y: 200, target: '#page', detail: 2, ops: [], prevented: false },
    { topEdge: 5, y: 20, target: '#bar', detail: 2, ops: ['toggle-maximise'], prevented: true },
    // Where the window's frame has its own top edge, the page's top is the page's.
    { topEdge: 0, y: 2, target: '#bar', ops: ['start-drag'], prevented: true },
  ];
  for (const c of cases) {
    const page = await pageWithBridge({ dragRegions: '#bar', topEdge: c.topEdge });
    const { prevented, ops } = await page.evaluate(({ y, target, detail, still }) => {
      // The bridge's window operations are fetches, seen here as they are made.
      const ops = [];
      globalThis.fetch = async (url) => {
        ops.push(String(url).split('/.window/')[1]);
        return new Response('null', { headers: { 'content-type': 'application/json' } });
      };
      document.body.innerHTML = '<div id="bar" style="position:fixed;top:0;left:0;right:0;height:40px">'
        + '<button style="margin-top:10px">x</button></div><div id="page" style="margin-top:100px;height:300px"></div>';
      const event = new MouseEvent('mousedown', { clientX: 5, clientY: y, button: 0, detail: detail ?? 1, bubbles: true, cancelable: true });
      document.querySelector(target).dispatchEvent(event);
      // A move starts only once the pointer, still pressed, has moved a few pixels.
      const move = { clientX: 15, clientY: y, screenX: 10, buttons: 1, bubbles: true };
      if (!still) document.querySelector(target).dispatchEvent(new MouseEvent('mousemove', move));
      return { prevented: event.defaultPrevented, ops };
    }, c);
    assert.equal(prevented, c.prevented, JSON.stringify(c));
    assert.deepEqual(ops, c.ops, JSON.stringify(c));
    await page.close();
  }
});
