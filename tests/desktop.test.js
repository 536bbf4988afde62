// The desktop program end to end: the real build/quib-ruvo in a real window (Xvfb when there
// is no display), driven through WebKitWebDriver, with its data folder in a temporary place.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync, renameSync, rmSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { openQib, readZip } from '../src/qib.js';
import { KEYS } from './support/webdriver.js';
import { DRAG_SOURCE, PROGRAM, display, managedDisplay, missing, missingWindowManager, workspace } from './support/desktop.js';

const why = missing();
if (why) console.warn('[desktop tests skipped]', why);

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function until(check, what, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('gave up waiting for ' + what);
    await sleep(50);
  }
}

const tabNames = (s) => s.run('return ruvo.tabs.map((t) => t.name)');
const question = (s) => s.run(`const d = document.getElementById('ask');
  return d.open ? document.getElementById('ask-title').textContent : null`);
const answer = (s, label) => s.run(`const b = [...document.querySelectorAll('#ask-row button')]
  .find((x) => x.textContent === args[0]); b.click(); return true`, label);

/** The entries of a package by name: their stored bytes, as they sit in the zip. */
const entriesOf = (bytes) => new Map(readZip(bytes).map((e) => [e.name, Buffer.from(e.raw)]));

/** Types at the end of the sheet's first line, through the window's real keyboard input. */
async function typeAtStart(s, text) {
  await s.click('#page');
  await s.chord(KEYS.control, KEYS.home);
  await s.keys(text);
}

