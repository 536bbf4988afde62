// The window's file keys, on the document after the sheet's own keys. A browser keeps Ctrl+N and
// Ctrl+W for itself, so there New and Close file take Alt as well.

/** Each key, tried in this order (so Alt wins over Shift for Ctrl+S), and the action it runs. */
const KEYS = [
  { key: 's', alt: true, act: 'saveall' },
  { key: 's', shift: true, act: 'saveas' },
  { key: 's', act: 'save' },
  { key: 'o', act: 'open' },
  { key: 'n', act: 'new', browserAlt: true },
  { key: 'w', act: 'close', browserAlt: true },
];

/**
 * The action a key press asks for, or none.
 * @param {{ key: string, ctrlKey: boolean, metaKey: boolean, altKey: boolean, shiftKey: boolean }} e
 * @param {string} kind the host's kind
 * @returns {string | undefined}
 */
export function actionOfKey(e, kind) {
  if (!(e.ctrlKey || e.metaKey)) return undefined;
  const key = e.key.toLowerCase();
  for (const k of KEYS) {
    if (k.key !== key) continue;
    if (k.alt && !e.altKey) continue;
    if (k.shift && !e.shiftKey) continue;
    if (k.browserAlt && kind !== 'desktop' && !e.altKey) continue;
    return k.act;
  }
  return undefined;
}

/**
 * Runs the window's actions from the keyboard.
 * @param {{ host: { kind: string } }} win
 * @param {Record<string, () => unknown>} acts
 */
export function wireKeys(win, acts) {
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.isComposing) return;
    const act = actionOfKey(e, win.host.kind);
    if (!act) return;
    e.preventDefault();
    // One question at a time: while one is open the keys only keep the browser's own actions away.
    if (document.getElementById('ask').open) return;
    acts[act]();
  });
}
