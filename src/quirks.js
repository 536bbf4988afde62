// What WebKitGTK, the desktop program's web view on these machines, hands a screen reader
// differently from Chromium (the engine of WebView2), and what the page does about it there.

/** Whether the page runs in WebKitGTK (or another WebKit): WebKit, and neither Chromium nor Gecko. */
export const WEBKIT = typeof navigator !== 'undefined' && !('userAgentData' in navigator)
  && /AppleWebKit/.test(navigator.userAgent ?? '') && !/Chrome\//.test(navigator.userAgent ?? '');

/**
 * An `a` carrying an `href` is handed over as one character of its line while all of its words
 * are given, so from the first link on every line is read in pieces ("ore digging. W"); an `a`
 * with no `href`, given the link role, keeps the lines whole and is still a link. There a link's
 * address waits in `data-href`.
 */
export const LINK_ADDRESS_ASIDE = WEBKIT;

/**
 * Any button with `aria-haspopup` is handed over as a combo box, which it is not; `aria-expanded`
 * alone still tells that it opens and whether it is open.
 */
export const POPUP_BUTTON_AS_COMBO = WEBKIT;

/**
 * Orca reads the sheet there as one text field and speaks only a line's words as the caret
 * reaches it, never a line's role or description; so each line that is more than plain text ends
 * with its kind in words the eye does not see ("Title, Heading 2"). Those words stand after the
 * line's own: a text the sheet does not edit anywhere else in a line splits WebKitGTK's lines
 * wrongly for the reader.
 */
export const KIND_IN_TEXT = WEBKIT;

/**
 * The page's live regions and the name of the control with the focus reach no screen reader
 * there: the web view sends no event for a region's new words, nor for a new name, and Orca's
 * script for it has no live regions. The window's own status notice says them instead.
 */
export const LIVE_REGIONS_UNHEARD = WEBKIT;

/**
 * Lines there follow the places a caret can be: a block with none (a locked table, picture or
 * code, which the browser may not edit) joins the line before it, the caret passes over it in
 * silence, and its words have no text attributes, so Orca reads nothing of them. Such a block is
 * left editable there: its heading ("Table, kept as it is"), each cell and each line of code are
 * lines the caret stops on. The editor takes every edit itself and changes no locked line, so a
 * key pressed there still changes nothing.
 */
export const LOCKED_LINES_EDITABLE = WEBKIT;

/**
 * A picture (`img`, or anything with the image role) is counted there as a character of the
 * sheet for the places a reader asks about but is no character of the words it is handed, as an
 * `a` with an `href` is, so every later line is read in pieces. A picture is drawn there as its
 * box's background, and its description is said after the box's heading.
 */
export const PICTURE_AS_BACKDROP = WEBKIT;
