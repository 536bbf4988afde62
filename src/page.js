// The page model: the sheet's page as lines of marked runs, with every edit, search,
// paste, undo snapshots and counts. No screen, no input or output.

export {
  TEXT_TYPES, MAX_DEPTH, INLINE_FLAGS, readPage, readPageInTurns, writePage, normaliseLists, touch, runsToKids,
  lineText, lineLength, lineAttr, markKey, normalise, sliceRuns, spliceRuns, marksAt, copyMarks,
  isText, addLine, removeLine, freshId, runsEqual, marksEqual,
} from './page-lines.js';
export { cleanText, isDangerousHref, isRightToLeft, WHITE_SPACE } from './page-text.js';
export {
  ordered, deleteRange, insertText, splitLine, split, breakLine, joinBackward, joinForward,
  textLineNear, styleOf, setStyle, listKindOf, toggleList, indent, outdent, isTodo, isDone,
  toggleDone, hasMark, setMark, toggleMark, setLink, linkAt, pasteText,
} from './page-edits.js';
export { findMatches, countMatches, replaceMatch, replaceAll, replaceMatches } from './page-find.js';
export { snapshotAround, settleSnapshot } from './page-snapshot.js';
export { snapshot, restore } from './page-snapshot.js';
export { wordCount, wordCountInTurns, firstWords } from './page-counts.js';
