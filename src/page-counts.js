// The counts the window shows: words on the page, and the first words as a title.

import { changeLog, isText, lineText } from './page-lines.js';
import { countWords, trimWhite } from './page-text.js';
import { inTurns } from './tasks.js';

/**
 * Each line's word count, by its runs array: the page model gives a line a new runs array
 * whenever its words change, so after an edit only the lines it touched are counted again.
 * The window counts on every key, and counting a 10,000-line sheet afresh took 4 ms.
 */
const counted = new WeakMap();

/** The store's key for a text line with no runs. */
const NO_RUNS = [];

/** The word count of a line with the given runs, from the store when they were counted before. */
function countOf(line, runs = line.runs) {
  if (!isText(line)) return 0;
  const key = runs ?? NO_RUNS;
  let k = counted.get(key);
  if (k === undefined) {
    k = countWords(lineText({ runs: key }));
    counted.set(key, k);
  }
  return k;
}

/**
 * Each page's last count: its sum, the lines array and its length then, and the page's log of
 * the lines changed since (see `changeLog`). A look-up per line in `counted` after every key was
 * most of the 7-11 ms the window's listeners took at 100,000 lines, so the next count looks only
 * at the lines the log names and keeps the sum by difference. A lines array replaced (a restore), or a length the log does not account
 * for, is counted afresh.
 * @type {WeakMap<object, { total: number, lines: object[], length: number, log: import('./page-lines.js').ChangeLog }>}
 */
const lastCounts = new WeakMap();

/** The number of words on the page's text lines. */
export function wordCount(/** @type {import('./page-lines.js').Page} */ page) {
  const last = lastCounts.get(page);
  const { lines } = page;
  if (last && last.lines === lines && last.length + last.log.added.size - last.log.removed.length === lines.length) {
    const { was, added, removed } = last.log;
    for (const [line, runs] of removed) last.total -= countOf(line, runs);
    for (const [line, runs] of was) if (!added.has(line)) last.total += countOf(line) - countOf(line, runs);
    for (const line of added) last.total += countOf(line);
    was.clear();
    added.clear();
    removed.length = 0;
    last.length = lines.length;
    return last.total;
  }
  let total = 0;
  for (const line of lines) total += countOf(line);
  lastCounts.set(page, { total, lines, length: lines.length, log: changeLog(page) });
  return total;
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
    if (!isText(line) || counted.has(line.runs ?? NO_RUNS)) continue;
    const text = lineText(line);
    counted.set(line.runs ?? NO_RUNS, countWords(text));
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
