// How sheet names are shown: a ".qib" ending is never shown; any other known ending (".nalu")
// is shown apart, in a quieter style; a sheet with unsaved changes has a dot beside its name.

const ENDING = /\.(qib|nalu)$/i;

/**
 * The name's ending, ".qib" or ".nalu" as written, or the empty text.
 * @param {string} name
 */
export function extOf(name) {
  const m = ENDING.exec(name);
  return m ? m[0] : '';
}

/** The name without its ending. @param {string} name */
export const stemOf = (name) => name.slice(0, name.length - extOf(name).length);

/** Whether the ending is one that is never shown. */
const hiddenExt = (ext) => ext.toLowerCase() === '.qib';

/** The name as the title bar, the window's title and the tab list show it. @param {string} name */
export function shownName(name) {
  const ext = extOf(name);
  return hiddenExt(ext) ? stemOf(name) : name;
}

/**
 * The name as elements: the stem in an element of class `name`, and a shown ending after it
 * in an inner element of class `ext`.
 * @param {string} name
 * @returns {HTMLElement}
 */
export function nameElement(name) {
  const ext = extOf(name);
  const el = document.createElement('span');
  el.className = 'name';
  if (!ext || hiddenExt(ext)) {
    el.textContent = shownName(name);
    return el;
  }
  const quiet = document.createElement('span');
  quiet.className = 'ext';
  quiet.textContent = ext;
  el.append(stemOf(name), quiet);
  return el;
}

/** The dot that marks a sheet with unsaved changes, beside its name. */
export function dotOf() {
  const dot = document.createElement('span');
  dot.className = 'dot';
  dot.title = 'Unsaved changes';
  return dot;
}

/** The error's own sentence when it has one, else the error as text. */
export const errorText = (e) => (e && e.message) || String(e);
