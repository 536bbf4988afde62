// What a screen reader is told as it happens: the words of the page's live regions (the save,
// the find count, what a key did) and the new name of the control with the focus. Where the
// web view hands neither to a reader (quirks.js), the window's own notice says them.
import { LIVE_REGIONS_UNHEARD } from './quirks.js';

/** @typedef {import('./app-window.js').Win} Win */

/** The controls whose name changes while they keep the focus: the style button, the sheet. */
const NAMED = ['t-style', 'page'];

/**
 * Tells a screen reader what a key just did, through the page's live region kept for it.
 * @param {string} words
 */
export function say(words) {
  const el = document.getElementById('spoken');
  if (el) el.textContent = words;
}

/** The words a live region holds, or none while it is hidden. @param {HTMLElement} el */
const regionWords = (el) => (el.hidden ? '' : el.textContent.trim());

/** A control's name as a reader gets it. @param {HTMLElement} el */
const nameOf = (el) => el.getAttribute('aria-label') ?? el.textContent.trim();

/**
 * Has the window's notice say each live region's new words, and the new name of a control that
 * has the focus, where the web view does not. A region's words are read once the task that
 * changed them is over, so words and visibility set one after the other are said once.
 * @param {Win} win
 */
export function wireSpoken(win) {
  if (!LIVE_REGIONS_UNHEARD || !win.host.announce) return;
  const tell = (/** @type {string} */ words) => { if (words) win.host.announce?.(words); };
  const regions = [...document.querySelectorAll('[aria-live]')].map((el) => /** @type {HTMLElement} */ (el));
  const live = new MutationObserver((records) => {
    const changed = new Set(records.map((r) => regions.find((el) => el.contains(r.target))));
    for (const el of changed) if (el) tell(regionWords(el));
  });
  for (const el of regions) {
    live.observe(el, { childList: true, characterData: true, subtree: true, attributes: true, attributeFilter: ['hidden'] });
  }
  const named = NAMED.map((id) => document.getElementById(id)).filter((el) => el != null);
  const renamed = new MutationObserver((records) => {
    const changed = new Set(records.map((r) => named.find((el) => el.contains(r.target))));
    for (const el of changed) if (el && el === document.activeElement) tell(nameOf(el));
  });
  for (const el of named) {
    // The sheet's own words are no part of its name: only its label is watched.
    if (el.isContentEditable) renamed.observe(el, { attributes: true, attributeFilter: ['aria-label'] });
    else renamed.observe(el, { childList: true, characterData: true, subtree: true, attributes: true, attributeFilter: ['aria-label'] });
  }
}
