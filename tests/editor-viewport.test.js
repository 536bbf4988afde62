// Which lines of a long sheet are laid out, worked out from the height index alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newIndex } from '../src/editor-heights.js';
import { wantedRuns } from '../src/editor-viewport.js';

test('the lines wanted round the screen, the selection and the ends; the first paint with the screen\'s margin everywhere', () => {
  // 1,000 lines of 30 px: line k stands from 30k to 30k + 30.
  const ix = newIndex(1000, () => 30);
  const screen = { top: 0, bottom: 600 };
  const cases = [
    ['measured', false, [500], [[0, 66], [420, 581], [933, 999]]],
    ['the first paint', true, [500], [[0, 53], [466, 534], [966, 999]]],
    ['the first paint, the caret at the start', true, [0, 0], [[0, 53], [966, 999]]],
    ['measured, the caret near the end', false, [990], [[0, 66], [910, 999]]],
  ];
  for (const [what, first, ends, want] of cases) assert.deepEqual(wantedRuns(ix, screen, ends, [], first), want, what);
});
