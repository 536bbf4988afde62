// Screenshots of the editor's window as a person sees it: the welcome panel and a sheet holding
// every kind of line, in both themes, at a desktop and a narrow size. Used by scripts/screenshots
// and by anyone who wants pictures of the real page.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { startBrowser } from './browser.js';

/** The page part of a sheet with every kind of line the editor shows. */
/** The sheet's one picture, drawn in the page when its bytes are made. */
const PICTURE = { name: 'media/beds.png', width: 360, height: 150 };

export const EVERY_LINE = `<content version="1">
<heading id="b1" level="1">Autumn planting plan</heading>
<para id="b2">The beds by the south wall get the <b>most light</b> from September, so the <i>garlic</i> and broad beans go there. See <a href="https://example.org/soil">the soil notes</a> and <a note="n1">last year's sheet</a> before digging.</para>
<heading id="b3" level="2">What to order</heading>
<list id="b4" kind="bullet"><item id="i1">Garlic, two bulbs of each kind<list kind="bullet"><item id="i2">Hardneck for flavour<list kind="bullet"><item id="i10">Chesnut Wight, if the shop has it</item></list></item><item id="i3">Softneck for keeping</item></list></item><item id="i4">Broad beans, <code>Aquadulce</code></item></list>
<heading id="b5" level="3">Order of work</heading>
<list id="b6" kind="number"><item id="i5">Clear the summer crops</item><item id="i6">Spread compost<list kind="number"><item id="i11">Two barrows to each bed</item><item id="i12">Fork it in lightly</item></list></item><item id="i7">Plant and water in</item></list>
<heading id="b7" level="5">Before the frost</heading>
<list id="b8" kind="todo"><item id="i8" done="true">Lift the last potatoes</item><item id="i9" done="false">Net the brassicas<list kind="todo"><item id="i13" done="false">Order fine netting</item></list></item></list>
<quote id="b9">The best time to plant a tree was twenty years ago. The second best time is now.</quote>
<table id="b10"><row><cell>Bed</cell><cell>Crop</cell><cell>Sown</cell></row><row><cell>South</cell><cell>Garlic</cell><cell>October</cell></row><row><cell>East</cell><cell>Broad beans</cell><cell>November</cell></row></table>
<image id="b14" src="media/beds.png" alt="Sketch of the three beds" width="${PICTURE.width}"/>
<code id="b11">spacing = 15  # centimetres between cloves</code>
<divider id="b12"/>
<para id="b13">Words after the kept blocks, with a <mark highlight="yellow">highlight</mark> in them.</para>
</content>
`;

/** The bytes of a sheet whose page part is `xml`, made in the page, with a small picture beside it. */
export async function sheetBytes(page, xml) {
  return page.evaluate(async ([x, pic]) => {
    const { readZip, writeZip } = await import('/src/qib.js');
    const base = await __fakes.sheet('x');
    const entries = readZip(base).map((e) => (e.name === 'document/content.xml' ? { name: e.name, data: new TextEncoder().encode(x) } : e));
    entries.push({ name: pic.name, data: await sketch(pic.width, pic.height), store: true });
    return [...await writeZip(entries)];

    /** Three beds seen from above: enough of a picture to judge how one sits in the sheet. */
    async function sketch(w, h) {
      const canvas = new OffscreenCanvas(w, h);
      const g = canvas.getContext('2d');
      g.fillStyle = '#DCE8D2';
      g.fillRect(0, 0, w, h);
      const beds = [['#8A6A4A', 'South'], ['#7B5E42', 'East'], ['#96765A', 'West']];
      beds.forEach(([colour, name], k) => {
        const x = 16 + k * ((w - 16) / beds.length);
        g.fillStyle = colour;
        g.fillRect(x, 24, (w - 16) / beds.length - 16, h - 48);
        g.fillStyle = '#FFFFFF';
        g.font = '600 14px sans-serif';
        g.fillText(name, x + 10, 46);
      });
      return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
    }
  }, [xml, PICTURE]);
}

// The window's test harness (which loads the test runner) is loaded only when pictures are taken.
const harness = () => import('../pages/app-harness.js');

/**
 * Opens the window at a size in a theme, its fonts loaded.
 * @param {{ context: any, url: string }} b a browser from `startBrowser`
 * @param {{ width: number, height: number, theme: 'light' | 'dark' }} look
 */
