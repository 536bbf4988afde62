// The desktop host over a stand-in bridge that answers like the shell: what it asks the shell,
// and what it makes of the answers and failures. The real bridge and shell are in desktop.test.js.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { desktopHost } from '../src/host-desktop.js';
import { begin } from '../src/app-start.js';

/** A bridge whose commands answer from `answers` (a function or a value per command). */
function bridge(answers, { foldsCase = false } = {}) {
  const calls = [];
  const listeners = {};
  const ops = [];
  const shell = {
    foldsCase,
    async invoke(name, args, headers) {
      calls.push({ name, args, headers });
      await new Promise((done) => setTimeout(done, name === 'read_file' && args.path.includes('slow') ? 20 : 0));
      const a = answers[name];
      return typeof a === 'function' ? a(args) : a;
    },
    listen(event, cb) {
      (listeners[event] ??= []).push(cb);
      return Promise.resolve();
    },
    window: {
      onDragDrop: (cb) => shell.listen('drop', cb),
      onCloseRequested: (cb) => shell.listen('close', cb),
      onResized: (cb) => shell.listen('resized', cb),
      isMaximised: async () => true,
      destroy: async () => { ops.push('destroy'); },
    },
  };
  const fire = (event, payload) => listeners[event].forEach((cb) => cb(payload));
  return { shell, calls, fire, ops };
}

const bytes = new Uint8Array([80, 75]);
const readFile = ({ path }) => {
  if (path.includes('locked')) throw new Error('Permission denied (os error 13)');
  return bytes;
};

test('several paths are read at once; failures stay with their file and the order is the paths’', async () => {
  const { shell } = bridge({ startup_files: ['/a/slow.qib', 'C:\\b\\locked.qib', '/c/last.nalu'], read_file: readFile });
  const files = await desktopHost(shell).startupFiles();
  assert.deepEqual(files, [
    { name: 'slow.qib', ref: { path: '/a/slow.qib' }, bytes },
    { name: 'locked.qib', ref: { path: 'C:\\b\\locked.qib' }, error: 'Permission denied (os error 13)' },
    { name: 'last.nalu', ref: { path: '/c/last.nalu' }, bytes },
  ]);
});

test('a drop reads only what the shell granted; other kinds of drag event are ignored', async () => {
  const { shell, calls, fire } = bridge({ grant_dropped: ({ paths }) => paths.filter((p) => p.endsWith('.qib')), read_file: readFile });
  const got = [];
  desktopHost(shell).onFilesDropped((files) => got.push(files.map((f) => f.name)));
  fire('drop', { kind: 'over', paths: ['/x/a.qib'] });
  fire('drop', { kind: 'drop', paths: ['/x/a.qib', '/x/picture.png', '/x/b.qib'] });
  await new Promise((done) => setTimeout(done, 30));
  assert.deepEqual(got, [['a.qib', 'b.qib']]);
  assert.deepEqual(calls.filter((c) => c.name === 'read_file').map((c) => c.args.path), ['/x/a.qib', '/x/b.qib']);
});

test('a save sends the bytes raw with the path as a header and passes the answer on', async () => {
  const answer = { status: 'refused', message: 'No space left on device (os error 28)', kept: '/s/x.qib.ruvo-saving' };
  const { shell, calls } = bridge({ write_file: answer });
  assert.deepEqual(await desktopHost(shell).write({ path: '/s/50% #1 Ωμέγα.qib' }, bytes), answer);
  assert.deepEqual(calls, [{ name: 'write_file', args: bytes, headers: { 'x-path': '/s/50% #1 Ωμέγα.qib' } }]);
});

test('a name that is not UTF-8 is shown by its readable part and handed back whole', async () => {
  // How the shell hands over /s/\xFF.qib: its readable form, a NUL, its bytes in hexadecimal.
  const token = '/s/\uFFFD.qib\u00002f732fff2e716962';
  const { shell, calls } = bridge({ startup_files: [token], read_file: readFile, recent_list: [token], write_file: { status: 'ok' } });
  const host = desktopHost(shell);
  const [file] = await host.startupFiles();
  assert.deepEqual(file, { name: '\uFFFD.qib', ref: { path: token }, bytes });
  assert.equal(host.describe(file.ref, file.name), '/s/\uFFFD.qib');
  assert.deepEqual(await host.recentList(), [{ name: '\uFFFD.qib', path: token }]);
  await host.write(file.ref, bytes);
  assert.deepEqual(calls.filter((c) => c.name === 'read_file' || c.name === 'write_file')
    .map((c) => c.args.path ?? c.headers['x-path']), [token, token]);
});

