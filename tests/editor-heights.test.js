// The height index of long sheets against plain sums of the same heights.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lineAtHeight, newIndex, reguess, setHeight, spliceHeights, topOfLine } from '../src/editor-heights.js';

/** A small generator of the same numbers every run. */
function numbers(seed) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
}

/** Checks every top, and the line found at each line's top, its middle and just above its end. */
function checkAgainst(ix, hs, why) {
  assert.equal(ix.n, hs.length, why);
  let y = 0;
  for (let k = 0; k < hs.length; k++) {
    assert.ok(Math.abs(topOfLine(ix, k) - y) < 1e-6, `${why}: top of ${k}`);
    if (hs[k] > 0) {
      for (const at of [y, y + hs[k] / 2, y + hs[k] - 0.01]) assert.equal(lineAtHeight(ix, at), k, `${why}: line at ${at}`);
    }
    y += hs[k];
  }
  assert.ok(Math.abs(topOfLine(ix, hs.length) - y) < 1e-6, `${why}: the whole height`);
  assert.equal(lineAtHeight(ix, y + 50), Math.max(0, hs.length - 1), `${why}: below every line`);
  assert.equal(lineAtHeight(ix, -5), 0, `${why}: above the first`);
}

test('tops and the line at a height hold through heights set and lines added and taken out', () => {
  const rnd = numbers(7);
  const hs = Array.from({ length: 1000 }, () => Math.round(20 + rnd() * 60));
  const ix = newIndex(hs.length, (k) => hs[k]);
  checkAgainst(ix, hs, 'new');
  // Edits as a sheet sees them: in the first chunk, across chunk ends, at the very end, growing
  // past what was allocated, and lines that stand no height (hidden comments).
  const edits = [
    ['a height set', () => { setHeight(ix, 3, 99); hs[3] = 99; }],
    ['Enter near the top', () => { spliceHeights(ix, 2, 1, [30, 31]); hs.splice(2, 1, 30, 31); }],
    ['a join across a chunk end', () => { spliceHeights(ix, 255, 2, [44]); hs.splice(255, 2, 44); }],
    ['hidden lines', () => { spliceHeights(ix, 600, 0, [0, 0]); hs.splice(600, 0, 0, 0); }],
    ['lines pasted past the allocation', () => {
      const more = Array.from({ length: 700 }, (_, k) => 10 + (k % 7));
      spliceHeights(ix, 500, 3, more);
      hs.splice(500, 3, ...more);
    }],
    ['lines added at the end', () => { spliceHeights(ix, hs.length, 0, [12, 13]); hs.push(12, 13); }],
    ['most lines deleted', () => { spliceHeights(ix, 1, hs.length - 2, []); hs.splice(1, hs.length - 2); }],
    ['every line deleted', () => { spliceHeights(ix, 0, hs.length, [25]); hs.splice(0, hs.length, 25); }],
  ];
  for (const [why, edit] of edits) {
    edit();
    checkAgainst(ix, hs, why);
  }
});

test('heights set in many places between reads sum as set', () => {
  const rnd = numbers(11);
  const hs = Array.from({ length: 3000 }, () => 28);
  const ix = newIndex(hs.length, () => 28);
  for (let round = 0; round < 20; round++) {
    for (let j = 0; j < 40; j++) {
      const k = Math.floor(rnd() * hs.length);
      hs[k] = Math.round(rnd() * 90);
      setHeight(ix, k, hs[k]);
    }
    // Reads in between settle only part of the index.
    topOfLine(ix, Math.floor(rnd() * hs.length));
  }
  checkAgainst(ix, hs, 'after twenty rounds');
});

test('new guesses replace only the heights not measured, through splices and growth', () => {
  // The measured heights as the index should keep them; null for a guessed line.
  const want = Array(1000).fill(null);
  want.splice(0, 3, 40, 41, 42);
  const ix = newIndex(1000, (k) => want[k] ?? undefined, () => 28);
  setHeight(ix, 700, 55);
  want[700] = 55;
  spliceHeights(ix, 10, 4, [61, 30, 62], [1, 0, 1]);
  want.splice(10, 4, 61, null, 62);
  spliceHeights(ix, 500, 0, Array(600).fill(28));
  want.splice(500, 0, ...Array(600).fill(null));
  reguess(ix, () => 20);
  checkAgainst(ix, want.map((px) => px ?? 20), 'after new guesses');
});