describe('the desktop program', { skip: why ?? false }, () => {
  let screen;
  let ws;
  before(async () => { screen = await display(); });
  after(() => screen?.stop());

  const fresh = () => {
    ws?.remove();
    ws = workspace(screen.name);
    return ws;
  };
  after(() => ws?.remove());

  test('a sheet named on the command line opens as a tab; a second start hands its sheet over and ends', async (t) => {
    const w = fresh();
    const one = await w.sheet('one.qib', 'First sheet');
    const two = await w.sheet('two.qib', 'Second sheet');
    const s = await w.start([one]);
    t.after(() => s.end());
    assert.deepEqual(await tabNames(s), ['one.qib']);
    assert.match(await s.run('return document.getElementById("page").textContent'), /First sheet/);

    const second = await w.run([two, 'relative.qib', join(w.root, 'not-a-sheet.txt')]);
    assert.equal(second.code, 0, second.out);
    assert.deepEqual(await until(async () => {
      const names = await tabNames(s);
      return names.length === 2 && names;
    }, 'the handed-over tab'), ['one.qib', 'two.qib']);
    assert.equal(w.pids().length, 1, 'the second start ended');

    const shot = await s.screenshot();
    mkdirSync(join(w.root, 'shots'), { recursive: true });
    writeFileSync(join(process.env.RUVO_SHOTS ?? join(w.root, 'shots'), 'desktop-window.png'), shot);
    assert.equal(shot.subarray(1, 4).toString(), 'PNG');
  });

  test('typing and Ctrl+S write the sheet: the words land and every other part is byte for byte as it was', async (t) => {
    const w = fresh();
    const names = ['plain.qib', '50% #1 naïve Ωμέγα 日本.qib'];
    for (const name of names) {
      const path = await w.sheet(name, 'kept words');
      const before = entriesOf(readFileSync(path));
      const s = await w.start([path]);
      t.after(() => s.end());
      assert.deepEqual(await tabNames(s), [name]);
      await typeAtStart(s, 'Typed ');
      await s.chord(KEYS.control, 's');
      const doc = await until(async () => {
        const d = await openQib(readFileSync(path)).catch(() => null);
        return d && d.pageText.includes('Typed kept words') && d;
      }, 'the saved words in ' + name);
      assert.ok(doc);
      const now = entriesOf(readFileSync(path));
      assert.deepEqual([...now.keys()], [...before.keys()]);
      for (const [entry, raw] of before) {
        if (entry === 'document/content.xml' || entry === 'manifest.xml') continue;
        assert.ok(raw.equals(now.get(entry)), entry + ' is unchanged');
      }
      assert.equal(existsSync(path + '.ruvo-saving'), false);
      assert.equal(await s.run('return ruvo.tabs[0].version === ruvo.tabs[0].savedVersion'), true);
      await s.end();
    }
  });

  test('a sheet whose name is not UTF-8 opens, saves and hands over as that very file, and a refused save of it is answered', async (t) => {
    const w = fresh();
    const named = (text) => Buffer.from(join(w.root, 'sheets', text), 'latin1');
    // The person's Latin-1 names, and another user's sheet under the name "\xFFold" would be
    // repaired to.
    const mine = named('\xFFold.qib'), theirs = named('\xE9t\xE9.qib');
    const planted = Buffer.from(join(w.root, 'sheets', '\uFFFDold.qib'));
    for (const [path, words] of [[mine, 'Mine'], [theirs, 'Second'], [planted, 'Planted']])
      renameSync(await w.sheet('making.qib', words), path);
    const plantedBytes = readFileSync(planted);

    const s = await w.start([], { binary: w.launcher('first.sh', [mine]) });
    t.after(() => s.end());
    assert.deepEqual(await tabNames(s), ['\uFFFDold.qib']);
    assert.equal(await s.run('return ruvo.tabs[0].ref.path.split("\\0")[0]'), join(w.root, 'sheets', '\uFFFDold.qib'));
    await typeAtStart(s, 'Typed ');
    await s.chord(KEYS.control, 's');
    await until(async () => (await openQib(readFileSync(mine)).catch(() => null))?.pageText.includes('Typed Mine'),
      'the saved words in the sheet named in Latin-1');
    assert.ok(readFileSync(planted).equals(plantedBytes), 'the planted sheet is untouched');

    const second = await w.run([], { binary: w.launcher('second.sh', [theirs]) });
    assert.equal(second.code, 0, second.out);
    await until(async () => (await tabNames(s)).length === 2, 'the handed-over tab');
    assert.match(await s.run('return ruvo.tabs[1].doc.pageText'), /Second/);

    // The sheet's place taken by a folder: the rename is refused and the copy kept beside it.
    rmSync(mine);
    mkdirSync(mine);
    const answer = await s.run(`return await ruvoShell.invoke('write_file', new Uint8Array([1, 2]),
      { 'x-path': ruvo.tabs[0].ref.path })`);
    assert.equal(answer.status, 'refused');
    assert.equal(answer.kept.split('\0')[0], join(w.root, 'sheets', '\uFFFDold.qib.ruvo-saving'));
    assert.deepEqual([...readFileSync(Buffer.concat([mine, Buffer.from('.ruvo-saving')]))], [1, 2]);
    assert.equal(w.pids().length, 1, 'the editor is still running');
    assert.equal(await s.run('return ruvo.tabs.length'), 2);
  });

  test('a sheet changed behind the editor’s back raises the question before it is saved over', async (t) => {
    const w = fresh();
    const path = await w.sheet('shared.qib', 'Mine');
    const s = await w.start([path]);
    t.after(() => s.end());
    await typeAtStart(s, 'More ');
    await w.sheet('shared.qib', 'Someone else’s words');
    const theirs = readFileSync(path);
    await s.chord(KEYS.control, 's');
    assert.equal(await until(() => question(s), 'the question'), 'shared.qib has changed since you opened it');
    await answer(s, 'Cancel');
    await until(async () => !(await question(s)), 'the question to close');
    assert.ok(readFileSync(path).equals(theirs), 'the other words are still on disk');
  });

  test('a killed editor’s unsaved words are offered at the next start', async () => {
    const w = fresh();
    const path = await w.sheet('crash.qib', 'Before');
    const s = await w.start([path]);
    await typeAtStart(s, 'Unsaved ');
    const recovery = join(w.dataFolder, 'recovery');
    await until(() => existsSync(recovery) && readdirSync(recovery).some((n) => n.endsWith('.json')), 'a recovery copy');
    for (const pid of w.pids()) process.kill(pid, 'SIGKILL');
    await until(() => w.pids().length === 0, 'the editor to end');
    await s.end();

    const again = await w.start([], { ready: 'return Boolean(globalThis.ruvo)' });
    try {
      assert.equal(await until(() => question(again), 'the recovery offer'), 'Unsaved changes to crash.qib');
    } finally {
      await again.end();
    }
  });

  test('a command for a path never granted is refused, and the file is not touched', async (t) => {
    const w = fresh();
    const given = await w.sheet('given.qib', 'Given');
    const other = await w.sheet('other.qib', 'Not given');
    const otherBytes = readFileSync(other);
    const s = await w.start([given]);
    t.after(() => s.end());
    const refused = await s.run(`const out = [];
      for (const call of [() => ruvoShell.invoke('read_file', { path: args[0] }),
                          () => ruvoShell.invoke('file_hash', { path: args[0] }),
                          () => ruvoShell.invoke('write_file', new Uint8Array([1, 2, 3]), { 'x-path': args[0] })]) {
        try { await call(); out.push('answered'); } catch (e) { out.push(e.message); }
      }
      return out;`, other);
    assert.deepEqual(refused, Array(3).fill('Quib Ruvo was not given that file.'));
    assert.ok(readFileSync(other).equals(otherBytes));
    // The granted one is served, as raw bytes.
    assert.equal(await s.run(`return (await ruvoShell.invoke('read_file', { path: args[0] })).length`, given),
      readFileSync(given).length);
  });

  test('closing the window with an unsaved tab asks first; Cancel keeps it, Don’t save closes it', async () => {
    const w = fresh();
    const path = await w.sheet('close.qib', 'Words');
    const original = readFileSync(path);
    const s = await w.start([path]);
    try {
      await typeAtStart(s, 'Unsaved ');
      await s.run('ruvo.host.close(); return true');
      assert.equal(await until(() => question(s), 'the close question'), 'Save the changes to close.qib?');
      await answer(s, 'Cancel');
      await until(async () => !(await question(s)), 'the question to close');
      assert.equal(w.pids().length, 1, 'the window stays');
      assert.deepEqual(await tabNames(s), ['close.qib']);

      await s.run('ruvo.host.close(); return true');
      await until(() => question(s), 'the close question again');
      await answer(s, 'Don’t save');
      await until(() => w.pids().length === 0, 'the editor to end');
      assert.ok(readFileSync(path).equals(original), 'nothing was written');
    } finally {
      await s.end();
    }
  });

  test('without a display the program says it could not start', async () => {
    const w = fresh();
    const env = { ...w.env };
    delete env.DISPLAY;
    const { spawnSync } = await import('node:child_process');
    const run = spawnSync(PROGRAM, [], { env, encoding: 'utf8' });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /^Quib Ruvo could not start: no display/m);
  });
});

