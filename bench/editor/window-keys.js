// Letters typed into the window, each timed inside the page from its keydown to the frame after
// the next animation frame: what a person waits for, the window's own work included.

/**
 * Types `count` letters after `warm` untimed ones where the caret is, and gives each one's time.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<number[]>}
 */
export async function typedLetters(page, count, warm) {
  const times = [];
  for (let k = 0; k < count + warm; k++) {
    await page.evaluate(() => {
      window.timing = new Promise((ok) => {
        addEventListener('keydown', () => {
          const t0 = performance.now();
          requestAnimationFrame(() => setTimeout(() => ok(performance.now() - t0)));
        }, { capture: true, once: true });
      });
    });
    await page.keyboard.press('abcdefghij'[k % 10]);
    const t = await page.evaluate(() => window.timing);
    if (k >= warm) times.push(t);
  }
  return times;
}
