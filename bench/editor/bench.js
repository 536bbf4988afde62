// The page side of the editor benchmark: mounts Quib Ruvo's Editor, ProseMirror or Lexical on the same
// sheet and times, from the key event's own time stamp, the work a key causes.
import { Editor } from '/src/editor.js';
import { readPage } from '/src/page.js';
import { parseXml } from '/src/qib.js';
import { sheetBlocks } from '/bench/editor/sheet.js';
import { Schema } from 'prosemirror-model';
import { EditorState, TextSelection } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { nodes as basicNodes, marks as basicMarks } from 'prosemirror-schema-basic';
import OrderedMap from 'orderedmap';
import { addListNodes } from 'prosemirror-schema-list';
import { baseKeymap, toggleMark } from 'prosemirror-commands';
import { history, undo, redo } from 'prosemirror-history';
import { keymap } from 'prosemirror-keymap';
import { createEditor, $getRoot, $createParagraphNode, $createTextNode } from 'lexical';
import { registerRichText, HeadingNode, QuoteNode, $createHeadingNode } from '@lexical/rich-text';
import { registerHistory, createEmptyHistoryState } from '@lexical/history';
import { registerList, ListNode, ListItemNode, $createListNode, $createListItemNode } from '@lexical/list';

const afterTask = () => new Promise((ok) => { const ch = new MessageChannel(); ch.port1.onmessage = () => ok(); ch.port2.postMessage(0); });
const afterFrame = () => new Promise((ok) => requestAnimationFrame(() => afterTask().then(ok)));

/**
 * Every face the sheets use. They are loaded before a sheet is mounted: a face arriving after the
 * first paint makes the browser lay the whole sheet out again, for either editor, and that would
 * land on whichever figure happened to be measured next.
 */
const FACES = ['400 1em "Source Sans 3"', 'italic 400 1em "Source Sans 3"', '700 1em "Source Sans 3"',
  'italic 700 1em "Source Sans 3"', '600 1em "Instrument Sans"'];
const loadFonts = () => Promise.all(FACES.map((f) => document.fonts.load(f)));

/** Callbacks as the window gives them: the state for the toolbar after every edit and caret move. */
const WINDOW_OPTS = { onState: (s) => { window.lastState = s; }, onChange: () => {} };

let ed = null;
let mounted = { t0: 0, first: 0, full: Promise.resolve(0) };
let view = null;
let lex = null;
let middle = 0;

function sheetXml(blocks) {
  const runXml = (r) => (r.b ? `<b>${r.text}</b>` : r.i ? `<i>${r.text}</i>` : r.text);
  let xml = '<content>\n';
  for (let k = 0; k < blocks.length; k++) {
    const blk = blocks[k];
    if (blk.type === 'item') {
      xml += '<list kind="bullet">';
      for (; k < blocks.length && blocks[k].type === 'item'; k++) xml += `<item>${blocks[k].runs.map(runXml).join('')}</item>`;
      k--;
      xml += '</list>\n';
    } else if (blk.type === 'heading') {
      xml += `<heading level="2">${blk.runs.map(runXml).join('')}</heading>\n`;
    } else {
      xml += `<para>${blk.runs.map(runXml).join('')}</para>\n`;
    }
  }
  return xml + '</content>\n';
}

const pmSchema = new Schema({ nodes: addListNodes(OrderedMap.from(basicNodes), 'paragraph block*', 'block'), marks: basicMarks });

function pmDoc(blocks) {
  const s = pmSchema;
  const inline = (runs) => runs.map((r) => s.text(r.text, r.b ? [s.marks.strong.create()] : r.i ? [s.marks.em.create()] : []));
  const kids = [];
  for (let k = 0; k < blocks.length; k++) {
    const blk = blocks[k];
    if (blk.type === 'item') {
      const items = [];
      for (; k < blocks.length && blocks[k].type === 'item'; k++) items.push(s.nodes.list_item.create(null, s.nodes.paragraph.create(null, inline(blocks[k].runs))));
      k--;
      kids.push(s.nodes.bullet_list.create(null, items));
    } else if (blk.type === 'heading') {
      kids.push(s.nodes.heading.create({ level: 2 }, inline(blk.runs)));
    } else {
      kids.push(s.nodes.paragraph.create(null, inline(blk.runs)));
    }
  }
  return s.nodes.doc.create(null, kids);
}

/** Fills a Lexical editor's root with the sheet's blocks, inside an update. */
function lexFill(blocks) {
  const inline = (runs) => runs.map((r) => {
    const t = $createTextNode(r.text);
    if (r.b) t.toggleFormat('bold');
    else if (r.i) t.toggleFormat('italic');
    return t;
  });
  const root = $getRoot();
  for (let k = 0; k < blocks.length; k++) {
    const blk = blocks[k];
    if (blk.type === 'item') {
      const list = $createListNode('bullet');
      for (; k < blocks.length && blocks[k].type === 'item'; k++) list.append($createListItemNode().append(...inline(blocks[k].runs)));
      k--;
      root.append(list);
    } else if (blk.type === 'heading') {
      root.append($createHeadingNode('h2').append(...inline(blk.runs)));
    } else {
      root.append($createParagraphNode().append(...inline(blk.runs)));
    }
  }
}