export async function openWindow(b, { width, height, theme }) {
  const { openApp } = await harness();
  const page = await openApp(b);
  await page.setViewportSize({ width, height });
  await page.evaluate((t) => localStorage.setItem('ruvo.theme', t), theme);
  await page.reload();
  await page.waitForFunction(() => globalThis.ruvo?.ready === true);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

/**
 * Takes the screenshots into `dir`: the welcome panel, and a sheet holding every kind of line in
 * two pictures (its top, and its lower half from the quote on), light and dark, at 1180x780 and
 * 600x700.
 * @param {string} dir
 * @param {{ extra?: boolean }} [opts] extra: also the menu, the style pop-up, the find bar, the
 *   link dialog, a long tab list and the desktop program's title bar with its menu
 * @returns {Promise<string[]>} the files written
 */
export async function takeScreenshots(dir, { extra = true } = {}) {
  await mkdir(dir, { recursive: true });
  const b = await startBrowser();
  const { asDesktop } = await harness();
  const out = [];
  try {
    for (const [w, h] of [[1180, 780], [600, 700]]) {
      for (const theme of ['light', 'dark']) {
        const page = await openWindow(b, { width: w, height: h, theme });
        const shot = async (name) => {
          // The pointer rests on the status bar, so no button shows the mouse over it.
          await page.mouse.move(w / 2, h - 4);
          await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
          const file = join(dir, `${name}-${theme}-${w}x${h}.png`);
          await page.screenshot({ path: file });
          out.push(file);
        };
        await shot('welcome');
        const bytes = await sheetBytes(page, EVERY_LINE);
        await page.evaluate(async (arr) => {
          await ruvo.openFiles([{ name: 'Notes.nalu', ref: null, bytes: new Uint8Array(arr) }]);
          await ruvo.openFiles([{ name: 'Planting plan.qib', ref: null, bytes: new Uint8Array(arr) }]);
          ruvo.editor.select({ a: { line: 1, off: 26 }, b: { line: 1, off: 36 } });
          await document.fonts.ready;
        }, bytes);
        await page.waitForFunction(() => [...document.querySelectorAll('#page img')].every((i) => i.complete));
        await page.waitForTimeout(200);
        await shot('sheet');
        // The lower half: the quote at the top of the sheet's panel, the kept blocks below it.
        await page.evaluate(() => {
          const sheet = document.getElementById('sheet');
          const quote = document.querySelector('#page > blockquote');
          sheet.scrollTop += quote.getBoundingClientRect().top - sheet.getBoundingClientRect().top - 16;
        });
        await page.waitForTimeout(100);
        await shot('sheet-end');
        await page.evaluate(() => { document.getElementById('sheet').scrollTop = 0; });
        if (extra) {
          await page.keyboard.press('Control+h');
          await page.keyboard.type('the');
          await page.waitForTimeout(100);
          await shot('find');
          await page.keyboard.press('Escape');
          await page.keyboard.press('Alt+f');
          await shot('menu');
          await page.keyboard.press('Escape');
          await page.click('#t-style');
          await shot('style');
          await page.keyboard.press('Escape');
          await page.click('#toolbar [data-cmd="link"]');
          await page.waitForSelector('#ask[open]');
          await shot('link');
          await page.keyboard.press('Escape');
          await page.evaluate(async (arr) => {
            for (let k = 1; k <= 30; k++) await ruvo.addTab({ name: `Sheet ${k}.qib`, ref: null, bytes: new Uint8Array(arr) });
            ruvo.select(26);
          }, bytes);
          await page.waitForTimeout(200);
          await shot('tabs');
          // The desktop program's window: its own buttons, and the menu with Exit and a recent list.
          await asDesktop(page, [{ name: 'Planting plan.qib', path: '/home/me/Garden/Planting plan.qib' }, { name: 'Canal walk.qib', path: '/home/me/Canal walk.qib' }]);
          await page.evaluate(async (arr) => { await ruvo.openFiles([{ name: 'Planting plan.qib', ref: null, bytes: new Uint8Array(arr) }]); }, bytes);
          await page.keyboard.press('Alt+f');
          await page.waitForSelector('#recent [role="menuitem"]');
          await shot('desktop');
        }
        await page.close();
      }
    }
  } finally {
    await b.close();
  }
  return out;
}
