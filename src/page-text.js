// Text rules of the page: what counts as white space, what the format cannot carry,
// which link addresses must never be made clickable, and the counts the window shows.

/** White space as the page understands it (the hard break, U+000A, included): code unit ranges. */
const WHITE_RANGES = [[0x09, 0x0d], [0x20, 0x20], [0xa0, 0xa0], [0x1680, 0x1680], [0x2000, 0x200a],
  [0x2028, 0x2029], [0x202f, 0x202f], [0x205f, 0x205f], [0x3000, 0x3000], [0xfeff, 0xfeff]];

const hex = (c) => '\\u' + c.toString(16).toUpperCase().padStart(4, '0');

/** The same white space, as the inside of a regular expression's character class. */
export const WHITE_SPACE = WHITE_RANGES.map(([a, b]) => (a === b ? hex(a) : `${hex(a)}-${hex(b)}`)).join('');

/** The same white space by code unit, for counting words without making a list of them. */
const IS_WHITE = new Uint8Array(0x10000);
for (const [a, b] of WHITE_RANGES) IS_WHITE.fill(1, a, b + 1);

const ALL_WHITE = new RegExp(`^[${WHITE_SPACE}]*$`);
const EDGE_WHITE = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, 'g');
const HREF_NOISE = new RegExp(`[${WHITE_SPACE}\\u0000-\\u001F]`, 'g');
const DANGEROUS_SCHEME = /^(?:javascript|data|vbscript):/i;
const NEEDS_CLEANING = /[\u0000-\u0008\u000B-\u001F\uD800-\uDFFF\uFFFE\uFFFF]/;

/** Whether a text is empty or white space only. */
export function isAllWhite(/** @type {string} */ s) {
  return ALL_WHITE.test(s);
}

/** A text without the white space at either end. */
export function trimWhite(/** @type {string} */ s) {
  return s.replace(EDGE_WHITE, '');
}

/** How many words (maximal runs of other than white space) a text holds. */
export function countWords(/** @type {string} */ s) {
  let n = 0;
  let white = true;
  for (let k = 0; k < s.length; k++) {
    const w = IS_WHITE[s.charCodeAt(k)] === 1;
    if (white && !w) n++;
    white = w;
  }
  return n;
}

/** A letter or a directional mark: the characters that set a paragraph's direction. */
const STRONG = /[\p{L}\u200E\u200F\u061C]/u;
/** The letters and marks of the scripts written from right to left. */
const RIGHT_TO_LEFT = /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Adlam}\p{Script=Hanifi_Rohingya}\p{Script=Yezidi}\p{Script=Mende_Kikakui}\p{Script=Imperial_Aramaic}\p{Script=Phoenician}\p{Script=Old_South_Arabian}\p{Script=Avestan}\u200F\u061C]/u;

/**
 * Whether a text runs from right to left: its first letter (or directional mark) belongs to a
 * right-to-left script, as a browser decides for an element marked `dir="auto"`. A text with no
 * letter runs from left to right.
 */
export function isRightToLeft(/** @type {string} */ s) {
  const first = STRONG.exec(s);
  return !!first && RIGHT_TO_LEFT.test(first[0]);
}

/**
 * Text brought in by an edit, with what the format cannot carry replaced one code unit
 * for one, so that lengths never change: CR, VT and FF become hard breaks, other control
 * characters their Control Pictures, U+FFFE/U+FFFF and unpaired surrogates U+FFFD.
 * @param {string} s
 * @returns {string}
 */
export function cleanText(s) {
  if (!NEEDS_CLEANING.test(s)) return s;
  let out = '';
  for (let k = 0; k < s.length; k++) {
    const c = s.charCodeAt(k);
    if (c === 0x0d || c === 0x0b || c === 0x0c) out += '\n';
    else if (c < 0x20 && c !== 0x09 && c !== 0x0a) out += String.fromCharCode(0x2400 + c);
    else if (c === 0xfffe || c === 0xffff) out += '\uFFFD';
    else if (c >= 0xd800 && c <= 0xdbff) {
      const next = s.charCodeAt(k + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        out += s[k] + s[k + 1];
        k++;
      } else out += '\uFFFD';
    } else if (c >= 0xdc00 && c <= 0xdfff) out += '\uFFFD';
    else out += s[k];
  }
  return out;
}

/**
 * Whether a link to this address must not be made clickable: after dropping white space
 * and control characters anywhere in it, it names a script or data scheme.
 * @param {string | null | undefined} href
 * @returns {boolean}
 */
export function isDangerousHref(href) {
  return DANGEROUS_SCHEME.test(String(href ?? '').replace(HREF_NOISE, ''));
}