test('same file: exact paths where the system tells cases apart, folded where it does not', async () => {
  const cases = [
    [false, { path: '/a/X.qib' }, { path: '/a/x.qib' }, false],
    [false, { path: '/a/x.qib' }, { path: '/a/x.qib' }, true],
    [true, { path: 'C:\\A\\X.QIB' }, { path: 'c:\\a\\x.qib' }, true],
    [true, { path: '/a/x.qib' }, null, false],
    [true, {}, {}, false],
  ];
  for (const [foldsCase, a, b, want] of cases) {
    assert.equal(await desktopHost(bridge({}, { foldsCase }).shell).same(a, b), want, JSON.stringify([foldsCase, a, b]));
  }
});

test('recent and recovery: a recent file that cannot be opened is null; one recovery copy that cannot be read fails the list', async () => {
  const gone = bridge({ recent_open: ({ path }) => path, read_file: () => { throw new Error('No such file or directory (os error 2)'); } });
  assert.equal(await desktopHost(gone.shell).recentOpen({ name: 'x.qib', path: '/x.qib' }), null);

  const metas = [{ key: 'k1', name: 'a.qib', path: '/a.qib', openedHash: 'h', isNew: false, savedAt: 1 },
    { key: 'k2', name: 'New', path: null, openedHash: null, isNew: true, savedAt: 2 }];
  const good = bridge({ recovery_list: metas, recovery_get: () => bytes });
  assert.deepEqual(await desktopHost(good.shell).recoveryList(), [
    { ...metas[0], ref: { path: '/a.qib' }, bytes }, { ...metas[1], ref: null, bytes }]);
  const bad = bridge({ recovery_list: metas, recovery_get: ({ key }) => { if (key === 'k2') throw new Error('gone'); return bytes; } });
  await assert.rejects(desktopHost(bad.shell).recoveryList(), /gone/);
});

test('hand-overs: listening comes before the promise settles, and each event fetches the queue', async () => {
  let queue = ['/h/one.qib'];
  const { shell, fire } = bridge({ startup_files: () => { const q = queue; queue = []; return q; }, read_file: readFile });
  const got = [];
  await desktopHost(shell).onFilesHanded((files) => got.push(...files.map((f) => f.name)));
  fire('ruvo-handed');
  queue.push('/h/two.qib');
  fire('ruvo-handed');
  await new Promise((done) => setTimeout(done, 30));
  assert.deepEqual(got.sort(), ['one.qib', 'two.qib']);
});

test('a start asks for the start-up files once, and holds a hand-over heard until the window takes it', async () => {
  let queue = ['/s/start.qib'];
  const { shell, calls, fire } = bridge({ startup_files: () => { const q = queue; queue = []; return q; }, read_file: readFile });
  const started = begin(desktopHost(shell));
  assert.deepEqual((await started.files).map((f) => f.name), ['start.qib']);
  assert.equal(calls.filter((c) => c.name === 'startup_files').length, 1);
  queue.push('/h/early.qib');
  fire('ruvo-handed');
  await new Promise((done) => setTimeout(done, 10));
  const got = [];
  started.onHanded((files) => got.push(files.map((f) => f.name)));
  assert.deepEqual(got, [['early.qib']]);
  queue.push('/h/later.qib');
  fire('ruvo-handed');
  await new Promise((done) => setTimeout(done, 10));
  assert.deepEqual(got, [['early.qib'], ['later.qib']]);
});

test('a close request is held while the window asks, and goes through only when it answers yes', async () => {
  for (const answer of [true, false]) {
    const { shell, fire, ops } = bridge({});
    desktopHost(shell).onCloseRequested({ dirty: () => true, close: async () => answer });
    let prevented = false;
    fire('close', { preventDefault() { prevented = true; } });
    await new Promise((done) => setTimeout(done, 10));
    assert.equal(prevented, true);
    assert.deepEqual(ops, answer ? ['destroy'] : []);
  }
});
