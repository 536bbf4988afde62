// A long sheet in the desktop program's own web view (WebKitGTK, the real window under Xvfb when
// there is no display, driven through WebKitWebDriver): far lines left out of layout must not
// change where keys, clicks and selections land.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newQib } from '../src/qib.js';
import { KEYS } from './support/webdriver.js';
import { display, missing, workspace } from './support/desktop.js';

const why = missing();
const N = 10000;

/**
 * Opens a sheet of `n` lines ("line 0", "line 1", ...) in the program on a display of its own,
 * once the tests of the suite begin, and closes it after them; gives the session.
 */
function longSheetWindow(n) {
  const w = { s: null, screen: null, ws: null };
  before(async () => {
    w.screen = await display();
    w.ws = workspace(w.screen.name);
    mkdirSync(join(w.ws.root, 'sheets'), { recursive: true });
    const path = join(w.ws.root, 'sheets', 'Long.qib');
    const blocks = Array.from({ length: n }, (_, k) => ({ type: 'para', words: `line ${k}` }));
    writeFileSync(path, await newQib({ title: 'Long', blocks }));
    w.s = await w.ws.start([path], { ready: 'return globalThis.ruvo?.ready === true && ruvo.tabs.length === 1' });
    await w.s.until('return ruvo.editor.settled().then(() => true)', { what: 'the sheet settled' });
  });
  after(async () => {
    await w.s?.end();
    w.ws?.remove();
    await w.screen?.stop();
  });
  return w;
}

/** The calls the tests make on the window's session, passed on to it once it is open. */
const session = (w) => Object.fromEntries(['run', 'until', 'keys', 'chord', 'click'].map((name) => [name, (...a) => w.s[name](...a)]));

