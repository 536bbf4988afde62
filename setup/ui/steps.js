// The step list's pure parts: the rows' markup, their marks, how far a run has got, and the
// clock shown beside each step. No DOM here, so node tests it directly.

/** Bytes in a megabyte as the installer counts them. */
export const MB = 1048576;

const glyph = (inner) =>
  '<svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.5"'
  + ` stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${inner}</svg>`;

const RING = '<circle cx="8" cy="8" r="5.5"/>';

/** The mark of a step in each state, a 16 by 16 outline drawn in the current colour. */
export const STEP_MARK = {
  waiting: glyph(RING),
  running: glyph('<path d="M8 2.5a5.5 5.5 0 1 1-5.5 5.5"/>'),
  done: glyph('<path d="M3.5 8.5l3 3 6-7"/>'),
  skipped: glyph('<path d="M4 8h8"/>'),
  failed: glyph(RING + '<path d="M8 5v3.5M8 11h.01"/>'),
};

/** What a screen reader hears for each mark, since the glyph itself is hidden from it. */
export const STEP_STATE_WORDS = {
  waiting: 'Waiting', running: 'Running', done: 'Done', skipped: 'Skipped', failed: 'Failed',
};

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Text made safe to stand in markup, inside elements and quoted attributes alike. */
export const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => ENTITIES[c]);

/**
 * One row of the step list, waiting, with an empty mark, words and time.
 * @param {{ id: string, title: string }} step
 */
export function stepRowHtml({ id, title }) {
  return `<li class="setup-step" data-step="${escapeHtml(id)}" data-state="waiting">`
    + '<span class="setup-step__mark" role="img"></span>'
    + `<span class="setup-step__text"><span class="setup-step__title">${escapeHtml(title)}</span>`
    + '<span class="setup-step__say"></span></span>'
    + '<span class="setup-step__time"></span></li>';
}

const settled = (s) => s?.state === 'done' || s?.state === 'skipped';

/**
 * How far a run has got: the first step not yet done or skipped, its place counted from 1
 * (the number of steps once all are settled), and whether all are.
 * @param {{ id: string }[]} steps
 * @param {Record<string, { state: string }>} states
 * @returns {{ current: string | null, at: number, of: number, ready: boolean }}
 */
export function setupProgress(steps, states) {
  const i = steps.findIndex((s) => !settled(states[s.id]));
  if (i < 0) return { current: null, at: steps.length, of: steps.length, ready: true };
  return { current: steps[i].id, at: i + 1, of: steps.length, ready: false };
}

/**
 * A duration as minutes and two-digit seconds: 75,000 ms gives "1:15".
 * @param {number} ms
 */
export function stepClock(ms) {
  const s = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
