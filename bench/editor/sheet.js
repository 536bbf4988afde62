// The benchmark's sheet text: paragraphs of ordinary words, some bold and italic, with a
// heading every so often and short bulleted lists, the same for every editor measured.

const WORDS = ('the of and to in is was that for on with as by at from this be which or an are his it not but '
  + 'had have they were their one all there been has more when who will would some what out about into than '
  + 'them only other time could these two may then first any like now over such our also most after should '
  + 'garden morning letter window station harbour village evening question river summer answer paper market '
  + 'kitchen journey silver pattern record number country history minute moment winter surface measure')
  .split(' ');

/** A small deterministic random source, so every run measures the same text. */
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

/**
 * Blocks of the sheet: { type: 'para'|'heading'|'item', runs: [{ text, b?, i? }] }.
 * @param {number} count how many blocks
 */
export function sheetBlocks(count) {
  const rand = rng(count);
  const words = (n) => Array.from({ length: n }, () => WORDS[Math.floor(rand() * WORDS.length)]).join(' ');
  const blocks = [];
  for (let k = 0; blocks.length < count; k++) {
    if (k % 25 === 0) {
      blocks.push({ type: 'heading', runs: [{ text: words(4) }] });
    } else if (k % 11 === 5) {
      for (let j = 0; j < 3 && blocks.length < count; j++) blocks.push({ type: 'item', runs: [{ text: words(8) }] });
    } else {
      const runs = [];
      for (let j = 0; j < 3; j++) {
        runs.push({ text: words(10 + Math.floor(rand() * 10)) + ' ' });
        const r = rand();
        if (r < 0.3) runs.push({ text: words(2), b: true }, { text: ' ' });
        else if (r < 0.5) runs.push({ text: words(2), i: true }, { text: ' ' });
      }
      runs.push({ text: words(6) + '.' });
      blocks.push({ type: 'para', runs });
    }
  }
  return blocks;
}
