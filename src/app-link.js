// The link dialog: asks for an address and links the selection (or the link at the caret) to it.
// An address without a scheme is taken as a mail address or a web address; one that would run
// code is refused.
import { isDangerousHref } from './page.js';
import { ask, tell } from './app-dialog.js';

/** @typedef {import('./app-window.js').Win} Win */

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const MAIL = /^[^\s@]+@[^\s@]+$/;

/**
 * The address as a link takes it: one without a scheme gets "mailto:" when it is a mail
 * address, else "https://".
 * @param {string} address
 */
export function withScheme(address) {
  if (SCHEME.test(address)) return address;
  return (MAIL.test(address) ? 'mailto:' : 'https://') + address;
}

/**
 * Asks for the link's address and sets it; nothing on a locked line, and nothing when another
 * sheet came to the front while the question was open.
 * @param {Win} win
 */
export async function linkDialog(win) {
  const { editor } = win;
  const state = editor.state();
  if (!state || state.locked) return;
  const page = editor.page;
  const link = state.link;
  const toSheet = !!link?.note;
  const buttons = [{ label: 'OK', value: 'ok', kind: 'primary' }];
  if (link) buttons.push({ label: 'Remove link', value: 'remove', kind: 'warn' });
  buttons.push({ label: 'Cancel', value: 'cancel' });
  const answer = await ask(win, {
    title: link ? 'Edit link' : 'Add a link',
    text: toSheet ? 'This is a link to another sheet. Quib Ruvo keeps it as it is.' : undefined,
    input: toSheet ? undefined : { type: 'url', value: link?.href ?? '', placeholder: 'https://', label: 'Address' },
    buttons,
  });
  if (editor.page !== page) return;
  if (answer === 'remove') {
    editor.command('link', null);
    return;
  }
  if (!Array.isArray(answer) || !answer[1]) return;
  const href = withScheme(answer[1]);
  if (isDangerousHref(href)) {
    await tell(win, 'That address cannot be a link', 'Quib Ruvo does not make links that run code.');
    return;
  }
  editor.command('link', href);
}
