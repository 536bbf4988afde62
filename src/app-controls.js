// The controls around the sheet, wired together: the menu, the toolbar, the find bar, the link
// dialog and the preferences. What the window's own code calls on them comes back as its hooks.
import { wireMenu, toggleMenu, renderRecent } from './app-menu.js';
import { wireToolbar, toolbarState, enableToolbar } from './app-toolbar.js';
import { wireFind, openFind, closeFind, findRecount, findOpen, findViewport } from './app-find.js';
import { linkDialog } from './app-link.js';
import { wirePrefs } from './app-prefs.js';
import { wireTabStrip } from './app-tabstrip.js';

/**
 * Wires every control and gives the hooks the window calls.
 * @param {any} win
 */
export function wireControls(win) {
  const hooks = {
    closeFind: () => closeFind(win),
    findRecount: () => findRecount(win),
    findViewport: (view) => findViewport(win, view),
    toolbarState: (state) => toolbarState(win, state),
    toolbarEnabled: (on) => enableToolbar(win, on),
    linkDialog: () => { linkDialog(win); },
    renderRecent: () => { renderRecent(win); },
    toggleMenu: (open) => toggleMenu(win, open),
    openFind: (replace) => openFind(win, replace),
  };
  wirePrefs();
  wireMenu(win);
  wireFind(win);
  wireToolbar(win, {
    linkDialog: hooks.linkDialog,
    toggleFind: () => (findOpen() ? closeFind(win) : openFind(win, false)),
  });
  wireTabStrip();
  return hooks;
}
