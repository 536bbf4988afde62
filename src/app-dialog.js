// The one modal question dialog through which every question and error is asked, and the caret
// keeper that puts the sheet's caret back when a dialog closes.
import { keyOf } from './keys.js';

/**
 * @typedef {{ label: string, value: string, kind?: 'primary' | 'warn' }} Button
 * @typedef {{ type?: string, value?: string, label?: string, placeholder?: string }} Field
 * @typedef {{ title: string, text?: string | string[], buttons: Button[], input?: Field }} Question
 */

const OK = [{ label: 'OK', value: 'ok', kind: 'primary' }];

/**
 * Remembers the sheet on screen and its selection. The function given back puts the focus and
 * the selection (the one given, else the remembered one) back, but only when that same sheet is
 * still on screen: a sheet brought to the front meanwhile keeps its own caret.
 * @param {{ editor: any }} win
 * @returns {(sel?: { a: any, b?: any }) => void}
 */
export function caretKeeper(win) {
  const { editor } = win;
  const page = editor.page;
  const kept = page ? (editor.selection() ?? editor._last ?? null) : null;
  return (sel) => {
    if (!editor.page) return;
    if (editor.page !== page) {
      // Another sheet came forward meanwhile (a hand-over, a drop): it keeps its own caret,
      // which a pointer press on the dialog's button may have taken out of the sheet.
      if (document.activeElement === editor.root && !editor.selection() && editor._last) editor.select(editor._last);
      return;
    }
    editor.focus();
    const to = sel ?? kept;
    if (to) editor.select(to);
  };
}

/** The body's paragraphs: one per text; a missing or empty single text gives none. */
function paragraphs(text) {
  const texts = Array.isArray(text) ? text : text ? [text] : [];
  return texts.map((t) => {
    const p = document.createElement('p');
    p.textContent = t;
    return p;
  });
}

function buttonOf({ label, value, kind }) {
  const b = document.createElement('button');
  b.type = 'submit';
  b.className = kind === 'primary' || kind === 'warn' ? `btn ${kind}` : 'btn';
  b.value = value;
  b.textContent = label;
  return b;
}

function fieldOf(input, title) {
  const f = document.createElement('input');
  f.type = input.type ?? 'text';
  f.value = input.value ?? '';
  f.setAttribute('aria-label', input.label ?? title);
  if (input.placeholder) f.placeholder = input.placeholder;
  f.autocomplete = 'off';
  return f;
}

/** Shows one question and waits for its answer. */
function showQuestion(win, { title, text, buttons, input }) {
  const dialog = /** @type {HTMLDialogElement} */ (document.getElementById('ask'));
  const form = dialog.querySelector('form');
  document.getElementById('ask-title').textContent = title;
  const body = document.getElementById('ask-body');
  body.replaceChildren(...paragraphs(text));
  const field = input ? fieldOf(input, title) : null;
  if (field && input.label) {
    // Named on screen too: the placeholder goes as soon as typing starts.
    const label = document.createElement('label');
    label.className = 'ask-field';
    const name = document.createElement('span');
    name.textContent = input.label;
    label.append(name, field);
    body.append(label);
  } else if (field) body.append(field);
  const row = document.getElementById('ask-row');
  const btns = buttons.map(buttonOf);
  row.replaceChildren(...btns);
  const primary = btns[buttons.findIndex((b) => b.kind === 'primary')] ?? null;

  const restore = caretKeeper(win);
  return new Promise((done) => {
    let pressed = null;
    const onSubmit = (e) => { pressed = e.submitter ?? null; };
    const onKey = (e) => {
      // Enter in the field presses the default button, not merely the form's first one.
      if (keyOf(e) !== 'Enter' || e.isComposing || e.keyCode === 229 || !primary) return;
      e.preventDefault();
      primary.click();
    };
    const onClose = () => {
      form.removeEventListener('submit', onSubmit);
      field?.removeEventListener('keydown', onKey);
      restore();
      if (!pressed) return done(undefined);
      const value = pressed.value;
      if (field && value !== 'remove' && value !== 'cancel') return done([value, field.value.trim()]);
      done(value);
    };
    form.addEventListener('submit', onSubmit);
    field?.addEventListener('keydown', onKey);
    dialog.addEventListener('close', onClose, { once: true });
    dialog.showModal();
    (field ?? primary ?? btns[0])?.focus();
  });
}

/**
 * Asks a question in the modal dialog and gives the pressed button's value, none after Escape,
 * or with a field [value, the field's trimmed text] (not for "remove" or "cancel").
 * Questions are asked one at a time, in the order they were asked for.
 * @param {{ editor: any, asking?: Promise<any> }} win
 * @param {Question} q
 * @returns {Promise<string | [string, string] | undefined>}
 */
export function ask(win, q) {
  const turn = (win.asking ?? Promise.resolve()).then(() => showQuestion(win, q));
  win.asking = turn.catch(() => {});
  return turn;
}

/**
 * Tells the person something, with the one button "OK".
 * @param {{ editor: any }} win
 * @param {string} title
 * @param {string | string[]} [text]
 */
export function tell(win, title, text) {
  return ask(win, { title, text, buttons: OK });
}
