// The window's keys, on the document after the sheet's own keys: the menu, find and the file keys
// (a browser keeps Ctrl+N and Ctrl+W for itself, so there New and Close file take Alt as well),
// and F6 between the window's parts.
import { keyOf } from './keys.js';

/** Each key, tried in this order (so Alt wins over Shift for Ctrl+S), and the action it runs. */
const KEYS = [
  { key: 'f', plain: true, act: 'find' },
  { key: 'h', plain: true, act: 'replace' },
  { key: 's', alt: true, act: 'saveall' },
  { key: 's', shift: true, act: 'saveas' },
  { key: 's', act: 'save' },
  { key: 'o', act: 'open' },
  { key: 'n', act: 'new', browserAlt: true },
  { key: 'w', act: 'close', browserAlt: true },
];

/**
 * The action a key press asks for, or none.
 * @param {{ key: string, ctrlKey: boolean, metaKey: boolean, altKey: boolean, shiftKey: boolean }} e
 * @param {string} kind the host's kind
 * @returns {string | undefined}
 */
export function actionOfKey(e, kind) {
  const key = keyOf(e).toLowerCase();
  if (!(e.ctrlKey || e.metaKey)) return e.altKey && (key === 'f' || e.code === 'KeyF') ? 'menu' : undefined;
  for (const k of KEYS) {
    if (k.key !== key) continue;
    if (k.plain && (e.altKey || e.shiftKey)) continue;
    if (k.alt && !e.altKey) continue;
    if (k.shift && !e.shiftKey) continue;
    if (k.browserAlt && kind !== 'desktop' && !e.altKey) continue;
    return k.act;
  }
  return undefined;
}

/** The window's parts F6 moves the focus among, in order (Shift+F6 goes back). */
const REGIONS = ['titlebar', 'toolbar', 'tabs', 'sheet'];
const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [tabindex="0"]';

const shown = (el) => el.getClientRects().length > 0;

/**
 * Where the focus lands in a part: the sheet itself when one is open, the tab in front in the
 * tab list, the control holding a part's tab stop, else the part's first control.
 */
function targetIn(region) {
  const page = region.querySelector('#page');
  if (page && !page.hidden) return page;
  const first = (sel) => [...region.querySelectorAll(sel)].find(shown);
  // A toolbar's one stop in the tab order is where the keyboard left it.
  return region.querySelector('[aria-selected="true"]') ?? first('[tabindex="0"]:not([disabled])') ?? first(FOCUSABLE) ?? null;
}

/**
 * Moves the focus to the next part of the window (or the previous one). Tab never leaves the
 * sheet, so this is the keyboard's way from the sheet to the tab list and back.
 * @param {{ editor: any }} win
 * @param {boolean} back
 */
export function focusNextRegion(win, back) {
  const regions = REGIONS.map((id) => document.getElementById(id)).filter(Boolean);
  const here = regions.findIndex((r) => r.contains(document.activeElement));
  const n = regions.length;
  for (let k = 1; k <= n; k++) {
    const i = (((here < 0 && back ? 0 : here) + (back ? -k : k)) % n + n) % n;
    const to = targetIn(regions[i]);
    if (!to) continue;
    if (to === win.editor.root) {
      // Focusing puts the caret at the sheet's start; it goes back where it was.
      win.editor.focus();
      if (win.editor._last) win.editor.select(win.editor._last);
    } else {
      to.focus();
    }
    return;
  }
}

/**
 * Runs the window's actions from the keyboard.
 * @param {{ host: { kind: string }, editor: any }} win
 * @param {Record<string, () => unknown>} acts
 */
export function wireKeys(win, acts) {
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.isComposing) return;
    if (keyOf(e) === 'F6' && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      if (!document.getElementById('ask').open) focusNextRegion(win, e.shiftKey);
      return;
    }
    const act = actionOfKey(e, win.host.kind);
    if (!act) return;
    e.preventDefault();
    // One question at a time: while one is open the keys only keep the browser's own actions away.
    if (document.getElementById('ask').open) return;
    acts[act]();
  });
}
