// The formatting toolbar: its buttons give the Editor its commands, it shows the Editor's state,
// it is one stop in the keyboard's tab order, and it holds the style pop-up.
import { keyOf } from './keys.js';
import { linkDialog } from './app-link.js';
import { findOpen, openFind, closeFind } from './app-find.js';
import { frontTab, isTabChange, listen } from './app-window.js';
import { say } from './app-spoken.js';

/** @typedef {import('./app-window.js').Win} Win */
/** @typedef {import('./app-window.js').EditorState} EditorState */

const $ = (id) => document.getElementById(id);

/** The style names shown, by the state's style. */
export const STYLE_NAMES = {
  para: 'Body', h1: 'Heading 1', h2: 'Heading 2', h3: 'Heading 3', h5: 'Label', quote: 'Quote', todo: 'To-do', item: 'List',
};

/**
 * The name shown for a state: "Kept as it is" on a locked line; else the style's name, any
 * other heading as "Heading" and its level, anything else as Body.
 * @param {{ style: string | null, locked: boolean }} state
 */
export function styleName(state) {
  if (state.locked) return 'Kept as it is';
  const s = state.style ?? '';
  if (Object.hasOwn(STYLE_NAMES, s)) return STYLE_NAMES[s];
  if (s.startsWith('h')) return 'Heading ' + s.slice(1);
  return 'Body';
}

/** The toolbar's own buttons, in order (not those of the pop-up or the find bar). */
const buttons = () => [...$('toolbar').querySelectorAll(':scope > button')];
const popItems = () => [...$('style-pop').querySelectorAll('[role="menuitemradio"]')];

const press = (el, on) => el.setAttribute('aria-pressed', String(!!on));

/**
 * Shows the Editor's state on the toolbar; a report of none changes nothing.
 * @param {Win} win
 * @param {EditorState | null} state
 */
export function toolbarState(win, state) {
  if (!state) return;
  win.toolbar = state;
  const bar = $('toolbar');
  const by = (cmd, arg) => bar.querySelector(`:scope > [data-cmd="${cmd}"]${arg ? `[data-arg="${arg}"]` : ''}`);
  press(by('b'), state.b);
  press(by('i'), state.i);
  // A to-do list has a button of its own; any other kind of list the file holds shows as bulleted.
  press(by('list', 'bullet'), state.list && state.list !== 'number' && state.list !== 'todo');
  press(by('list', 'number'), state.list === 'number');
  press(by('list', 'todo'), state.list === 'todo');
  press(by('link'), state.link);
  const label = styleName(state);
  if ($('t-style-lbl').textContent !== label) $('t-style-lbl').textContent = label;
  for (const item of popItems()) item.setAttribute('aria-checked', String(item.dataset.style === state.style));
  enableToolbar(win, !!win.editor.page);
}

/**
 * Every button enabled while a sheet is in front and disabled while none is; undo and redo
 * follow the last state.
 * @param {Win} win
 * @param {boolean} on
 */
export function enableToolbar(win, on) {
  const s = win.toolbar;
  for (const b of $('toolbar').querySelectorAll('button')) {
    const cmd = b.dataset.cmd;
    // Written only when it changes: this runs after every key.
    const off = !on || (cmd === 'undo' && !s?.canUndo) || (cmd === 'redo' && !s?.canRedo);
    if (b.disabled !== off) b.disabled = off;
  }
  // The stop in the tab order never rests on a disabled button while another could take it.
  const list = buttons();
  const stop = list.find((b) => b.tabIndex === 0);
  if (stop?.disabled) moveStop(list.find((b) => !b.disabled) ?? list[0]);
}

function moveStop(to) {
  for (const b of buttons()) b.tabIndex = b === to ? 0 : -1;
}

/** The style button's title, taken away while its pop-up is open. */
const STYLE_TITLE = 'Paragraph style';

/** Whether the style pop-up is open. */
const popOpen = () => !$('style-pop').hidden;

/**
 * Opens or closes the style pop-up.
 * @param {Win} win
 * @param {boolean} open
 */
