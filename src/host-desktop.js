// The desktop host: the window's host inside the desktop program. It keeps nothing of its own;
// every operation is one of the shell's commands, events or window operations, reached through
// the bridge object the program puts on the page.

/**
 * @typedef {{ path: string }} DesktopRef
 * @typedef {{ name: string, ref: DesktopRef | null, bytes?: Uint8Array, error?: string }} OpenedFile
 */

/** The error's own sentence when it has one, else the error as text. */
const textOf = (e) => (e && e.message) || String(e);

/**
 * A path as the person reads it. The shell hands over a file name that is not UTF-8 as its
 * readable form, a NUL and its bytes in hexadecimal; that whole text names the file and is
 * what the page hands back, and the part before the NUL is what is shown.
 * @param {string} path
 */
export const shownPath = (path) => {
  const nul = path.indexOf('\0');
  return nul < 0 ? path : path.slice(0, nul);
};

/** The part of a path after its last "\" or "/", as shown. */
export const lastPart = (path) => {
  const shown = shownPath(path);
  return shown.slice(Math.max(shown.lastIndexOf('/'), shown.lastIndexOf('\\')) + 1);
};

/**
 * The desktop host over the shell's bridge.
 * @param {any} shell the bridge object (`globalThis.ruvoShell`)
 */
export function desktopHost(shell) {
  const call = (name, args) => shell.invoke(name, args);
  const raw = (name, bytes, headers) => shell.invoke(name, bytes, headers);
  const win = shell.window;

  /** @returns {Promise<OpenedFile>} */
  async function readPath(path) {
    const bytes = await call('read_file', { path });
    return { name: lastPart(path), ref: { path }, bytes };
  }

  /**
   * Every path read at once; a path that cannot be read comes back with its `error`, and the
   * results keep the paths' order.
   * @param {string[]} paths
   * @returns {Promise<OpenedFile[]>}
   */
  const readPaths = (paths) => Promise.all(paths.map((path) =>
    readPath(path).catch((e) => ({ name: lastPart(path), ref: { path }, error: textOf(e) }))));

  /** The dialogs start in the folder of this sheet, when it has one. */
  const nearArg = (ref) => (ref && typeof ref.path === 'string' ? { near: ref.path } : {});

  const host = {
    kind: 'desktop',
    windowButtons: true,
    checksDisk: true,
    savesInPlace: true,

    /** @param {any} [near] the ref of the sheet in front: the dialog starts in its folder */
    async open(near) {
      return readPaths(await call('open_dialog', nearArg(near)));
    },

    // The shell reports drops itself (onFilesDropped), with the files' paths.
    dropped() {
      return Promise.resolve([]);
    },

    onFilesDropped(cb) {
      win.onDragDrop(async (event) => {
        if (!event || event.kind !== 'drop') return;
        try {
          const granted = await call('grant_dropped', { paths: event.paths ?? [] });
          cb(await readPaths(granted));
        } catch (e) {
          console.warn('[ruvo] dropped files:', textOf(e));
        }
      });
    },

    async diskHash(ref) {
      if (!ref || typeof ref.path !== 'string') return null;
      return call('file_hash', { path: ref.path });
    },

    write(ref, bytes) {
      return raw('write_file', bytes, { 'x-path': ref.path });
    },

    /** @param {string} name @param {any} [near] the ref of the sheet being saved */
    async pickTarget(name, near) {
      const path = await call('save_dialog', { name, ...nearArg(near) });
      return path == null ? null : { ref: { path }, name: lastPart(path) };
    },

    describe(ref, name) {
      return ref && typeof ref.path === 'string' ? shownPath(ref.path) : name;
    },

    /** Paths compare exactly where the system tells letter cases apart, else case-folded. */
    async same(a, b) {
      if (!a || !b || typeof a.path !== 'string' || typeof b.path !== 'string') return false;
      if (shell.foldsCase === false) return a.path === b.path;
      return a.path.toLowerCase() === b.path.toLowerCase();
    },

    async recentList() {
      const paths = await call('recent_list', {});
      return paths.map((path) => ({ name: lastPart(path), path }));
    },

    async recentAdd(ref) {
      if (ref && typeof ref.path === 'string') await call('recent_add', { path: ref.path });
    },

    async recentOpen(entry) {
      try {
        const path = await call('recent_open', { path: entry.path });
        return await readPath(path);
      } catch {
        return null;
      }
    },

    async recoveryPut(rec) {
      const meta = {
        key: rec.key,
        name: rec.name,
        path: rec.ref && typeof rec.ref.path === 'string' ? rec.ref.path : null,
        openedHash: rec.openedHash,
        isNew: rec.isNew,
        savedAt: rec.savedAt,
      };
      await raw('recovery_put', rec.bytes, { 'x-key': rec.key, 'x-meta': JSON.stringify(meta) });
    },

    async recoveryDrop(key) {
      await call('recovery_drop', { key });
    },

    /** The sheets are fetched one after another; any failure rejects the whole list. */
    async recoveryList() {
      const metas = await call('recovery_list', {});
      const records = [];
      for (const meta of metas) {
        const bytes = await call('recovery_get', { key: meta.key });
        records.push({ ...meta, ref: meta.path ? { path: meta.path } : null, bytes });
      }
      return records;
    },

    openLink(href) {
      call('open_link', { url: href }).catch(() => {});
    },

    async startupFiles() {
      return readPaths(await call('startup_files', {}));
    },

    /**
     * Resolves once the shell's event reaches this host, so files handed over while the window
     * starts are fetched by its start-up fetch or by the event's own fetch. The shell empties
     * its queue with each fetch, so every path comes once.
     */
    async onFilesHanded(cb) {
      await shell.listen('ruvo-handed', () => {
        host.startupFiles().then(cb, (e) => console.warn('[ruvo] handed-over files:', textOf(e)));
      });
    },

    onCloseRequested(ask) {
      win.onCloseRequested((event) => {
        // The question is asked after this returns, so the window stays until it is answered.
        event.preventDefault();
        Promise.resolve()
          .then(() => ask.close())
          .then((close) => { if (close) win.destroy(); })
          .catch((e) => console.warn('[ruvo] closing:', textOf(e)));
      });
    },

    minimise() {
      return win.minimise();
    },

    announce(words) {
      win.announce(words).catch((e) => console.warn('[ruvo] announcing:', textOf(e)));
    },

    toggleMaximise() {
      return win.toggleMaximise();
    },

    close() {
      return win.close();
    },

    onMaximised(cb) {
      const tell = () => win.isMaximised().then(cb, (e) => console.warn('[ruvo] window:', textOf(e)));
      win.onResized(tell);
      tell();
    },
  };
  return host;
}