// Bare Xvfb answers no window-manager request, so the window's own buttons and its title bar
// are tried on a display with a window manager, through real pointer events.
const noManager = why ?? missingWindowManager();
describe('the window’s own buttons and title bar, under a window manager', { skip: noManager ?? false }, () => {
  let screen;
  let ws;
  before(async () => { screen = await managedDisplay(); });
  after(() => { ws?.remove(); screen?.stop(); });

  const geometry = (id) => Object.fromEntries(screen.xdotool('getwindowgeometry', '--shell', id)
    .split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));

  test('maximise and restore, a drag on the title bar, minimise and a hand-over bringing it back, close', async (t) => {
    ws = workspace(screen.name);
    const one = await ws.sheet('one.qib', 'First sheet');
    const two = await ws.sheet('two.qib', 'Second sheet');
    const s = await ws.start([one]);
    t.after(() => s.end());
    const [pid] = ws.pids();
    const id = screen.xdotool('search', '--sync', '--onlyvisible', '--pid', String(pid)).split('\n')[0];
    const label = () => s.run('return document.getElementById("win-max").getAttribute("aria-label")');
    assert.equal(await s.run('return document.getElementById("winbtns").hidden'), false);
    const first = geometry(id);
    assert.ok(first.WIDTH < 1280, `the window starts smaller than the screen (${first.WIDTH})`);

    await s.click('#win-max');
    await until(() => geometry(id).WIDTH === 1280, 'the window to fill the screen');
    await until(async () => (await label()) === 'Restore', 'the button to offer Restore');
    await s.click('#win-max');
    await until(() => geometry(id).WIDTH === first.WIDTH, 'the window to come back to its size');
    await until(async () => (await label()) === 'Maximise', 'the button to offer Maximise');

    // A press on the file name (a bare part of the title bar) held and moved carries the window.
    const at = geometry(id);
    const spot = await s.run(`const r = document.getElementById('filename').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`);
    screen.xdotool('mousemove', String(at.X + spot[0]), String(at.Y + spot[1]));
    screen.xdotool('mousedown', '1');
    await sleep(300);
    for (let step = 1; step <= 10; step++) {
      screen.xdotool('mousemove', String(at.X + spot[0] + step * 12), String(at.Y + spot[1] + step * 8));
      await sleep(30);
    }
    screen.xdotool('mouseup', '1');
    const moved = await until(() => {
      const g = geometry(id);
      return g.X === at.X + 120 && g.Y === at.Y + 80 && g;
    }, 'the window to follow the pointer');
    assert.equal(moved.WIDTH, at.WIDTH, 'a drag moves the window, it does not resize it');

    // These two are pressed from the page, after the command has answered: a WebDriver click
    // waits for the page to draw again after its events, which a window going down to the task
    // bar may not do until it comes back, and which a window closing never does.
    const press = (id) => s.run(`setTimeout(() => document.getElementById('${id}').click(), 50)`);
    await press('win-min');
    await until(() => /_NET_WM_STATE_HIDDEN/.test(screen.states(id)), 'the window to be minimised');
    const second = await ws.run([two]);
    assert.equal(second.code, 0, second.out);
    await until(() => !/_NET_WM_STATE_HIDDEN/.test(screen.states(id)), 'the hand-over to bring the window back');
    await until(async () => (await tabNames(s)).length === 2, 'the handed-over tab');

    await press('win-close');
    await until(() => ws.pids().length === 0, 'the program to end');
  });

  /** A fresh start on one sheet: the session, the program's process and its window. */
  const startOn = async (t, name, words) => {
    ws?.remove();
    ws = workspace(screen.name);
    const s = await ws.start([await ws.sheet(name, words)]);
    t.after(() => s.end());
    const [pid] = ws.pids();
    return { s, pid, id: screen.xdotool('search', '--sync', '--onlyvisible', '--pid', String(pid)).split('\n')[0] };
  };

  test('files dragged from another program and dropped on the window open as tabs, a name not UTF-8 as that very file', async (t) => {
    const { s, id } = await startOn(t, 'one.qib', 'First sheet');
    const plain = Buffer.from(join(ws.root, 'sheets', 'Plain dropped.qib'));
    const latin = Buffer.from(join(ws.root, 'sheets', 'dropped-\xFF.qib'), 'latin1');
    // The sheet the Latin-1 name would be repaired to, planted beside it.
    const planted = Buffer.from(join(ws.root, 'sheets', 'dropped-\uFFFD.qib'));
    for (const [path, words] of [[plain, 'Plain words'], [latin, 'Latin-1 words'], [planted, 'Planted']])
      renameSync(await ws.sheet('making.qib', words), path);

    const source = spawn(DRAG_SOURCE, [plain, latin].map((p) => p.toString('hex')), { env: ws.env, stdio: ['ignore', 'pipe', 'pipe'] });
    t.after(() => source.kill());
    let said = '';
    source.stdout.on('data', (d) => { said += d; });
    source.stderr.on('data', (d) => { said += d; });
    await until(() => said.includes('ready'), 'the drag source');
    const from = geometry(screen.xdotool('search', '--sync', '--onlyvisible', '--pid', String(source.pid)).split('\n')[0]);
    const to = geometry(id);
    await s.run('globalThis.dragSeen = false; addEventListener("dragover", () => { globalThis.dragSeen = true; }, true)');

    // Pressed in the source, carried over the window in steps, let go once the page sees it.
    const [x0, y0, x1, y1] = [from.X + from.WIDTH / 2, from.Y + from.HEIGHT / 2, to.X + to.WIDTH / 2, to.Y + to.HEIGHT / 2].map(Math.round);
    screen.xdotool('mousemove', String(x0), String(y0));
    screen.xdotool('mousedown', '1');
    for (let step = 1; step <= 20; step++) {
      screen.xdotool('mousemove', String(Math.round(x0 + ((x1 - x0) * step) / 20)), String(Math.round(y0 + ((y1 - y0) * step) / 20)));
      await sleep(30);
    }
    await until(() => s.run('return dragSeen'), 'the page to see the drag');
    screen.xdotool('mouseup', '1');
    await until(() => said.includes('ended'), 'the drag to end');

    await until(async () => (await tabNames(s)).length === 3, 'the dropped tabs');
    assert.deepEqual(await tabNames(s), ['one.qib', 'Plain dropped.qib', 'dropped-\uFFFD.qib']);
    const [plainWords, latinWords, latinPath] = await s.run('return [ruvo.tabs[1].doc.pageText, ruvo.tabs[2].doc.pageText, ruvo.tabs[2].ref.path]');
    assert.match(plainWords, /Plain words/);
    assert.match(latinWords, /Latin-1 words/, 'the very file dropped, not the planted one');
    assert.equal(latinPath.split('\0')[1], latin.toString('hex'));
    assert.equal(ws.pids().length, 1, 'the editor is still running');
  });

  test('a double click on the title bar’s empty part maximises the window, another restores it', async (t) => {
    const { s, id } = await startOn(t, 'one.qib', 'First sheet');
    const first = geometry(id);
    // Between the file name and the window's buttons: the title bar itself, no control on it.
    const spot = () => s.run(`const bar = document.getElementById('titlebar').getBoundingClientRect();
      const buttons = document.getElementById('winbtns').getBoundingClientRect();
      const x = Math.round(buttons.left - 30), y = Math.round(bar.top + bar.height / 2);
      return document.elementFromPoint(x, y).closest('button, [role="menu"]') ? null : [x, y]`);
    for (const [what, width] of [['maximised', 1280], ['restored', first.WIDTH]]) {
      const at = geometry(id);
      const place = await spot();
      assert.ok(place, 'a bare part of the title bar');
      screen.xdotool('mousemove', String(at.X + place[0]), String(at.Y + place[1]));
      await sleep(200);
      screen.xdotool('click', '--repeat', '2', '--delay', '80', '1');
      await until(() => geometry(id).WIDTH === width, `the window to be ${what} (${geometry(id).WIDTH} wide)`);
      await until(async () => (await s.run('return document.getElementById("win-max").getAttribute("aria-label")'))
        === (what === 'maximised' ? 'Restore' : 'Maximise'), 'the button to follow');
      // Time for the window manager to settle before the next pair of clicks.
      await sleep(600);
    }
  });

  test('the web view’s own menu offers the spelling suggestions and the clipboard, and they work', async (t) => {
    const { s, pid, id } = await startOn(t, 'spell.qib', 'Some speling here');
    const text = () => s.run('return document.getElementById("page").textContent');
    const windows = () => { try { return screen.xdotool('search', '--onlyvisible', '--pid', String(pid)).split('\n').length; } catch { return 0; } };
    /** A right click on the middle of `word`'s first occurrence in the sheet. */
    const rightClick = async (word) => {
      const [x, y] = await s.run(`const walker = document.createTreeWalker(document.getElementById('page'), NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const at = n.data.indexOf(args[0]);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(n, at + 1);
          range.setEnd(n, at + args[0].length - 1);
          const r = range.getBoundingClientRect();
          return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
        }`, word);
      const at = geometry(id);
      screen.xdotool('mousemove', String(at.X + x), String(at.Y + y));
      await sleep(200);
      const before = windows();
      screen.xdotool('click', '3');
      await until(() => windows() > before, 'the menu to show');
      await sleep(300);
    };
    // Spelling is checked once the words have been looked at after a change; a click in the sheet starts that.
    await s.click('#page');
    await sleep(500);

    // The first entry of a misspelt word's menu is its first suggestion.
    await rightClick('speling');
    screen.xdotool('key', 'Down', 'Return');
    const taken = await until(async () => {
      const now = await text();
      return now !== 'Some speling here' && now;
    }, 'a suggestion to be taken');
    assert.match(taken, /^Some [a-z]+ here$/);
    assert.equal(await s.run('return ruvo.tabs[0].version !== ruvo.tabs[0].savedVersion'), true, 'the editor took it as an edit');

    // The last entry is Select all: nothing after it (fonts, input methods, emoji, control characters).
    await rightClick('here');
    screen.xdotool('key', 'Up', 'Return');
    await until(async () => (await s.run('return getSelection().toString()')).includes(taken), 'the whole sheet to be selected');
  });

  test('the open and save dialogs start by the sheet in front, else where the last one ended, else in the documents folder', async (t) => {
    ws?.remove();
    ws = workspace(screen.name);
    const papers = join(ws.root, 'Papers');
    const other = join(ws.root, 'other');
    for (const folder of [papers, other, ws.dataFolder]) mkdirSync(folder, { recursive: true });
    writeFileSync(join(ws.root, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n');
    const inPapers = await ws.sheet('z.qib', 'In papers');
    writeFileSync(join(papers, 'z.qib'), readFileSync(inPapers));
    const far = await ws.sheet('far.qib', 'Far');
    writeFileSync(join(other, 'x.qib'), readFileSync(far));
    writeFileSync(join(other, 'y.qib'), readFileSync(far));
    const s = await ws.start([]);
    t.after(() => s.end());
    const paths = () => s.run('return ruvo.tabs.map((t) => t.ref?.path ?? null)');

    /** Starts a dialog from the page, types into it (a name is taken in the folder it shows) and presses Enter. */
    const answer = async (title, start, typed) => {
      await s.run(`setTimeout(() => ${start}, 0); return true`);
      const dialog = screen.xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
      await until(() => screen.xdotool('getactivewindow') === dialog, `the ${title} dialog to have the keyboard`);
      await sleep(300);
      screen.xdotool('type', '--delay', '30', typed);
      await sleep(200);
      screen.xdotool('key', 'Return');
    };
    const cases = [
      // A new sheet, nothing used yet: the documents folder.
      { what: 'Save as a new sheet', title: 'Save as', start: 'ruvo.newFile().then(() => ruvo.saveAs())', typed: 'first',
        paths: [join(papers, 'first.qib')] },
      // Where the last dialog ended: a full path typed into it.
      { what: 'Open from the saved sheet', title: 'Open', start: 'ruvo.openDialog()', typed: join(other, 'x.qib'),
        paths: [join(papers, 'first.qib'), join(other, 'x.qib')] },
      { what: 'Open with a new sheet in front', title: 'Open', start: 'ruvo.newFile().then(() => ruvo.openDialog())', typed: 'y.qib',
        paths: [join(papers, 'first.qib'), join(other, 'x.qib'), null, join(other, 'y.qib')] },
      // The sheet in front wins over the last folder used.
      { what: 'Open with first.qib in front', title: 'Open', start: '(ruvo.select(0), ruvo.openDialog())', typed: 'z.qib',
        paths: [join(papers, 'first.qib'), join(other, 'x.qib'), null, join(other, 'y.qib'), join(papers, 'z.qib')] },
      // Save as of a sheet with a file: its folder, its name's ending kept while the stem is typed over.
      { what: 'Save as x.qib', title: 'Save as', start: '(ruvo.select(1), ruvo.saveAs())', typed: 'renamed',
        paths: [join(papers, 'first.qib'), join(other, 'renamed.qib'), null, join(other, 'y.qib'), join(papers, 'z.qib')] },
    ];
    for (const c of cases) {
      await answer(c.title, c.start, c.typed);
      assert.deepEqual(await until(async () => {
        const now = await paths();
        return JSON.stringify(now) === JSON.stringify(c.paths) && now;
      }, `${c.what}: ${JSON.stringify(c.paths)} (now ${JSON.stringify(await paths())})`), c.paths, c.what);
    }
    assert.ok(existsSync(join(other, 'renamed.qib')));
  });
});
