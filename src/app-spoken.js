// What a screen reader is told as it happens: the words of the page's live regions (the save,
// the find count, what a key did) and the sheet's new name while it has the focus (its tab
// closed or another put in front). Where the web view hands neither to a reader (quirks.js),
// the window's own notice says them.
import { LIVE_REGIONS_UNHEARD } from './quirks.js';

/** @typedef {import('./app-window.js').Win} Win */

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

/**
 * Has the window's notice say each live region's new words, and the sheet's new name while it
 * has the focus, where the web view does not. Words are read once the task that changed them is
 * over, so words and visibility set one after the other are said once.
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
  const sheet = document.getElementById('page');
  if (!sheet) return;
  // Its label alone: the sheet's own words are no part of its name.
  new MutationObserver(() => {
    if (document.activeElement === sheet) tell(sheet.getAttribute('aria-label') ?? '');
  }).observe(sheet, { attributes: true, attributeFilter: ['aria-label'] });
}
