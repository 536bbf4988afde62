// Opens the sheet editor's test page in headless Chromium for the editor's browser tests.
import { startBrowser } from './browser.js';

/**
 * Starts Chromium on the editor test page. `mount(expr)` shows the sheet a builder expression
 * makes (such as "doc(p('a<a>b'))"), `run(expr)` evaluates an expression in the page.
 * @returns {Promise<{ page: import('playwright-core').Page, mount: (expr: string) => Promise<number>,
 *   run: (expr: string) => Promise<any>, close: () => Promise<void> }>}
 */
export async function openEditor() {
  const browser = await startBrowser();
  const page = await browser.open('tests/pages/editor.html');
  await page.waitForFunction(() => window.ready);
  const cdp = await page.context().newCDPSession(page);
  return {
    page,
    cdp,
    mount: (expr) => page.evaluate(`mount(${expr})`),
    run: (expr) => page.evaluate(expr),
    close: () => browser.close(),
  };
}