describe('a long sheet in the desktop web view', { skip: why ?? false }, () => {
  const w = longSheetWindow(N);
  const s = session(w);

  const frames = () => s.run('for (let k = 0; k < 2; k++) await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)))');
  const text = (k) => s.run('return ruvo.editor.page.lines[args[0]].runs.map((r) => r.text).join("")', k);
  const caret = () => s.run('const c = ruvo.editor.selection(); return c && [c.a.line, c.a.off, c.b.line, c.b.off]');
  /** Whether line k is laid out and within the sheet's panel on screen. */
  const onScreen = (k) => s.run(`const el = ruvo.editor.root.children[args[0]];
    const box = document.getElementById('sheet').getBoundingClientRect();
    if (!el.getClientRects().length) return false;
    const r = el.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom`, k);
  const laidOut = () => s.run(`return [...ruvo.editor.root.children].filter((e) => e.getClientRects().length
    && !e.hasAttribute('data-gap')).length`);

  test('far lines are left out of layout, the sheet standing as tall as it would whole', async () => {
    const count = await laidOut();
    assert.ok(count < 600, `${count} lines laid out`);
    const [ours, whole] = await s.run(`const root = ruvo.editor.root; const box = document.getElementById('sheet');
      const ours = box.scrollHeight;
      const marks = [...root.children].map((e) => [e, e.getAttribute('data-off'), e.getAttribute('data-gap'), e.getAttribute('style')]);
      for (const [e] of marks) { e.removeAttribute('data-off'); e.removeAttribute('data-gap'); }
      const whole = box.scrollHeight;
      for (const [e, o, g, st] of marks) {
        if (o != null) e.setAttribute('data-off', o);
        if (g != null) e.setAttribute('data-gap', g);
        if (st != null) e.setAttribute('style', st); else e.removeAttribute('style');
      }
      return [ours, whole];`);
    assert.ok(Math.abs(ours - whole) < 2, `${ours} px against ${whole} px with every line laid out`);
  });

  test('keys take the caret into far lines, and letters typed land where it is', async () => {
    await s.click('#page');
    await s.chord(KEYS.control, KEYS.end);
    await frames();
    assert.deepEqual(await caret(), [N - 1, `line ${N - 1}`.length, N - 1, `line ${N - 1}`.length]);
    await s.keys('Z');
    assert.equal(await text(N - 1), `line ${N - 1}Z`);
    assert.equal(await onScreen(N - 1), true, 'the end is on screen');

    await s.chord(KEYS.control, KEYS.home);
    await s.keys(KEYS.down.repeat(150));
    await frames();
    assert.deepEqual(await caret(), [150, 0, 150, 0]);
    await s.keys('Q');
    assert.equal(await text(150), 'Qline 150');
    assert.equal(await onScreen(150), true, 'line 150 is on screen');

    await s.keys(KEYS.pageDown.repeat(6));
    await frames();
    const [k, off] = await caret();
    assert.ok(k > 200, `the caret went down to line ${k}`);
    await s.keys('P');
    const now = await text(k);
    assert.equal(now.slice(off, off + 1), 'P', `line ${k} reads "${now}"`);
    assert.equal(await onScreen(k), true, `line ${k} is on screen`);
  });

  test('a click on a line brought on screen by scrolling puts the caret there', async () => {
    await s.run(`const box = document.getElementById('sheet'); box.scrollTop = box.scrollHeight * 0.6`);
    await frames();
    const k = await s.run(`const box = document.getElementById('sheet').getBoundingClientRect();
      const el = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('[data-l]');
      return el ? Number(el.dataset.l) : null`);
    assert.ok(k > N * 0.5 && k < N * 0.7, `line ${k} in the middle of the panel`);
    await s.click(`#page > [data-l="${k}"]`);
    await s.keys('C');
    assert.match(await text(k), /C/, `line ${k} took the letter`);
  });

  test('a selection of the whole sheet is typed over as one edit, and undone whole', async () => {
    const before = await s.run('return ruvo.editor.page.lines.map((l) => l.runs.map((r) => r.text).join(""))');
    await s.chord(KEYS.control, 'a');
    await frames();
    assert.deepEqual(await caret(), [0, 0, N - 1, before[N - 1].length]);
    await s.keys('x');
    assert.deepEqual(await s.run('return ruvo.editor.page.lines.map((l) => l.runs.map((r) => r.text).join(""))'), ['x']);
    await s.chord(KEYS.control, 'z');
    await frames();
    assert.deepEqual(await s.run('return ruvo.editor.page.lines.map((l) => l.runs.map((r) => r.text).join(""))'), before);
    const count = await laidOut();
    assert.ok(count < 600, `${count} lines laid out after the undo`);
  });
});

