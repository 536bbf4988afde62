// Saving: the bytes a save writes, the check against the file on disk, Save, Save as, Save all,
// and recording a write, which is announced (the recovery copy then goes, the bars redraw).
import { openQib, saveQib, newQib } from './qib.js';
import { writePage } from './page.js';
import { ask, tell } from './app-dialog.js';
import { extOf, stemOf, errorText } from './app-names.js';
import { select, rememberRecent } from './app-tabs.js';
import { announce, frontTab, isDirty, isOpen, sha256Hex } from './app-window.js';

/** @typedef {import('./app-window.js').Win} Win */
/** @typedef {import('./app-window.js').Tab} Tab */
/** @typedef {import('./app-window.js').FileRef} FileRef */
/** @typedef {import('./app-window.js').Host} Host */

const CANCEL = { label: 'Cancel', value: 'cancel' };
const TRY_AGAIN = { label: 'Try again', value: 'retry', kind: 'primary' };
const SAVE_COPY = { label: 'Save a copy', value: 'copy' };

/**
 * The bytes a save of `t` writes now. A sheet never written to a file is made as a fresh package
 * titled `title` (else its name's stem) holding the tab's page, so its page and checksum are
 * always written and its metadata is new.
 * @param {Tab} t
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

/**
 * The hash of bytes the host gives, or none when it gives none.
 * @param {Uint8Array | null} bytes
 */
async function hashOfBytes(bytes) {
  return bytes ? sha256Hex(bytes) : null;
}

/**
 * The SHA-256 of the file behind `ref` as it is on disk now; none when the host gives no bytes.
 * @param {Host} host
 * @param {FileRef | null} ref
 * @returns {Promise<string | null>}
 */
export async function diskHashOf(host, ref) {
  if (typeof host.diskHash === 'function') return host.diskHash(ref);
  return hashOfBytes(await host.diskBytes(ref));
}

/**
 * The SHA-256 of `t`'s file on disk now.
 * @param {Win} win
 * @param {Tab} t
 */
export const diskHash = (win, t) => diskHashOf(win.host, t.ref);

/**
 * The host's write, with a rejection counted as a refusal carrying its text.
 * @param {Win} win
 * @param {FileRef | null} ref
 * @param {Uint8Array} bytes
 * @returns {Promise<{ status: string, message?: string }>}
 */
async function writeTo(win, ref, bytes) {
  try {
    const answer = await win.host.write(ref, bytes);
    return answer ?? { status: 'refused', message: '' };
  } catch (e) {
    return { status: 'refused', message: errorText(e) };
  }
}

/**
 * Notes the version, makes the bytes and writes them; making them may fail like a write.
 * @param {Win} win
 * @param {Tab} t
 * @param {FileRef | null} ref
 * @param {string} [title]
 */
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
 * @param {Tab} t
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
 * @param {Win} win
 * @param {Tab | null} [t]
 * @returns {Promise<boolean>} true when the file (or a download) now holds the sheet as shown
 */
export function save(win, t = frontTab(win)) {
  if (!t) return Promise.resolve(false);
  return inTurn(t, async (waited) => {
    if (!waited) return saveNow(win, t);
    // The save waited for holds the sheet; one closed meanwhile unsaved was let go on purpose.
    if (!isDirty(t)) return true;
    return isOpen(win, t) ? saveNow(win, t) : false;
  });
}

/**
 * @param {Win} win
 * @param {Tab} t
 * @returns {Promise<boolean>}
 */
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

/**
 * The name Save as starts from: the tab's, or its copy's, always with a sheet ending.
 * @param {string} name
 * @param {boolean} copy
 */
function nameForSaveAs(name, copy) {
  let out = copy ? stemOf(name) + ' (copy)' + (extOf(name) || '.qib') : name;
  if (!extOf(out)) out += '.qib';
  return out;
}

/**
 * Says a Save as was not written; the tab is as it was.
 * @param {Win} win
 * @param {string} name
 * @param {string} [message]
 */
async function notSavedAs(win, name, message) {
  await tell(win, 'Quib Ruvo could not save ' + name, ['Your changes are kept.', message ?? '']);
  return false;
}

/**
 * @param {Win} win
 * @param {Tab} t
 * @param {string} name
 */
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
 * @param {Win} win
 * @param {Tab | null} [t]
 * @param {{ copy?: boolean, download?: boolean }} [how]
 * @returns {Promise<boolean>} true when it was written
 */
export function saveAs(win, t = frontTab(win), how = {}) {
  if (!t) return Promise.resolve(false);
  return inTurn(t, () => saveAsNow(win, t, how));
}

/**
 * @param {Win} win
 * @param {Tab} t
 * @param {{ copy?: boolean, download?: boolean }} [how]
 * @returns {Promise<boolean>}
 */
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
 * @param {Win} win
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
 * Records that the file (or a download) now holds `bytes`, the sheet as it was at `version`,
 * and announces it: the recovery copy of a tab saved clean goes then.
 * @param {Win} win
 * @param {Tab} t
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
  announce(win, { kind: 'saved', tab: t, front: false, downloaded });
}

