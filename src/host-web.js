// The browser host: the window's host when it runs in an ordinary browser tab. Files open through
// file handles where the browser has them (and then save in place), else by upload and download.
// The recent list and the recovery copies live in the page's own IndexedDB.

/** Whether the browser has file handles; decided once, at load. */
export const FSA = typeof globalThis.showOpenFilePicker === 'function';

const SHEET_TYPE = 'application/vnd.quib+zip';
export const TYPES = [{ description: 'Quib sheet', accept: { [SHEET_TYPE]: ['.qib', '.nalu'] } }];
export const SAVE_TYPES = [{ description: 'Quib sheet', accept: { [SHEET_TYPE]: ['.qib'] } }];
export const RECENT_MAX = 8;

const DB_NAME = 'quib-ruvo';
const DB_VERSION = 1;
// How long a download's object address lives: the browser has started reading it well before.
const DOWNLOAD_RELEASE_MS = 30000;

const NO_HANDLE = 'This file was not opened in a way the browser lets Quib Ruvo save back to.';
const NO_LEAVE = 'The browser was not given leave to save this file.';

/** The error's own sentence when it has one, else the error as text. */
const textOf = (e) => (e && e.message) || String(e);

const isCancel = (e) => e && e.name === 'AbortError';

/** Two random unsigned 32-bit numbers in decimal. */
function randomPair() {
  const [a, b] = crypto.getRandomValues(new Uint32Array(2));
  return [a, b];
}

// ---- the database -----------------------------------------------------------------------------

let dbOpening = null;

/** The database, opened on first use and kept open; a failed open is tried again next time. */
function db() {
  if (!dbOpening) {
    dbOpening = new Promise((ok, fail) => {
      const req = indexedDB.open(DB_NAME, DB_VERSION);
      req.onupgradeneeded = () => {
        const d = req.result;
        if (!d.objectStoreNames.contains('recent')) d.createObjectStore('recent', { keyPath: 'id' });
        if (!d.objectStoreNames.contains('recovery')) d.createObjectStore('recovery', { keyPath: 'key' });
      };
      req.onsuccess = () => ok(req.result);
      req.onerror = () => fail(req.error ?? new Error('The browser’s storage could not be opened.'));
      req.onblocked = () => fail(new Error('The browser’s storage is held by another tab.'));
    });
    dbOpening.catch(() => { dbOpening = null; });
  }
  return dbOpening;
}

/**
 * One store operation in a transaction of its own; settles when the transaction completes.
 * @param {string} store
 * @param {IDBTransactionMode} mode
 * @param {(s: IDBObjectStore) => IDBRequest | void} fn
 */
async function inStore(store, mode, fn) {
  const d = await db();
  return new Promise((ok, fail) => {
    const tx = d.transaction(store, mode);
    const req = fn(tx.objectStore(store));
    tx.oncomplete = () => ok(req ? req.result : undefined);
    tx.onerror = () => fail(tx.error ?? new Error('The browser’s storage refused the change.'));
    tx.onabort = () => fail(tx.error ?? new Error('The browser’s storage stopped the change.'));
  });
}

/** Every record of a store; a store that cannot be read reads empty. */
const allOf = (store) => inStore(store, 'readonly', (s) => s.getAll()).catch(() => []);

// ---- handles ----------------------------------------------------------------------------------

/**
 * Whether the page may use `handle` in `mode` ("read" or "readwrite"): the present permission,
 * else what the browser answers when asked (it may ask the person).
 */
async function permitted(handle, mode) {
  const opts = { mode };
  if (typeof handle.queryPermission === 'function'
      && (await handle.queryPermission(opts)) === 'granted') return true;
  if (typeof handle.requestPermission !== 'function') return false;
  return (await handle.requestPermission(opts)) === 'granted';
}

const bytesOfFile = async (file) => new Uint8Array(await file.arrayBuffer());

/** An opened file from a handle: its bytes, or the reason they could not be read. */
async function openedFromHandle(handle) {
  const base = { name: handle.name, ref: { handle } };
  try {
    return { ...base, bytes: await bytesOfFile(await handle.getFile()) };
  } catch (e) {
    return { ...base, error: textOf(e) };
  }
}

/** An opened file from an uploaded file, which the browser gives no way to save back to. */
async function openedFromUpload(file) {
  try {
    return { name: file.name, ref: null, bytes: await bytesOfFile(file) };
  } catch (e) {
    return { name: file.name, ref: null, error: textOf(e) };
  }
}

const sameEntry = async (a, b) => {
  try {
    return await a.isSameEntry(b);
  } catch {
    return false;
  }
};

// ---- the host ---------------------------------------------------------------------------------

/**
 * Makes the browser host.
 * @param {() => Promise<File[]>} pickInput lets the person choose files without file handles
 */
