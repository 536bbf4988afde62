// Saving: the bytes a save writes, the check against the file on disk, Save, Save as, Save all,
// recording a write; recovery copies a moment after each change and the offer after a crash;
// the question when the window is closed with unsaved changes.
import { openQib, saveQib, newQib } from './qib.js';
import { writePage } from './page.js';
import { ask, tell } from './app-dialog.js';
import { extOf, stemOf, errorText } from './app-names.js';
import { addTab, select, isDirty, refresh, rememberRecent } from './app-tabs.js';
import { shownTime } from './app-time.js';

/** Milliseconds after the last change before a recovery copy is made. */
export const RECOVERY_MS = 1500;

const CANCEL = { label: 'Cancel', value: 'cancel' };
const TRY_AGAIN = { label: 'Try again', value: 'retry', kind: 'primary' };
const SAVE_COPY = { label: 'Save a copy', value: 'copy' };

/**
 * The SHA-256 of bytes as 64 lower-case hexadecimal digits.
 * @param {Uint8Array} bytes
 */
export async function sha256Hex(bytes) {
  const sum = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(sum, (b) => b.toString(16).padStart(2, '0')).join('');
}

const isOpen = (win, t) => win.tabs.includes(t);

/**
 * The bytes a save of `t` writes now. A sheet never written to a file is made as a fresh package
 * titled `title` (else its name's stem) holding the tab's page, so its page and checksum are
 * always written and its metadata is new.
 * @param {any} t a tab
 * @param {string} [title]
 * @returns {Promise<Uint8Array>}
 */
export async function bytesOf(t, title) {
  const tree = await writePage(t.page);
  if (!t.isNew) return saveQib(t.doc);
  const fresh = await openQib(await newQib({ title: title ?? stemOf(t.name), blocks: [] }));
  fresh.page = tree;
  fresh.pageText = '';
  return saveQib(fresh);
}

/** The hash of bytes the host gives, or none when it gives none. */
async function hashOfBytes(bytes) {
  return bytes ? sha256Hex(bytes) : null;
}

/**
 * The SHA-256 of the file behind `ref` as it is on disk now; none when the host gives no bytes.
 * @param {any} host
 * @param {any} ref
 */
export async function diskHashOf(host, ref) {
  if (typeof host.diskHash === 'function') return host.diskHash(ref);
  return hashOfBytes(await host.diskBytes(ref));
}

/** The SHA-256 of `t`'s file on disk now. */
export const diskHash = (win, t) => diskHashOf(win.host, t.ref);

/** The host's write, with a rejection counted as a refusal carrying its text. */
async function writeTo(win, ref, bytes) {
  try {
    const answer = await win.host.write(ref, bytes);
    return answer ?? { status: 'refused', message: '' };
  } catch (e) {
    return { status: 'refused', message: errorText(e) };
  }
}

/** Notes the version, makes the bytes and writes them; making them may fail like a write. */
async function writeVersion(win, t, ref, title) {
  const version = t.version;
  let bytes;
  try {
    bytes = await bytesOf(t, title);
  } catch (e) {
    return { version, answer: { status: 'refused', message: errorText(e) } };
  }
  return { version, bytes, answer: await writeTo(win, ref, bytes) };
}

/**
 * Runs the saves of one tab one after another. A save asked for while another is writing would
 * compare the disk with a hash the first has not yet recorded and take its own write for someone
 * else's; so it waits for the one before it to end, whatever that one's outcome. `job` is told
 * whether it waited.
 * @template T
 * @param {any} t a tab
 * @param {(waited: boolean) => Promise<T>} job
 * @returns {Promise<T>}
 */
function inTurn(t, job) {
  const before = t.saving;
  const run = before ? before.then(() => job(true)) : job(false);
  const settled = run.then(() => {}, () => {});
  t.saving = settled;
  settled.then(() => {
    if (t.saving === settled) t.saving = null;
  });
  return run;
}

/**
 * Saves tab `t` (by default the one in front) in place, asking first when the file changed. Asked
 * while the tab is being saved, it waits for that save and then saves only what is still unsaved.
 * @returns {Promise<boolean>} true when the file (or a download) now holds the sheet as shown
 */
