// Starts Debian's Chromium headless through playwright-core, with a static server over the
// repository, for the browser tests. Never a downloaded browser.
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from '../../scripts/static-server.js';

export const REPO = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

const FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

/**
 * Launches Chromium on a fresh profile and serves the repository.
 * `args` are further command-line switches, `locale` the language the pages are told, and
 * `scrollBars` shows the scroll bars a headless page otherwise goes without.
 * `open(path)` gives a new page at that path under the server (for example 'tests/pages/editor.html').
 * @returns {Promise<{ context: import('playwright-core').BrowserContext, url: string,
 *   open: (path: string) => Promise<import('playwright-core').Page>, close: () => Promise<void> }>}
 */
export async function startBrowser({ root = REPO, permissions = ['clipboard-read', 'clipboard-write'], args = [], locale, scrollBars = false } = {}) {
  const server = await serveFolder(root);
  const profile = await mkdtemp(join(tmpdir(), 'ruvo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [...FLAGS, ...args],
    ...(locale ? { locale } : {}),
    // Playwright hides a headless page's scroll bars unless told not to.
    ...(scrollBars ? { ignoreDefaultArgs: ['--hide-scrollbars'] } : {}),
    permissions,
  });
  return {
    context,
    url: server.url,
    async open(path) {
      const page = await context.newPage();
      page.on('pageerror', (e) => console.error('[page error]', e.message));
      await page.goto(server.url + path);
      return page;
    },
    async close() {
      await context.close();
      await server.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Presses Shift+Tab as WebKitGTK reports it under X (the key ISO_Left_Tab): `key`
 * "Unidentified", `code` "Tab", with Shift, through the DevTools protocol.
 * @param {import('playwright-core').CDPSession} cdp
 */
export async function pressUnnamedShiftTab(cdp) {
  for (const type of ['rawKeyDown', 'keyUp']) {
    await cdp.send('Input.dispatchKeyEvent', { type, key: 'Unidentified', code: 'Tab', modifiers: 8, windowsVirtualKeyCode: 9 });
  }
}