describe('a sheet of 100,000 lines in the desktop web view', { skip: why ?? false }, () => {
  const w = longSheetWindow(100000);
  const s = session(w);

  test('a caret placed near the top after typing far down is on screen the next frame', async () => {
    // Asked for layout in the frame's callback that had it scroll to the caret, the web view did
    // not answer for minutes here (the page's script waits a minute at most).
    const place = (k, off) => s.run(`const ed = ruvo.editor; ed.focus(); ed.select({ a: { line: args[0], off: args[1] } });
      for (let j = 0; j < 2; j++) await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
      const c = ed.selection(); const el = ed.root.children[args[0]]; const box = document.getElementById('sheet').getBoundingClientRect();
      const r = el.getBoundingClientRect();
      return [c && c.b.line, c && c.b.off, !!el.getClientRects().length && r.bottom > box.top && r.top < box.bottom];`, k, off);
    assert.deepEqual(await place(50000, 3), [50000, 3, true]);
    await s.keys('ab');
    await s.keys(KEYS.enter);
    assert.deepEqual(await place(20, 0), [20, 0, true], 'near the top');
    assert.deepEqual(await s.run('return [ruvo.editor.page.lines.length, ruvo.editor.page.lines[50000].runs[0].text]'), [100001, 'linab']);
  });

  test('the line a caret left is out of layout only once the web view has looked at it', async () => {
    // WebKitGTK looks again at where the selection stood, in a task of its own a moment after it
    // moved; with that line taken out of layout meanwhile (here by the scroll's pass, run in the
    // same task, as when the frame comes first on a busy machine), it did not answer for minutes.
    const frames = 'for (let j = 0; j < 2; j++) await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));';
    const was = await s.run(`const ed = ruvo.editor; ed.focus(); ed.select({ a: { line: 70000, off: 0 } }); ${frames}
      return ed.page.lines[70000].runs[0].text;`);
    const [left, at, line] = await s.run(`const ed = ruvo.editor; const box = document.getElementById('sheet');
      box.scrollTop = 0;
      ed.select({ a: { line: 30, off: 1 } }, { scroll: false });
      ed.measure('scroll');
      ${frames}
      await ed.settled();
      const c = ed.selection();
      return [!ed.root.children[70000].getClientRects().length, c && [c.b.line, c.b.off], ed.page.lines[70000].runs[0].text];`);
    assert.deepEqual([left, at, line], [true, [30, 1], was], 'the line left is out of layout again, the caret where it was put');
  });

  test('a long part is inflated in turns, other tasks running in between', async () => {
    // The web view inflates all it is handed in one go: 25 MB held the window 0.4 s.
    const [ticks, size, length] = await s.run(`const { readZip, writeZip } = await import('./qib.js');
      const text = Array.from({ length: 4000000 }, (_, k) => (k * 7919) % 100003).join(' ');
      const data = new TextEncoder().encode(text);
      const [entry] = readZip(await writeZip([{ name: 'numbers.txt', data }]));
      let ticks = 0, ticking = true;
      const ch = new MessageChannel();
      ch.port1.onmessage = () => { ticks++; if (ticking) ch.port2.postMessage(null); };
      ch.port2.postMessage(null);
      const out = await entry.data();
      ticking = false;
      ch.port1.close();
      return [ticks, data.length, out.length];`);
    assert.equal(length, size);
    assert.ok(ticks >= 4, `${ticks} other tasks while ${size} bytes were inflated`);
  });
});

describe('a sheet longer than is built at once, in the desktop web view', { skip: why ?? false }, () => {
  test('is built by turns, the window answering between them, every line in order once built', async (t) => {
    const screen = await display();
    const ws = workspace(screen.name);
    t.after(async () => { ws.remove(); await screen.stop(); });
    mkdirSync(join(ws.root, 'sheets'), { recursive: true });
    const path = join(ws.root, 'sheets', 'Longer.qib');
    const n = 20000;
    writeFileSync(path, await newQib({ title: 'Longer', blocks: Array.from({ length: n }, (_, k) => ({ type: 'para', words: `line ${k}` })) }));
    const s = await ws.start([path], { ready: 'return globalThis.ruvo?.ready === true && ruvo.tabs.length === 1' });
    t.after(() => s.end());
    // Opened again from its bytes; a task of the window's own, after each frame, notes how much
    // of the sheet is built and whether it ends in a line laid out: WebKitGTK, given a sheet
    // ending in thousands of lines out of layout, held the window 4.9 s laying it out.
    const [lines, seen, ordered, laidOut] = await s.run(`const bytes = await ruvoShell.invoke('read_file', { path: args[0] });
      await ruvo.addTab({ name: 'Again.qib', bytes });
      const root = ruvo.editor.root;
      const seen = [];
      while (root.children.length < args[1] && seen.length < 100) {
        const last = root.lastElementChild;
        seen.push([root.children.length, last.getClientRects().length > 0 && !last.hasAttribute('data-gap')]);
        await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
      }
      await ruvo.editor.settled();
      const kids = [...root.children];
      return [ruvo.editor.page.lines.length, seen, kids.every((e, k) => e.getAttribute('data-l') === String(k)),
        kids.filter((e) => e.getClientRects().length && !e.hasAttribute('data-gap')).length]`, path, n);
    assert.equal(lines, n);
    assert.ok(seen.length >= 2, `the sheet seen part-built ${seen.length} times: ${JSON.stringify(seen)}`);
    assert.deepEqual(seen.filter(([, ends]) => !ends), [], 'a part-built sheet ends in a line laid out');
    assert.ok(ordered, 'every line element in order, numbered');
    assert.ok(laidOut < 600, `${laidOut} lines laid out`);
  });
});