/** A Lexical editor as its rich-text example sets one up: rich text, lists, history. */
function lexEditor(element, blocks) {
  const editor = createEditor({
    namespace: 'bench',
    nodes: [HeadingNode, QuoteNode, ListNode, ListItemNode],
    onError: (e) => { throw e; },
  });
  registerRichText(editor);
  registerList(editor);
  registerHistory(editor, createEmptyHistoryState(), 300);
  editor.setRootElement(element);
  editor.update(() => lexFill(blocks), { discrete: true });
  return editor;
}

/**
 * Mounts one editor on a sheet of `count` blocks; gives the time from mounting to the first frame.
 * @param {'ruvo'|'pm'|'lx'} which @param {number} count
 * @param {boolean|'all-shown'} contained Ruvo's lines with content-visibility, or every line shown
 */
window.mount = async (which, count, contained) => {
  await loadFonts();
  const blocks = sheetBlocks(count);
  middle = Math.floor(count / 2);
  if (which === 'ruvo') {
    const xml = sheetXml(blocks);
    const page = readPage({ entries: [], manifest: null, page: parseXml(xml), pageText: xml });
    const root = document.getElementById('page');
    root.classList.toggle('cv', contained === true);
    root.classList.toggle('all-shown', contained === 'all-shown');
    ed = new Editor(root, WINDOW_OPTS);
    window.ed = ed;
    await taskBreak();
    const t0 = performance.now();
    ed.setPage(page);
    await afterFrame();
    mounted = { t0, first: performance.now() - t0 };
    mounted.full = ed.settled().then(() => performance.now() - t0);
    return mounted.first;
  }
  if (which === 'lx') {
    const element = document.querySelector('#lx > [contenteditable]');
    await taskBreak();
    const t0 = performance.now();
    lex = lexEditor(element, blocks);
    await afterFrame();
    mounted = { t0, first: performance.now() - t0 };
    mounted.full = Promise.resolve(mounted.first);
    return mounted.first;
  }
  const state = EditorState.create({
    doc: pmDoc(blocks),
    plugins: [history(), keymap({ 'Mod-z': undo, 'Mod-Shift-z': redo, 'Mod-y': redo, 'Mod-b': toggleMark(pmSchema.marks.strong) }), keymap(baseKeymap)],
  });
  await taskBreak();
  const t0 = performance.now();
  view = new EditorView(document.getElementById('pm'), { state });
  await afterFrame();
  mounted = { t0, first: performance.now() - t0 };
  mounted.full = Promise.resolve(mounted.first);
  return mounted.first;
};

/**
 * Ends the task that made the bench's sheet, so the longest task while opening is the editor's:
 * the window reads a file in tasks of their own (bench/editor/window.js times that whole).
 * The count starts in a task of its own and the mount comes in the next: started in the task that
 * goes on to mount, it dropped that very task, whose entry begins before the start.
 */
const taskBreak = async () => {
  await new Promise((ok) => setTimeout(ok));
  window.longestTask();
  await new Promise((ok) => setTimeout(ok));
};

/**
 * The time from mounting to the sheet settled, no layout left to come: ProseMirror and Lexical
 * lay out every line for their first frame; a long Ruvo sheet leaves its lines far from the
 * screen out of layout until they come near, and is settled once the measure pass after its
 * first frame (and any building turns) is done.
 */
window.laidOut = () => mounted.full;

/**
 * Paints a small sheet once in a throwaway element, so a first paint measured next pays for
 * layout and building, not for the engine compiling the editor's code.
 */
window.warm = async (which, contained) => {
  const blocks = sheetBlocks(300);
  const tmp = document.createElement('div');
  document.body.append(tmp);
  if (which === 'ruvo') {
    const xml = sheetXml(blocks);
    tmp.id = 'page';
    tmp.classList.toggle('cv', contained === true);
    document.getElementById('page').id = 'page-later';
    new Editor(tmp, WINDOW_OPTS).setPage(readPage({ entries: [], manifest: null, page: parseXml(xml), pageText: xml }));
    await afterFrame();
    tmp.remove();
    document.getElementById('page-later').id = 'page';
    return;
  }
  if (which === 'lx') {
    const element = document.createElement('div');
    element.contentEditable = 'true';
    tmp.append(element);
    const e = lexEditor(element, blocks);
    await afterFrame();
    e.setRootElement(null);
    tmp.remove();
    return;
  }
  const v = new EditorView(tmp, { state: EditorState.create({ doc: pmDoc(blocks) }) });
  await afterFrame();
  v.destroy();
  tmp.remove();
};

/**
 * Puts the caret in a paragraph and the sheet's focus there: `where` is "middle" (a few letters
 * into the first paragraph from the middle on), "end" (the end of the last paragraph) or "join"
 * (the start of the first paragraph from the 20th line on that follows another paragraph, where
 * Backspace joins the two).
 */
