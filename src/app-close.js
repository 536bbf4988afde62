// Closing: a tab, asking first when it has unsaved changes, and the window, with the question
// the host asks before it closes.
import { ask } from './app-dialog.js';
import { closeNow, select } from './app-tabs.js';
import { save, saveAll } from './app-save.js';
import { dropRecovery, forgetRecovery } from './app-recovery.js';
import { isDirty } from './app-window.js';

/** @typedef {import('./app-window.js').Win} Win */

/**
 * Closes tab `i` (by default the one in front), asking first when it has unsaved changes.
 * @param {Win} win
 * @param {number} [i]
 * @returns {Promise<boolean>} true when it closed
 */
export async function closeTab(win, i = win.active) {
  const t = win.tabs[i];
  if (!t) return true;
  // Asked again while it stays dirty: words typed while the save was writing are not in the file.
  while (isDirty(t)) {
    const at = win.tabs.indexOf(t);
    if (at < 0) return true;
    if (at !== win.active) select(win, at);
    const answer = await ask(win, {
      title: 'Save the changes to ' + t.name + '?',
      text: 'Your changes are lost if you close without saving.',
      buttons: [
        { label: 'Save', value: 'save', kind: 'primary' },
        { label: 'Don’t save', value: 'discard', kind: 'warn' },
        { label: 'Cancel', value: 'cancel' },
      ],
    });
    if (answer === 'discard') break;
    if (answer !== 'save' || !(await save(win, t))) return false;
  }
  const at = win.tabs.indexOf(t);
  if (at < 0) return true;
  dropRecovery(win, t.key);
  closeNow(win, at);
  return true;
}

/**
 * The two operations the host is given for closing the window.
 * @param {Win} win
 */
export function closeQuestion(win) {
  return {
    dirty: () => win.tabs.some(isDirty),
    async close() {
      // Asked again while a tab is dirty: words typed while Save all was writing are not saved.
      for (;;) {
        const dirty = win.tabs.filter(isDirty);
        if (!dirty.length) return true;
        const one = dirty.length === 1;
        const answer = await ask(win, {
          title: one ? 'Save the changes to ' + dirty[0].name + '?' : dirty.length + ' files have unsaved changes',
          text: 'Changes you do not save are lost.',
          buttons: [
            { label: one ? 'Save' : 'Save all', value: 'save', kind: 'primary' },
            { label: 'Don’t save', value: 'discard', kind: 'warn' },
            { label: 'Cancel', value: 'cancel' },
          ],
        });
        if (answer === 'discard') break;
        if (answer !== 'save' || !(await saveAll(win))) return false;
      }
      win.leaving = true;
      for (const t of win.tabs.filter(isDirty)) await forgetRecovery(win, t);
      return true;
    },
  };
}
