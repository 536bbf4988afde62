// The tab list: a row for each open sheet, the one in front marked, each with its close button
// and its keys. It is rebuilt whole whenever a change alters what it shows.
import { nameElement, dotOf } from './app-names.js';
import { keyOf } from './keys.js';
import { select } from './app-tabs.js';
import { closeTab } from './app-close.js';
import { frontTab, isDirty, isTabChange, listen } from './app-window.js';

/** @typedef {import('./app-window.js').Win} Win */

const DOC_ICON = '<svg viewBox="0 0 16 16" aria-hidden="true" class="icon"><path d="M4 1.5h5l3.5 3.5v9.5h-8.5z M9 1.5v3.5h3.5" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/></svg>';

/**
 * Keys on a tab: up and down the list (wrapping), its ends, and Delete to close.
 * @param {Win} win
 * @param {KeyboardEvent} e
 * @param {number} i
 */
function tabKeys(win, e, i) {
  const n = win.tabs.length;
  const key = keyOf(e);
  const to = { ArrowDown: (i + 1) % n, ArrowUp: (i - 1 + n) % n, Home: 0, End: n - 1 }[key];
  if (to !== undefined) {
    e.preventDefault();
    select(win, to);
    document.getElementById('tab-' + win.tabs[to].id)?.focus();
  } else if (key === 'Delete') {
    e.preventDefault();
    // The keyboard stays in the list, on the tab that came forward (the sheet keeps Tab).
    closeTab(win, i).then((closed) => {
      const t = closed && frontTab(win);
      if (t) document.getElementById('tab-' + t.id)?.focus();
    });
  }
}

/**
 * Rebuilds the tab list whole.
 * @param {Win} win
 */
export function renderTabs(win) {
  const list = document.getElementById('tabs');
  const rows = win.tabs.map((t, i) => {
    const on = i === win.active;
    const row = document.createElement('div');
    row.className = on ? 'tabrow on' : 'tabrow';
    const tab = document.createElement('div');
    tab.id = 'tab-' + t.id;
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(on));
    // Only the tab in front names the sheet: WebKitGTK reports as selected every tab whose panel
    // holds the focus, whatever its aria-selected says.
    if (on) tab.setAttribute('aria-controls', 'sheet');
    tab.tabIndex = on ? 0 : -1;
    tab.setAttribute('aria-keyshortcuts', 'Delete');
    tab.title = win.host.describe(t.ref, t.name);
    tab.innerHTML = DOC_ICON;
    tab.append(nameElement(t.name));
    if (isDirty(t)) {
      // The dot is for the eye; a hidden note gives the same after where the file is, which a
      // description of its own would otherwise replace.
      const dot = dotOf();
      dot.setAttribute('aria-hidden', 'true');
      const note = document.createElement('span');
      note.id = 'note-' + t.id;
      note.hidden = true;
      note.textContent = tab.title + ', unsaved changes';
      tab.append(dot, note);
      tab.setAttribute('aria-describedby', note.id);
    }
    tab.addEventListener('click', () => select(win, win.tabs.indexOf(t)));
    tab.addEventListener('keydown', (e) => tabKeys(win, e, win.tabs.indexOf(t)));
    const x = document.createElement('button');
    x.type = 'button';
    x.className = 'x';
    x.setAttribute('aria-label', 'Close ' + t.name);
    x.title = 'Close (Ctrl+W)';
    // A tab list holds only tabs: the button is for the pointer, and the keyboard and screen
    // readers close a tab with Delete on it (or Ctrl+W).
    x.tabIndex = -1;
    x.setAttribute('aria-hidden', 'true');
    x.innerHTML = '<svg viewBox="0 0 16 16" aria-hidden="true" class="icon"><path d="M4.5 4.5l7 7M11.5 4.5l-7 7" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>';
    x.addEventListener('click', (e) => {
      e.stopPropagation();
      closeTab(win, win.tabs.indexOf(t));
    });
    row.append(tab, x);
    return row;
  });
  // Keep the keyboard focus on the tab list when it was there before the rebuild.
  const focused = list.contains(document.activeElement) ? /** @type {HTMLElement | undefined} */ (document.activeElement.closest('.tabrow')?.firstChild)?.id : null;
  list.replaceChildren(...rows);
  // An empty tab list is no list at all to a screen reader: it stands aside while no sheet is
  // open, and comes back with the rows, so a tab can take the focus the moment it exists.
  list.hidden = rows.length === 0;
  if (focused) document.getElementById(focused)?.focus();
}

/**
 * What the tab list shows, as text: the tab in front and each tab's id, name, dot and place.
 * @param {Win} win
 */
const shownTabs = (win) => JSON.stringify([win.active, win.tabs.map((x) => [x.id, x.name, isDirty(x), win.host.describe(x.ref, x.name)])]);

/**
 * Draws the tab list now and after every change that alters what it shows; a key that changes
 * nothing of it leaves it alone.
 * @param {Win} win
 */
export function wireTabList(win) {
  const redraw = () => {
    const tabs = shownTabs(win);
    if (win.drawn.tabs === tabs) return;
    win.drawn.tabs = tabs;
    renderTabs(win);
  };
  listen(win, (c) => {
    if (isTabChange(c)) redraw();
  });
  redraw();
}
