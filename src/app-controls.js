// The controls around the sheet, wired together: the menu, the toolbar, the find bar, the tab
// list, the title and status bars, and the preferences. Each listens for the window's changes
// and redraws itself; the window's own code never calls a control's redraw.
import { wireMenu } from './app-menu.js';
import { wireToolbar } from './app-toolbar.js';
import { wireFind } from './app-find.js';
import { wirePrefs } from './app-prefs.js';
import { wireTabStrip } from './app-tabstrip.js';
import { wireTabList } from './app-tablist.js';
import { wireStatus } from './app-status.js';

/** @typedef {import('./app-window.js').Win} Win */

/**
 * Wires every control and draws them for the window as it stands.
 * @param {Win} win
 */
export function wireControls(win) {
  wirePrefs();
  wireMenu(win);
  // The bars are told of an edit before the find bar, which measures the lines on screen: their
  // words are written first, and laid out with the sheet in the one layout that measuring needs.
  wireTabList(win);
  wireStatus(win);
  wireToolbar(win);
  wireFind(win);
  wireTabStrip();
}
