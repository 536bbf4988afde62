// The window's first call on its host: listening for hand-overs, then asking for the start-up
// files. In the desktop program this module is the page's first script, so the shell reads and
// sends the files while the window's other modules load: asked for once they had, the sheet of a
// cold start waited on two calls to the shell that the page could have had for nothing.
import { desktopHost } from './host-desktop.js';

/**
 * What the start has begun with its host: the host, the start-up files on their way, and where
 * the files of hand-overs go once the window takes them (`onHanded`); a hand-over heard before
 * that waits for it.
 * @typedef {{ host: import('./app-window.js').Host,
 *   files: Promise<import('./app-window.js').OpenedFile[]>,
 *   onHanded: (cb: (files: import('./app-window.js').OpenedFile[]) => void) => void }} Begun
 */

/**
 * Listens for hand-overs on `host`, then asks for the start-up files: listening comes first, so a
 * second start's files arrive in the start-up fetch or after it.
 * @param {import('./app-window.js').Host} host
 * @returns {Begun}
 */
export function begin(host) {
  /** @type {((files: import('./app-window.js').OpenedFile[]) => void) | null} */
  let taker = null;
  const heard = [];
  const listening = host.onFilesHanded((files) => (taker ? taker(files) : heard.push(files)))
    .catch((e) => console.warn('[ruvo] second launches:', e));
  const files = listening.then(() => host.startupFiles());
  files.catch(() => {});
  return {
    host,
    files,
    onHanded(cb) {
      taker = cb;
      for (const f of heard.splice(0)) cb(f);
    },
  };
}

/** The desktop program's start, begun as the page starts; null in a browser tab. */
export const begun = globalThis.ruvoShell ? begin(desktopHost(globalThis.ruvoShell)) : null;
