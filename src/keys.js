// Which key a key event names, whatever the web view calls it. Every key handler of the window
// and the sheet compares keys through `keyOf`, so a web view's quirk is mended here once.

/**
 * WebKitGTK names Shift+Tab "Unidentified": X gives that key as ISO_Left_Tab, which the web view
 * has no key name for, though its `code` is still "Tab". A key it cannot name is taken by its
 * place on the keyboard, for the keys that type nothing.
 */
const UNNAMED_BY_CODE = {
  Tab: 'Tab', Enter: 'Enter', NumpadEnter: 'Enter', Escape: 'Escape', Delete: 'Delete', Backspace: 'Backspace',
  ArrowUp: 'ArrowUp', ArrowDown: 'ArrowDown', ArrowLeft: 'ArrowLeft', ArrowRight: 'ArrowRight', Home: 'Home', End: 'End',
  PageUp: 'PageUp', PageDown: 'PageDown', F6: 'F6',
};

/**
 * The key's name as the standard has it ("Tab", "Escape", "a"), mending a web view's unnamed keys.
 * @param {{ key?: string, code?: string }} e
 * @returns {string}
 */
export function keyOf(e) {
  const key = e.key ?? '';
  if (key !== 'Unidentified' && key !== '') return key;
  return UNNAMED_BY_CODE[e.code ?? ''] ?? key;
}
