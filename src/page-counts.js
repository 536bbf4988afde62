// The counts the window shows: words on the page, and the first words as a title.

import { isText, lineText } from './page-lines.js';
import { countWords, trimWhite } from './page-text.js';
import { inTurns } from './tasks.js';

/**
 * Each line's word count, by its runs array: the page model gives a line a new runs array
 * whenever its words change, so after an edit only the lines it touched are counted again.
 * The window counts on every key, and counting a 10,000-line sheet afresh took 4 ms.
 */
const counted = new WeakMap();

/** The number of words on the page's text lines. */
export function wordCount(/** @type {import('./page-lines.js').Page} */ page) {
  let n = 0;
  for (const line of page.lines) {
    if (!isText(line)) continue;
    let k = counted.get(line.runs);
    if (k === undefined) {
      k = countWords(lineText(line));
      counted.set(line.runs, k);
    }
    n += k;
  }
  return n;
}

// About 5 ms of counting: a letter costs about a nanosecond, a line about as much as 64 letters.
const COUNT_TURN = 4 * 2 ** 20;
const LINE_COST = 64;

/**
 * `wordCount` in turns, each in a task of its own, so the window answers while a long page is
 * counted; `progress` hears the share of the lines counted so far after each turn. The lines
 * are counted into the store by their runs, and the sum is taken at the end, so whatever
 * changed in between is counted as it stands then.
 * @param {import('./page-lines.js').Page} page
 * @param {(share: number) => void} [progress]
 * @returns {Promise<number>}
 */
export async function wordCountInTurns(page, progress) {
  await inTurns(countSteps(page), progress);
  return wordCount(page);
}

/** @returns {Generator<number, void>} */
function* countSteps(/** @type {import('./page-lines.js').Page} */ page) {
  let work = 0;
  for (let i = 0; i < page.lines.length; i++) {
    const line = page.lines[i];
    if (!isText(line) || counted.has(line.runs)) continue;
    const text = lineText(line);
    counted.set(line.runs, countWords(text));
    work += text.length + LINE_COST;
    if (work >= COUNT_TURN) {
      work = 0;
      yield (i + 1) / page.lines.length;
    }
  }
}

/**
 * The first text line that is not blank, trimmed and cut to `max` code units (never
 * between the halves of a surrogate pair); the empty text when there is none.
 * @param {import('./page-lines.js').Page} page
 * @param {number} [max]
 * @returns {string}
 */
export function firstWords(page, max = 40) {
  for (const line of page.lines) {
    if (!isText(line)) continue;
    const text = trimWhite(lineText(line));
    if (!text) continue;
    const cut = text.slice(0, max);
    const c = cut.charCodeAt(cut.length - 1);
    return c >= 0xd800 && c <= 0xdbff && text.length > max ? cut.slice(0, -1) : cut;
  }
  return '';
}