window.caretAt = (where) => {
  const count = lineCount();
  const from = where === 'middle' ? middle : where === 'join' ? 20 : 0;
  const last = where === 'end';
  if (ed) {
    const lines = ed.page.lines;
    const ok = (l, i) => l.type === 'para' && (where !== 'join' || lines[i - 1]?.type === 'para');
    const k = last ? lines.findLastIndex(ok) : lines.findIndex((l, i) => i >= from && ok(l, i));
    const off = where === 'middle' ? 10 : where === 'join' ? 0 : lines[k].runs.reduce((n, r) => n + r.text.length, 0);
    ed.focus();
    ed.select({ a: { line: k, off } });
    return k;
  }
  if (lex) return lexCaretAt(where, from, last);
  let pos = -1;
  let at = -1;
  let prev = null;
  view.state.doc.forEach((node, off, index) => {
    const ok = node.type.name === 'paragraph' && (where !== 'join' || prev?.type.name === 'paragraph');
    prev = node;
    if (!ok || index < from || (pos >= 0 && !last)) return;
    at = index;
    pos = where === 'middle' ? off + 11 : where === 'join' ? off + 1 : off + node.nodeSize - 1;
  });
  view.focus();
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
  return at < 0 ? at : Math.min(at, count);
};
/** The same places in Lexical: its top-level paragraphs stand where the sheet's do. */
function lexCaretAt(where, from, last) {
  let at = -1;
  lex.update(() => {
    const kids = $getRoot().getChildren();
    const ok = (n, i) => n.getType() === 'paragraph' && (where !== 'join' || kids[i - 1]?.getType() === 'paragraph');
    at = last ? kids.findLastIndex(ok) : kids.findIndex((n, i) => i >= from && ok(n, i));
    const node = kids[at];
    const text = node.getFirstDescendant();
    if (where === 'middle' && text) {
      const off = Math.min(10, text.getTextContentSize());
      text.select(off, off);
    } else if (where === 'join') {
      node.selectStart();
    } else {
      node.selectEnd();
    }
  }, { discrete: true });
  lex.focus();
  return at;
}
window.caretInMiddle = () => window.caretAt('middle');

/**
 * The longest task since the last call, from the browser's long-task entries (50 ms and over).
 * Entries come a task late: one that started before the call is not counted after it.
 */
let longest = 0;
let since = 0;
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) if (e.startTime >= since) longest = Math.max(longest, e.duration);
}).observe({ type: 'longtask', buffered: true });
window.longestTask = () => { const t = longest; longest = 0; since = performance.now(); return t; };

/**
 * Arms a timer for the next key: from the start of its keydown dispatch to the end of the
 * handling that updates the DOM, and to just after the next frame. `until` names the event
 * whose handling ends that work; it is heard last, after the editors' own listeners: on the
 * window in the bubbling phase, or on the document for "selectionchange".
 * "keydown" for keys handled there, "beforeinput" for Ruvo's and Lexical's typing (they cancel the
 * input and edit), "input" for ProseMirror's (it reads the browser's change back as the input ends).
 */
window.armKey = (until) => {
  window.timing = new Promise((ok) => {
    let t0 = 0;
    const MODIFIERS = ['Control', 'Shift', 'Alt', 'Meta'];
    const at = until === 'selectionchange' ? document : window;
    const down = (e) => {
      if (MODIFIERS.includes(e.key)) return;
      t0 = performance.now();
      window.removeEventListener('keydown', down, true);
      at.addEventListener(until, done);
    };
    const done = () => {
      at.removeEventListener(until, done);
      queueMicrotask(() => {
        const dom = performance.now() - t0;
        afterFrame().then(() => ok({ dom, frame: performance.now() - t0 }));
      });
    };
    window.addEventListener('keydown', down, true);
  });
};

/**
 * Scrolls to the sheet's end and waits for that frame; the bench reads the main thread's time
 * around it, as the wall-clock time was mostly the wait for the display's next beat.
 */
window.scrollToEnd = async () => {
  document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight;
  await afterFrame();
};
window.scrollToTop = async () => {
  document.scrollingElement.scrollTop = 0;
  await afterFrame();
};

/** Time for the browser's own find to reach a word near the end of the sheet. */
window.findNearEnd = () => {
  const root = ed ? ed.root : lex ? lex.getRootElement() : view.dom;
  const words = root.lastElementChild.textContent.trim().split(/\s+/).slice(0, 4).join(' ');
  getSelection().removeAllRanges();
  const t0 = performance.now();
  const found = window.find(words, true, false, false, false, false, false);
  return { ms: performance.now() - t0, found };
};

function lineCount() {
  if (ed) return ed.page.lines.length;
  if (lex) return lex.getEditorState().read(() => $getRoot().getChildrenSize());
  return view.state.doc.childCount;
}
window.lineCount = lineCount;
window.ready = true;