export function save(win, t = win.tabs[win.active]) {
  if (!t) return Promise.resolve(false);
  return inTurn(t, async (waited) => {
    if (!waited) return saveNow(win, t);
    // The save waited for holds the sheet; one closed meanwhile unsaved was let go on purpose.
    if (!isDirty(t)) return true;
    return isOpen(win, t) ? saveNow(win, t) : false;
  });
}

async function saveNow(win, t) {
  if (!t.ref) return saveAsNow(win, t);
  if (!win.host.savesInPlace) return saveAsNow(win, t, { download: true });
  for (;;) {
    if (win.host.checksDisk) {
      let hash;
      try {
        hash = await diskHash(win, t);
      } catch (e) {
        const answer = await ask(win, {
          title: 'Quib Ruvo could not read ' + t.name + ' to check it before saving',
          text: [
            'Another app has the file open: if Nalu has this sheet open, close it there. Your changes are kept, and the file is as it was.',
            errorText(e),
          ],
          buttons: [TRY_AGAIN, SAVE_COPY, CANCEL],
        });
        if (answer === 'retry') continue;
        if (answer === 'copy') return saveAsNow(win, t, { copy: true });
        return false;
      }
      if (hash != null && hash !== t.hash) {
        const answer = await ask(win, {
          title: t.name + ' has changed since you opened it',
          text: [
            'Something else saved this file after Quib Ruvo opened it: another app, another computer through OneDrive, or Nalu.',
            'Save a copy keeps both. Replace writes your version over the file and throws away the other changes.',
          ],
          buttons: [{ ...SAVE_COPY, kind: 'primary' }, { label: 'Replace', value: 'replace', kind: 'warn' }, CANCEL],
        });
        if (answer === 'copy') return saveAsNow(win, t, { copy: true });
        if (answer !== 'replace') return false;
      }
    }
    const { version, bytes, answer } = await writeVersion(win, t, t.ref);
    if (answer.status === 'ok') {
      await saved(win, t, bytes, { version });
      return true;
    }
    const choice = await ask(win, {
      title: 'Quib Ruvo could not save ' + t.name,
      text: [
        'Another app has this file open, or it cannot be written: if Nalu has this sheet open, close it there. OneDrive can hold a file while it syncs.',
        'Your changes are kept, and the file is as it was.',
        ...(answer.message ? ['Windows said: ' + answer.message] : []),
      ],
      buttons: [TRY_AGAIN, SAVE_COPY, CANCEL],
    });
    if (choice === 'retry') continue;
    if (choice === 'copy') return saveAsNow(win, t, { copy: true });
    return false;
  }
}

/** The name Save as starts from: the tab's, or its copy's, always with a sheet ending. */
function nameForSaveAs(name, copy) {
  let out = copy ? stemOf(name) + ' (copy)' + (extOf(name) || '.qib') : name;
  if (!extOf(out)) out += '.qib';
  return out;
}

/** Says a Save as was not written; the tab is as it was. */
async function notSavedAs(win, name, message) {
  await tell(win, 'Quib Ruvo could not save ' + name, ['Your changes are kept.', message ?? '']);
  return false;
}

async function saveByDownload(win, t, name) {
  const version = t.version;
  let bytes;
  try {
    bytes = await bytesOf(t, stemOf(name));
    await win.host.download(name, bytes);
  } catch (e) {
    return notSavedAs(win, name, errorText(e));
  }
  await saved(win, t, bytes, { downloaded: true, version });
  return true;
}

/**
 * Saves `t` under a name the person picks, or as a copy, or as a download.
 * @param {any} win
 * @param {any} t
 * @param {{ copy?: boolean, download?: boolean }} [how]
 * @returns {Promise<boolean>} true when it was written
 */
export function saveAs(win, t = win.tabs[win.active], how = {}) {
  if (!t) return Promise.resolve(false);
  return inTurn(t, () => saveAsNow(win, t, how));
}

async function saveAsNow(win, t, { copy = false, download = false } = {}) {
  const name = nameForSaveAs(t.name, copy);
  if (download || !win.host.savesInPlace) return saveByDownload(win, t, name);
  let target;
  try {
    target = await win.host.pickTarget(name.replace(/\.nalu$/i, '.qib'), t.ref);
  } catch (e) {
    // A picker that fails (rather than is cancelled) is said like any Save as not written.
    return notSavedAs(win, name, errorText(e));
  }
  if (!target) return false;
  if (target.download) return saveByDownload(win, t, target.name);
  const { version, bytes, answer } = await writeVersion(win, t, target.ref, stemOf(target.name));
  if (answer.status !== 'ok') return notSavedAs(win, target.name, answer.message);
  t.ref = target.ref;
  t.name = target.name;
  await saved(win, t, bytes, { version });
  rememberRecent(win, t);
  return true;
}

