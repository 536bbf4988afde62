// The title bar's name, the window's title, the sheet's labels and the status bar (the file's
// place, the word count, whether it is saved, how far a long open has got), redrawn after every
// change to the tabs and every step of an open.
import { wordCount } from './page.js';
import { nameElement, shownName, dotOf } from './app-names.js';
import { frontTab, isDirty, isTabChange, listen } from './app-window.js';

/** @typedef {import('./app-window.js').Win} Win */

/**
 * @param {HTMLElement} el
 * @param {string} text
 * @param {boolean} dirty
 */
function setSaved(el, text, dirty) {
  put(el, 'textContent', text);
  if (el.classList.contains('no') !== dirty) el.classList.toggle('no', dirty);
  put(el, 'hidden', text === '');
}

/**
 * Sets an element's property only when it differs, so a redraw after a key changes nothing it need not.
 * @param {object} el
 * @param {string} key
 * @param {unknown} value
 */
function put(el, key, value) {
  if (el[key] !== value) el[key] = value;
}

/**
 * Redraws the title bar's name, the window's title, the sheet's labels and the status bar: only
 * the parts whose words changed, since it runs after every key and rebuilding them all took
 * longer than the edit itself on a long sheet.
 * @param {Win} win
 */
export function drawStatus(win) {
  const t = frontTab(win);
  const { drawn } = win;
  const filename = document.getElementById('filename');
  const sheet = document.getElementById('sheet');
  const path = document.getElementById('path');
  const words = document.getElementById('words');
  const saved = document.getElementById('saved');
  const dirty = !!t && isDirty(t);
  const head = t ? JSON.stringify([dirty, t.name]) : '';
  if (drawn.head !== head) {
    drawn.head = head;
    filename.replaceChildren(...(t ? [...(dirty ? [dotOf()] : []), nameElement(t.name)] : []));
  }
  if (t) {
    put(filename, 'title', t.name);
    put(document, 'title', (dirty ? '• ' : '') + shownName(t.name) + ' — Quib Ruvo');
    if (sheet.getAttribute('aria-labelledby') !== 'tab-' + t.id) sheet.setAttribute('aria-labelledby', 'tab-' + t.id);
    const page = document.getElementById('page');
    if (page.getAttribute('aria-label') !== 'Sheet: ' + t.name) page.setAttribute('aria-label', 'Sheet: ' + t.name);
    put(path, 'textContent', t.ref ? win.host.describe(t.ref, t.name) : t.isNew ? 'Not saved yet' : win.host.describe(null, t.name));
    put(path, 'title', path.textContent);
    const n = wordCount(t.page);
    put(words, 'textContent', n + (n === 1 ? ' word' : ' words'));
    // A download comes before the new sheet's silence: a new sheet stays new after a download,
    // and the person is told where their words went all the same.
    setSaved(saved, dirty ? 'Unsaved changes' : t.downloaded ? 'Downloaded' : t.isNew ? '' : 'Saved', dirty);
  } else {
    put(filename, 'title', '');
    put(document, 'title', 'Quib Ruvo');
    sheet.removeAttribute('aria-labelledby');
    put(path, 'textContent', '');
    put(path, 'title', '');
    put(words, 'textContent', '');
    setSaved(saved, '', false);
  }
}

/**
 * The status bar's line for the opens under way: the last to report, once it has been slow
 * enough to show, with how far it has got.
 * @param {Win} win
 */
function drawOpening(win) {
  const el = document.getElementById('opening');
  if (!el) return;
  const last = [...win.openingNow].at(-1);
  el.hidden = !last?.shownSince;
  if (last?.shownSince) {
    el.textContent = 'Opening ' + last.name + '…' + (last.share == null ? '' : ' ' + Math.floor(last.share * 100) + '%');
  }
}

/**
 * Draws the title and status bars now and after every change to the tabs; the line of opens
 * under way as they get further.
 * @param {Win} win
 */
export function wireStatus(win) {
  listen(win, (c) => {
    if (isTabChange(c)) drawStatus(win);
    else if (c.kind === 'opening') drawOpening(win);
  });
  drawStatus(win);
}
