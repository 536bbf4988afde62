// The menu under the title bar's menu button, with its recent list, and the window's own buttons
// when the host draws none (the desktop program's frameless window).
import { openFiles } from './app-tabs.js';
import { tell } from './app-dialog.js';
import { keyOf } from './keys.js';
import { POPUP_BUTTON_AS_COMBO } from './quirks.js';

const $ = (id) => document.getElementById(id);

/** The menu's items a key can move to: those shown. */
const items = () => [...$('menu').querySelectorAll('[role="menuitem"]')].filter((el) => !el.hidden && !el.closest('[hidden]'));

/** Whether the menu is open. */
export const menuOpen = () => !$('menu').hidden;

/**
 * Opens (true) or closes (false) the menu; given nothing, the opposite of now.
 * @param {any} win
 * @param {boolean} [open]
 */
export function toggleMenu(win, open = !menuOpen()) {
  const menu = $('menu');
  const btn = $('menu-btn');
  if (open === menuOpen()) return;
  menu.hidden = !open;
  btn.setAttribute('aria-expanded', String(open));
  if (!open) return;
  renderRecent(win);
  items()[0]?.focus();
}

const BLANK = () => {
  const s = document.createElement('span');
  s.className = 'icon';
  s.setAttribute('aria-hidden', 'true');
  return s;
};

/**
 * Rebuilds the menu's recent list from the host. An older rebuild finishing late simply draws
 * the list again.
 * @param {any} win
 */
export async function renderRecent(win) {
  const { host } = win;
  let list = [];
  try {
    list = (await host.recentList?.()) ?? [];
  } catch (e) {
    console.warn('[ruvo] the recent list could not be read:', e);
  }
  const group = $('recent');
  const head = $('recent-head');
  const none = !host.recentList || host.kind === 'basic';
  head.hidden = none;
  group.hidden = none;
  if (!list.length) {
    const line = document.createElement('div');
    line.className = 'menu-none';
    line.textContent = 'Nothing yet';
    group.replaceChildren(line);
    return;
  }
  group.replaceChildren(...list.map((entry) => {
    const el = document.createElement('button');
    el.type = 'button';
    el.setAttribute('role', 'menuitem');
    el.tabIndex = -1;
    // A desktop path whose name is not UTF-8 carries its bytes after a NUL: shown without them.
    el.title = entry.path ? entry.path.split('\0')[0] : entry.name;
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = entry.name;
    el.append(BLANK(), label);
    el.addEventListener('click', () => openRecent(win, entry));
    return el;
  }));
}

async function openRecent(win, entry) {
  toggleMenu(win, false);
  let opened = null;
  try {
    opened = await win.host.recentOpen(entry);
  } catch {
    opened = null;
  }
  if (opened && opened.error == null) {
    await openFiles(win, [opened]);
    return;
  }
  renderRecent(win);
  await tell(win, entry.name + ' could not be opened', 'It may have been moved or deleted.');
}

function menuKeys(win, e) {
  const list = items();
  const at = list.indexOf(document.activeElement);
  const n = list.length;
  const key = keyOf(e);
  const to = { ArrowDown: (at + 1) % n, ArrowUp: (at - 1 + n) % n, Home: 0, End: n - 1 }[key];
  if (key === 'Escape') {
    e.preventDefault();
    toggleMenu(win, false);
    $('menu-btn').focus();
  } else if (to !== undefined && n) {
    e.preventDefault();
    list[to].focus();
  } else if (key === 'Tab') {
    // The focus moves on as Tab would take it; the menu simply closes behind it.
    toggleMenu(win, false);
  }
}

/** The window's own buttons, drawn only when the host has them, with the menu's Exit. */
function wireWindowButtons(win) {
  const { host } = win;
  const has = !!host.windowButtons;
  $('winbtns').hidden = !has;
  $('menu').querySelector('[data-act="exit"]').hidden = !has;
  if (!has) return;
  $('win-min').addEventListener('click', () => host.minimise());
  $('win-max').addEventListener('click', () => host.toggleMaximise());
  $('win-close').addEventListener('click', () => host.close());
  host.onMaximised?.((max) => {
    const b = $('win-max');
    const label = max ? 'Restore' : 'Maximise';
    b.setAttribute('aria-label', label);
    b.title = label;
    b.classList.toggle('restore', !!max);
  });
}

/**
 * Wires the menu button, the menu's keys and the window buttons, and shows the shortcuts the
 * host leaves to the window.
 * @param {any} win
 */
export function wireMenu(win) {
  const menu = $('menu');
  const btn = $('menu-btn');
  if (POPUP_BUTTON_AS_COMBO) btn.removeAttribute('aria-haspopup');
  // A browser keeps Ctrl+N and Ctrl+W for itself.
  const browser = win.host.kind !== 'desktop';
  menu.querySelector('[data-act="new"] .keys').textContent = browser ? 'Ctrl+Alt+N' : 'Ctrl+N';
  menu.querySelector('[data-act="close"] .keys').textContent = browser ? 'Ctrl+Alt+W' : 'Ctrl+W';
  btn.addEventListener('click', () => toggleMenu(win));
  menu.addEventListener('keydown', (e) => menuKeys(win, e));
  document.addEventListener('pointerdown', (e) => {
    if (!menuOpen() || !(e.target instanceof Node)) return;
    if (!menu.contains(e.target) && !btn.contains(e.target)) toggleMenu(win, false);
  }, true);
  wireWindowButtons(win);
  renderRecent(win);
}