/**
 * Saves every dirty tab in turn; stops at the first that does not save.
 * @returns {Promise<boolean>}
 */
export async function saveAll(win) {
  for (const t of [...win.tabs]) {
    if (!isOpen(win, t) || !isDirty(t)) continue;
    select(win, win.tabs.indexOf(t));
    if (!(await save(win, t))) return false;
  }
  return true;
}

/**
 * Records that the file (or a download) now holds `bytes`, the sheet as it was at `version`.
 * @param {any} win
 * @param {any} t
 * @param {Uint8Array} bytes
 * @param {{ downloaded?: boolean, version: number }} how
 */
export async function saved(win, t, bytes, { downloaded = false, version }) {
  if (!downloaded) {
    const written = await openQib(bytes);
    if (t.isNew) {
      // The live page tree stays: one read back from the bytes would lose what was typed
      // while they were being written.
      written.page = t.doc.page;
      t.doc = written;
      t.page.doc = written;
      t.isNew = false;
    } else {
      t.doc.entries = written.entries;
      t.doc.manifest = written.manifest;
      t.doc.pageText = written.pageText;
    }
    t.hash = await sha256Hex(bytes);
  }
  t.savedVersion = Math.max(t.savedVersion, version);
  t.downloaded = downloaded;
  // A download may have been cancelled in the browser, which the page cannot tell: its
  // recovery copy stays until the tab closes.
  if (!downloaded && !isDirty(t)) {
    clearTimeout(t.recoveryTimer);
    t.recoveryTimer = null;
    dropRecovery(win, t.key);
  }
  refresh(win);
}

// ---- recovery copies --------------------------------------------------------------------------

/** Schedules `t`'s recovery copy `RECOVERY_MS` after its last change. */
export function keepRecovery(win, t) {
  clearTimeout(t.recoveryTimer);
  t.recoveryTimer = setTimeout(() => {
    t.recoveryTimer = null;
    storeRecovery(win, t);
  }, RECOVERY_MS);
}

/** Makes and stores `t`'s recovery copy now; true when it was stored. */
async function storeRecovery(win, t) {
  try {
    return await putRecovery(win, t);
  } catch (e) {
    console.warn('[ruvo] the recovery copy was not kept:', e);
    return false;
  }
}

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

/** The name of a copy restored apart from its changed file. */
const recoveredName = (name) => stemOf(name) + ' (recovered)' + (extOf(name) || '.qib');

/** Whether the file behind a record is as the record's tab last read or wrote it. */
async function unchangedOnDisk(win, rec) {
  try {
    const hash = await diskHashOf(win.host, rec.ref);
    return hash != null && hash === rec.openedHash;
  } catch {
    return false;
  }
}

/** Offers every recovery copy the host holds, one question each. */
export async function offerRecovery(win) {
  let records;
  try {
    records = await win.host.recoveryList();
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
      clearTimeout(t.recoveryTimer);
      t.recoveryTimer = null;
      if (await storeRecovery(win, t)) await dropRecovery(win, rec.key);
      else keepRecovery(win, t);
    }
  }
}

/** Drops a recovery copy; a failure is only worth a warning, so callers may wait or not. */
export async function dropRecovery(win, key) {
  try {
    await win.host.recoveryDrop(key);
  } catch (e) {
    console.warn('[ruvo] the recovery copy was not dropped:', e);
  }
}

// ---- closing the window -----------------------------------------------------------------------

/** The two operations the host is given for closing the window. */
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
            CANCEL,
          ],
        });
        if (answer === 'discard') break;
        if (answer !== 'save' || !(await saveAll(win))) return false;
      }
      win.leaving = true;
      for (const t of win.tabs.filter(isDirty)) {
        // A copy still waiting to be made would otherwise be offered at the next start.
        clearTimeout(t.recoveryTimer);
        t.recoveryTimer = null;
        await dropRecovery(win, t.key);
      }
      return true;
    },
  };
}