export function webHost(pickInput) {
  return {
    kind: FSA ? 'fsa' : 'basic',
    windowButtons: false,
    checksDisk: FSA,
    savesInPlace: FSA,

    async open() {
      if (!FSA) return Promise.all([...(await pickInput())].map(openedFromUpload));
      let handles;
      try {
        handles = await showOpenFilePicker({ types: TYPES, multiple: true, excludeAcceptAllOption: false });
      } catch (e) {
        if (isCancel(e)) return [];
        throw e;
      }
      return Promise.all(handles.map(openedFromHandle));
    },

    async dropped(items) {
      // Handles and files must be asked for while the drop event is being handled: the items
      // go empty once it returns, so every request is made before the first wait.
      const asked = [];
      for (const item of items ?? []) {
        if (item.kind !== 'file') continue;
        asked.push({
          handle: FSA && item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null,
          file: item.getAsFile(),
        });
      }
      const out = [];
      for (const { handle, file } of asked) {
        const h = await handle;
        if (h && h.kind === 'file') out.push(await openedFromHandle(h));
        else if (file) out.push(await openedFromUpload(file));
      }
      return out;
    },

    async diskBytes(ref) {
      if (!ref?.handle) return null;
      try {
        return await bytesOfFile(await ref.handle.getFile());
      } catch {
        return null;
      }
    },

    async write(ref, bytes) {
      if (!ref?.handle) return { status: 'refused', message: NO_HANDLE };
      try {
        if (!(await permitted(ref.handle, 'readwrite'))) return { status: 'refused', message: NO_LEAVE };
        // The browser writes beside the file and swaps the copy in on close, so a failure
        // before the close leaves the file as it was; abort drops the half-written copy.
        const stream = await ref.handle.createWritable();
        try {
          await stream.write(bytes);
        } catch (e) {
          await stream.abort().catch(() => {});
          throw e;
        }
        await stream.close();
        return { status: 'ok' };
      } catch (e) {
        return { status: 'refused', message: textOf(e) };
      }
    },

    async pickTarget(name) {
      if (!FSA) return { ref: null, name, download: true };
      try {
        const handle = await showSaveFilePicker({ suggestedName: name, types: SAVE_TYPES });
        return { ref: { handle }, name: handle.name };
      } catch (e) {
        if (isCancel(e)) return null;
        throw e;
      }
    },

    download(name, bytes) {
      const url = URL.createObjectURL(new Blob([bytes], { type: SHEET_TYPE }));
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      a.hidden = true;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_RELEASE_MS);
    },

    describe(ref, name) {
      if (ref?.handle) return name + ', in a folder you chose';
      if (!ref && !FSA) return name + ' (opened by upload; Save downloads a copy)';
      return name;
    },

    async same(a, b) {
      if (!a?.handle || !b?.handle) return false;
      return sameEntry(a.handle, b.handle);
    },

    async recentList() {
      if (!FSA) return [];
      return (await allOf('recent')).sort((x, y) => y.at - x.at);
    },

    async recentAdd(ref, name) {
      if (!FSA || !ref?.handle) return;
      for (const rec of await allOf('recent')) {
        if (await sameEntry(rec.handle, ref.handle)) await inStore('recent', 'readwrite', (s) => s.delete(rec.id));
      }
      const rec = { id: randomPair().join('-'), name, handle: ref.handle, at: Date.now() };
      await inStore('recent', 'readwrite', (s) => s.add(rec));
      const newest = (await allOf('recent')).sort((x, y) => y.at - x.at);
      for (const old of newest.slice(RECENT_MAX)) await inStore('recent', 'readwrite', (s) => s.delete(old.id));
    },

    async recentOpen(entry) {
      if (!entry?.handle) return null;
      try {
        if (!(await permitted(entry.handle, 'read'))) return null;
      } catch {
        return null;
      }
      const opened = await openedFromHandle(entry.handle);
      if (opened.error == null) return opened;
      await inStore('recent', 'readwrite', (s) => s.delete(entry.id)).catch(() => {});
      return null;
    },

    async recoveryPut(rec) {
      const stored = { ...rec, ref: null, handle: rec.ref?.handle ?? null };
      await inStore('recovery', 'readwrite', (s) => s.put(stored));
    },

    async recoveryDrop(key) {
      await inStore('recovery', 'readwrite', (s) => s.delete(key)).catch(() => {});
    },

    async recoveryList() {
      return (await allOf('recovery')).map((rec) => ({ ...rec, ref: rec.handle ? { handle: rec.handle } : null }));
    },

    openLink(href) {
      window.open(href, '_blank', 'noopener,noreferrer');
    },

    async startupFiles() {
      return [];
    },

    async onFilesHanded() {
      // A browser tab has no second start to hand it files.
    },

    onCloseRequested(ask) {
      // The browser shows its own warning; a page may not ask its own question on leaving.
      addEventListener('beforeunload', (e) => {
        if (!ask.dirty()) return;
        e.preventDefault();
        e.returnValue = '';
      });
    },
  };
}