export function stylePop(win, open) {
  const pop = $('style-pop');
  const btn = $('t-style');
  pop.hidden = !open;
  btn.setAttribute('aria-expanded', String(open));
  // The button's tooltip would come up under the pointer, over the pop-up's first item.
  if (open) btn.removeAttribute('title');
  else btn.title = STYLE_TITLE;
  if (!open) return;
  const items = popItems();
  (items.find((i) => i.getAttribute('aria-checked') === 'true') ?? items[0]).focus();
}

/** @param {Win} win */
function chooseStyle(win, style) {
  stylePop(win, false);
  const { editor } = win;
  editor.focus();
  if (editor._last) editor.select(editor._last);
  editor.command('style', style);
  // The focus is back in the sheet, away from the button whose words have just changed.
  say($('t-style-lbl').textContent);
}

/** @param {Win} win */
function popKeys(win, e) {
  const items = popItems();
  const at = items.indexOf(document.activeElement);
  const n = items.length;
  const key = keyOf(e);
  if (key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    stylePop(win, false);
    $('t-style').focus();
  } else if (key === 'ArrowDown' || key === 'ArrowUp') {
    e.preventDefault();
    items[(at + (key === 'ArrowDown' ? 1 : -1) + n) % n].focus();
  }
}

function rovingKeys(e) {
  if (!(e.target instanceof Element) || e.target.closest('#style-pop, #find')) return;
  const list = buttons();
  const at = list.indexOf(/** @type {any} */ (e.target));
  if (at < 0) return;
  const on = list.filter((b) => !b.disabled);
  if (!on.length) return;
  const k = on.indexOf(list[at]);
  const to = {
    ArrowRight: on[(k + 1) % on.length], ArrowLeft: on[(k - 1 + on.length) % on.length], Home: on[0], End: on.at(-1),
  }[keyOf(e)];
  if (!to) return;
  e.preventDefault();
  // Focused first: WebKitGTK tells a screen reader of a focus that lands on a button already
  // out of the tab order late or not at all (2 presses in 8, seconds late).
  to.focus();
  moveStop(to);
}

/**
 * Wires the toolbar: the caret stays in the sheet on a press, commands go to the Editor, the
 * roving tab stop and the style pop-up; it shows each state the Editor reports, and its buttons
 * are enabled only while a sheet is in front.
 * @param {Win} win
 */
export function wireToolbar(win) {
  const bar = $('toolbar');
  const pop = $('style-pop');
  const btn = $('t-style');
  bar.addEventListener('mousedown', (e) => {
    if (e.target instanceof Element && e.target.closest('button') && !e.target.closest('#find')) e.preventDefault();
  });
  bar.addEventListener('click', (e) => {
    const el = e.target instanceof Element ? e.target.closest('button') : null;
    if (!el || el.disabled || el.closest('#find')) return;
    if (el.closest('#style-pop')) {
      if (el.dataset.style) chooseStyle(win, el.dataset.style);
      return;
    }
    if (buttons().includes(el)) moveStop(el);
    if (el === btn) return stylePop(win, !popOpen());
    if (el.id === 't-find') return findOpen() ? closeFind(win) : openFind(win, false);
    const cmd = el.dataset.cmd;
    if (!cmd) return;
    if (cmd === 'link') return void linkDialog(win);
    win.editor.command(cmd, el.dataset.arg);
    win.editor.focus();
    if (win.editor._last) win.editor.select(win.editor._last);
  });
  bar.addEventListener('keydown', rovingKeys);
  pop.addEventListener('keydown', (e) => popKeys(win, e));
  document.addEventListener('pointerdown', (e) => {
    if (!popOpen() || !(e.target instanceof Node)) return;
    if (!pop.contains(e.target) && !btn.contains(e.target)) stylePop(win, false);
  }, true);
  listen(win, (c) => {
    if (c.kind === 'state') toolbarState(win, c.state);
    else if (isTabChange(c)) enableToolbar(win, !!frontTab(win));
  });
  enableToolbar(win, !!frontTab(win));
}
