// Recovery copies: a copy of each unsaved sheet put in the host's own storage a moment after its
// last change, dropped once the sheet is saved clean or closed, and offered back after a crash.
// The copies follow the window's announced changes; no other module schedules or cancels one.
import { ask } from './app-dialog.js';
import { extOf, stemOf } from './app-names.js';
import { shownTime } from './app-time.js';
import { addTab } from './app-tabs.js';
import { bytesOf, diskHashOf } from './app-save.js';
import { isDirty, isOpen, listen } from './app-window.js';

/** @typedef {import('./app-window.js').Win} Win */
/** @typedef {import('./app-window.js').Tab} Tab */
/** @typedef {import('./app-window.js').RecoveryRecord} RecoveryRecord */

/** Milliseconds after the last change before a recovery copy is made. */
export const RECOVERY_MS = 1500;

/**
 * Schedules `t`'s recovery copy `RECOVERY_MS` after its last change.
 * @param {Win} win
 * @param {Tab} t
 */
export function keepRecovery(win, t) {
  clearTimeout(t.recoveryTimer);
  t.recoveryTimer = setTimeout(() => {
    t.recoveryTimer = null;
    storeRecovery(win, t);
  }, RECOVERY_MS);
}

/**
 * The recovery copy waiting to be made is not made.
 * @param {Tab} t
 */
function cancelRecovery(t) {
  clearTimeout(t.recoveryTimer);
  t.recoveryTimer = null;
}

/**
 * Makes and stores `t`'s recovery copy now; true when it was stored.
 * @param {Win} win
 * @param {Tab} t
 * @returns {Promise<boolean>}
 */
async function storeRecovery(win, t) {
  try {
    return await putRecovery(win, t);
  } catch (e) {
    console.warn('[ruvo] the recovery copy was not kept:', e);
    return false;
  }
}

/**
 * @param {Win} win
 * @param {Tab} t
 */
async function putRecovery(win, t) {
  if (!isOpen(win, t) || !isDirty(t)) return false;
  const version = t.version;
  // A save or a close that came while the copy was being made makes it unwanted.
  const unwanted = () => !isOpen(win, t) || t.savedVersion >= version || win.leaving;
  const bytes = await bytesOf(t);
  if (unwanted()) return false;
  await win.host.recoveryPut({
    key: t.key, name: t.name, ref: t.ref, openedHash: t.hash, isNew: t.isNew, savedAt: Date.now(), bytes,
  });
  if (unwanted() && !(isOpen(win, t) && t.downloaded)) await win.host.recoveryDrop(t.key);
  return true;
}

/**
 * The name of a copy restored apart from its changed file.
 * @param {string} name
 */
const recoveredName = (name) => stemOf(name) + ' (recovered)' + (extOf(name) || '.qib');

/**
 * Whether the file behind a record is as the record's tab last read or wrote it.
 * @param {Win} win
 * @param {RecoveryRecord} rec
 */
async function unchangedOnDisk(win, rec) {
  try {
    const hash = await diskHashOf(win.host, rec.ref);
    return hash != null && hash === rec.openedHash;
  } catch {
    return false;
  }
}

/**
 * Offers every recovery copy the host holds, one question each.
 * @param {Win} win
 * @param {Promise<RecoveryRecord[]>} [listed] the host's list, when asked for already
 */
export async function offerRecovery(win, listed = win.host.recoveryList()) {
  let records;
  try {
    records = await listed;
  } catch (e) {
    console.warn('[ruvo] the recovery copies could not be listed:', e);
    return;
  }
  for (const rec of records ?? []) {
    const time = shownTime(rec.savedAt);
    const unchanged = rec.ref ? await unchangedOnDisk(win, rec) : false;
    const how = !rec.ref ? 'They open as a new file.'
      : unchanged ? 'The file is as it was, so they open as its changes. Nothing is saved until you save.'
        : 'The file has changed since, so they open as a separate copy.';
    const answer = await ask(win, {
      title: 'Unsaved changes to ' + rec.name,
      text: ['Quib Ruvo closed on ' + time + ' before these changes were saved.', how],
      buttons: [
        { label: 'Restore', value: 'restore', kind: 'primary' },
        { label: 'Discard', value: 'discard', kind: 'warn' },
        { label: 'Later', value: 'later' },
      ],
    });
    if (answer === 'discard') {
      await dropRecovery(win, rec.key);
    } else if (answer === 'restore') {
      const apart = rec.ref && !unchanged;
      const t = await addTab(win, {
        name: apart ? recoveredName(rec.name) : rec.name,
        ref: apart ? null : rec.ref,
        bytes: rec.bytes,
        recovered: rec,
      });
      if (!t) continue;
      // A restored Untitled keeps its number: the next New must not take it again.
      const n = t.isNew && /^Untitled (\d+)$/.exec(t.name);
      if (n) win.untitled = Math.max(win.untitled, Number(n[1]) + 1);
      // The tab's own copy is stored before the old record goes, not 1.5 s later: a crash in
      // between would otherwise leave no copy at all. Not stored: the old record stays.
      if (await storeRecovery(win, t)) await dropRecovery(win, rec.key);
      else keepRecovery(win, t);
    }
  }
}

/**
 * Drops a recovery copy; a failure is only worth a warning, so callers may wait or not.
 * @param {Win} win
 * @param {string} key
 */
export async function dropRecovery(win, key) {
  try {
    await win.host.recoveryDrop(key);
  } catch (e) {
    console.warn('[ruvo] the recovery copy was not dropped:', e);
  }
}

/**
 * Drops `t`'s recovery copy, and the one waiting to be made: a copy made later would be offered
 * at the next start.
 * @param {Win} win
 * @param {Tab} t
 */
export function forgetRecovery(win, t) {
  cancelRecovery(t);
  return dropRecovery(win, t.key);
}

/**
 * Keeps recovery copies with the window's changes: one is scheduled after every edit; it goes
 * when the tab is saved clean (a download may have been cancelled in the browser, which the page
 * cannot tell, so after one the copy stays until the tab closes); a closed tab's waiting copy is
 * not made.
 * @param {Win} win
 */
export function wireRecovery(win) {
  listen(win, (c) => {
    if (c.kind === 'edit') keepRecovery(win, c.tab);
    else if (c.kind === 'saved' && !c.downloaded && !isDirty(c.tab)) forgetRecovery(win, c.tab);
    else if (c.kind === 'closed') cancelRecovery(c.tab);
  });
}
