// The two preferences, light or dark and the text size, kept in the page's local storage. A
// storage that cannot be read counts as nothing stored; one that cannot be written is ignored, so
// in a private window a choice lasts while the page is open.

/** The text sizes in order, each with the sheet's font size. */
export const SIZES = [
  { name: 'small', px: '14px' },
  { name: 'medium', px: '15px' },
  { name: 'large', px: '17px' },
  { name: 'largest', px: '19.5px' },
];

const KEY = { theme: 'ruvo.theme', size: 'ruvo.size' };

function stored(name) {
  try {
    return localStorage.getItem(KEY[name]);
  } catch {
    return null;
  }
}

function store(name, value) {
  try {
    localStorage.setItem(KEY[name], value);
  } catch {
    // A private window or a full storage: the choice lasts while the page is open.
  }
}

const SUN = '<svg viewBox="0 0 16 16" aria-hidden="true" class="icon"><circle cx="8" cy="8" r="3" fill="none" stroke="currentColor" stroke-width="1.3"/><path d="M8 1.2v1.6M8 13.2v1.6M1.2 8h1.6M13.2 8h1.6M3.2 3.2l1.1 1.1M11.7 11.7l1.1 1.1M3.2 12.8l1.1-1.1M11.7 4.3l1.1-1.1" stroke="currentColor" stroke-width="1.3" stroke-linecap="round"/></svg>';
const MOON = '<svg viewBox="0 0 16 16" aria-hidden="true" class="icon"><path d="M13.2 10.2A5.6 5.6 0 0 1 5.8 2.8a5.6 5.6 0 1 0 7.4 7.4z" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"/></svg>';

/**
 * Shows a theme: the root's `data-theme`, and the button drawn and labelled for the other one.
 * @param {'light' | 'dark'} mode
 */
export function theme(mode) {
  document.documentElement.dataset.theme = mode;
  const btn = document.getElementById('theme-btn');
  btn.innerHTML = mode === 'dark' ? SUN : MOON;
  btn.setAttribute('aria-label', mode === 'dark' ? 'Switch to light' : 'Switch to dark');
}

/**
 * Shows text size `i` (an index into `SIZES`).
 * @param {number} i
 */
export function size(i) {
  const s = SIZES[i] ?? SIZES[0];
  document.documentElement.style.setProperty('--sheet-size', s.px);
  const btn = document.getElementById('size-btn');
  btn.title = 'Text size: ' + s.name;
  btn.setAttribute('aria-label', btn.title);
  btn.dataset.size = s.name;
}

/** The theme at start: the stored one, else the system's preference. */
export function startTheme() {
  const kept = stored('theme');
  if (kept === 'light' || kept === 'dark') return kept;
  return matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

/** The size at start: the stored name's; medium when none is stored; small for a name not known. */
export function startSize() {
  const kept = stored('size');
  if (kept == null) return 1;
  return Math.max(0, SIZES.findIndex((s) => s.name === kept));
}

/** Shows the stored preferences and wires their two buttons. */
export function wirePrefs() {
  theme(startTheme());
  let at = startSize();
  size(at);
  document.getElementById('theme-btn').addEventListener('click', () => {
    const next = document.documentElement.dataset.theme === 'dark' ? 'light' : 'dark';
    theme(next);
    store('theme', next);
  });
  document.getElementById('size-btn').addEventListener('click', () => {
    at = (at + 1) % SIZES.length;
    size(at);
    store('size', SIZES[at].name);
  });
}
