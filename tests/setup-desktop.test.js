// Quib Ruvo Setup end to end: the installer scripts/build-setup makes, in its own window on
// a display, driven through WebKitWebDriver, with every folder it touches under one
// temporary root: install, "Open Ruvo", the same again as an update, then --uninstall.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { REPO } from './support/browser.js';
import { DRIVER, startSession } from './support/webdriver.js';
import { display } from './support/desktop.js';

const KEY = join('HKEY_CURRENT_USER', 'Software', 'Microsoft', 'Windows', 'CurrentVersion', 'Uninstall', 'Quib Ruvo');
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const env = { screen: null, root: null, setup: null, version: null, vars: null, dir: null };

const why = !existsSync(join(REPO, 'build', 'ruvo-setup')) ? 'build/ruvo-setup is not built (cmake --build build)'
  : !existsSync(DRIVER) ? `${DRIVER} is not installed (Debian webkit2gtk-driver)` : null;
if (why) console.warn('[installer end-to-end test skipped]', why);

before(async () => {
  if (why) return;
  const { stdout } = await promisify(execFile)(join(REPO, 'scripts', 'build-setup'), [], { maxBuffer: 1 << 24 });
  const made = /^Quib Ruvo Setup (\S+): (.+), \d+ MB/m.exec(stdout);
  assert.ok(made, `scripts/build-setup said:\n${stdout}`);
  [, env.version, env.setup] = made;
  // One version: package.json's, which the native build reads too.
  const cache = readFileSync(join(REPO, 'build', 'CMakeCache.txt'), 'utf8');
  assert.deepEqual([env.version, /^CMAKE_PROJECT_VERSION:\w+=(.*)$/m.exec(cache)?.[1]],
    Array(2).fill(JSON.parse(readFileSync(join(REPO, 'package.json'), 'utf8')).version));
  env.screen = await display();
  env.root = mkdtempSync(join(tmpdir(), 'ruvo-setup-e2e-'));
  const at = (name) => join(env.root, name);
  env.dir = at('Programs/Quib Ruvo');
  env.vars = {
    ...process.env,
    DISPLAY: env.screen.name,
    HOME: env.root,
    XDG_CONFIG_HOME: at('config'),
    XDG_DATA_HOME: at('data'),
    XDG_STATE_HOME: at('state'),
    XDG_CACHE_HOME: at('cache'),
    XDG_RUNTIME_DIR: env.root,
    TMPDIR: env.root,
    RUVO_REGISTRY_DIR: at('registry'),
    RUVO_SETUP_LOG_DIR: at('logs'),
    LANG: 'en_GB.UTF-8',
  };
  delete env.vars.WAYLAND_DISPLAY;
});

after(async () => {
  for (const session of open) await session.end();
  for (const pid of editors()) process.kill(pid, 'SIGKILL');
  env.screen?.stop();
  if (env.root) rmSync(env.root, { recursive: true, force: true });
});

/**
 * The editors started from our install folder. A process the editor forks (its web
 * processes, on their way to exec) shows the editor's program for a moment; those have an
 * editor for parent and are not editors of their own.
 */
function editors() {
  const program = join(env.dir, 'quib-ruvo');
  const parents = new Map();
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== program) continue;
      // The command name in the stat line may hold spaces and brackets; the parent follows the last ")".
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone already, or not ours to read
    }
  }
  return [...parents].filter(([, parent]) => !parents.has(parent)).map(([pid]) => pid);
}

/** Sessions still open, ended after the tests so that a failed assertion leaves no driver or program running. */
const open = new Set();

/** A session on the installer with these switches, once its page shows the start face. */
async function setup(args) {
  const session = await startSession({ binary: env.setup, args, env: env.vars });
  open.add(session);
  const end = session.end;
  session.end = () => { open.delete(session); return end(); };
  try {
    await session.until('return globalThis.ruvoSetup?.state() === "start"', { what: 'the start face' });
  } catch (e) {
    await session.end();
    throw new Error(`${e.message}\n${session.log}`);
  }
  return session;
}

const face = (session) => session.run(`
  const t = (id) => document.getElementById(id).textContent;
  const state = ruvoSetup.state();
  return { state, mode: ruvoSetup.info.mode, previous: ruvoSetup.info.previous,
    title: t(state + '-title'), lead: t(state === 'failed' ? 'failed-say' : state + '-lead') };`);

/** Presses the go button and waits for the run to end, ready or failed. */
async function run(session) {
  await session.click('#start-go');
  await session.until('return ["ready", "failed"].includes(ruvoSetup.state())', { timeout: 180_000, what: 'the run to end' });
  return face(session);
}

const installed = () => ({
  program: existsSync(join(env.dir, 'quib-ruvo')),
  uninstaller: existsSync(join(env.dir, 'uninstall')),
  entry: existsSync(join(env.vars.RUVO_REGISTRY_DIR, KEY, 'values.json')),
  shortcut: existsSync(join(env.vars.XDG_DATA_HOME, 'applications')) && readdirSync(join(env.vars.XDG_DATA_HOME, 'applications'), { withFileTypes: true })
    .some((f) => f.name.endsWith('.desktop') && readFileSync(join(env.vars.XDG_DATA_HOME, 'applications', f.name), 'utf8').includes(join(env.dir, 'quib-ruvo'))),
  types: existsSync(join(env.vars.XDG_DATA_HOME, 'mime', 'packages', 'app.quib.ruvo.xml')),
});
const EVERYTHING = { program: true, uninstaller: true, entry: true, shortcut: true, types: true };
const NOTHING = { program: false, uninstaller: false, entry: false, shortcut: false, types: false };

test('install through the window, Open Ruvo, install again as an update, then remove it all', { skip: why ?? false, timeout: 900_000 }, async () => {
  // Install.
  let session = await setup([`--dir=${env.dir}`]);
  assert.deepEqual(await face(session), { state: 'start', mode: 'install', previous: null,
    title: `Install Ruvo ${env.version}`, lead: 'By installing you accept the licence.' });
  // The page's own version mark is the one version too.
  assert.equal(await session.run('return document.getElementById("version").textContent'), env.version);
  const done = await run(session);
  assert.equal(done.state, 'ready', `${done.title}: ${done.lead}\n${readFileSync(join(env.vars.RUVO_SETUP_LOG_DIR, 'setup.log'), 'utf8')}`);
  assert.equal(done.title, 'Ruvo is ready');
  assert.match(done.lead, /^Installed in \d+:\d\d\.$/);
  assert.deepEqual(installed(), EVERYTHING);
  const rows = await session.run(`return [...document.querySelectorAll('.setup-step')].map((r) => r.dataset.step + ' ' + r.dataset.state)`);
  assert.deepEqual(rows, ['check done', 'unpack done', 'copy done', 'register done', 'verify done']);

  // Open Ruvo starts the installed editor and ends the installer.
  assert.deepEqual(editors(), []);
  // The installer ends as the editor starts, so the click's own answer may not come back.
  await session.click('#ready-open').catch(() => {});
  for (let i = 0; i < 400 && editors().length === 0; i++) await sleep(50);
  const started = editors();
  assert.equal(started.length, 1, 'the installed editor runs');
  await session.end();
  for (const pid of started) process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 400 && editors().length; i++) await sleep(50);

  // The same installer again: an update to the same version.
  session = await setup([`--dir=${env.dir}`]);
  assert.deepEqual(await face(session), { state: 'start', mode: 'update', previous: env.version,
    title: `Install Ruvo ${env.version} again`, lead: `Ruvo ${env.version} is on this computer. By installing you accept the licence.` });
  const updated = await run(session);
  assert.deepEqual([updated.state, updated.title], ['ready', 'Ruvo is ready'], updated.lead);
  assert.match(updated.lead, /^Updated in \d+:\d\d\. Your sheets were not touched\.$/);
  assert.deepEqual(installed(), EVERYTHING);
  await session.end();

  // Remove.
  session = await setup(['--uninstall']);
  assert.deepEqual(await face(session), { state: 'start', mode: 'uninstall', previous: env.version,
    title: 'Remove Ruvo?', lead: 'Your sheets are kept.' });
  const removed = await run(session);
  assert.deepEqual(removed, { state: 'ready', mode: 'uninstall', previous: env.version,
    title: 'Ruvo has been removed', lead: 'Your sheets are kept, where they were.' });
  assert.deepEqual(installed(), NOTHING);
  // Nor anything else only the install made: the launcher and type folders, the registry store.
  assert.deepEqual([join(env.vars.XDG_DATA_HOME, 'applications'), join(env.vars.XDG_DATA_HOME, 'mime'), env.vars.RUVO_REGISTRY_DIR]
    .filter((folder) => existsSync(folder)), []);
  await session.end();
  const log = readFileSync(join(env.vars.RUVO_SETUP_LOG_DIR, 'setup.log'), 'utf8');
  assert.equal(log.match(/^\S+Z {2}ready$/gm)?.length, 3, 'three runs logged to their end');
  // The installer's own version is the one its manifest and the build carry.
  assert.deepEqual([...new Set(log.match(/Quib Ruvo Setup \S+ starting/g))], [`Quib Ruvo Setup ${env.version} starting`]);
});

test('a home folder whose name is not UTF-8 still gets its start face; an install folder so named is refused in a sentence', { skip: why ?? false, timeout: 300_000 }, async () => {
  // Node's environment and arguments are text, so a script hands the program the bytes.
  const home = Buffer.from(join(env.root, 'home \xFF'), 'latin1');
  mkdirSync(home);
  const under = (name) => Buffer.concat([home, Buffer.from('/' + name)]);
  const quoted = (b) => Buffer.concat([Buffer.from("'"), b, Buffer.from("'")]);
  const launcher = (name, dir) => {
    const script = join(env.root, name);
    const exports = [['HOME', home], ...['DATA', 'STATE', 'CONFIG'].map((k) => [`XDG_${k}_HOME`, under(k.toLowerCase())])]
      .map(([k, v]) => Buffer.concat([Buffer.from(`export ${k}=`), quoted(v), Buffer.from('\n')]));
    writeFileSync(script, Buffer.concat([Buffer.from('#!/bin/sh\n'), ...exports,
      Buffer.from(`exec '${env.setup}' "$@" `), quoted(Buffer.concat([Buffer.from('--dir='), dir])), Buffer.from('\n')]), { mode: 0o755 });
    return script;
  };
  const vars = { ...env.vars, RUVO_REGISTRY_DIR: join(env.root, 'registry-latin1') };
  delete vars.RUVO_SETUP_LOG_DIR;  // the log goes under the home folder
  const log = Buffer.concat([under('state'), Buffer.from('/Quib Ruvo Setup/logs/setup.log')]);
  const start = async (script, args = []) => {
    const session = await startSession({ binary: script, args, env: vars });
    open.add(session);
    const end = session.end;
    session.end = () => { open.delete(session); return end(); };
    await session.until('return globalThis.ruvoSetup?.state() === "start"', { what: 'the start face' });
    return session;
  };

  let session = await start(launcher('refused.sh', under('Quib \xE9')));
  assert.equal(await session.run('return document.getElementById("start-go").hidden'), false, 'the Install button shows');
  const refused = await run(session);
  assert.equal(refused.state, 'failed');
  assert.equal(await session.run('return document.querySelector(".setup-step[data-step=check]").dataset.state'), 'failed');
  assert.match(await session.run('return document.body.textContent'), /Ruvo can only be installed in a folder whose name is UTF-8 text\./);
  assert.equal(existsSync(under('Quib \xE9')), false);
  await session.end();

  // A folder named in UTF-8 installs, with the log and the state under that home.
  const dir = join(env.root, 'Programs 2', 'Quib Ruvo');
  session = await start(launcher('installs.sh', Buffer.from(dir)));
  const done = await run(session);
  assert.equal(done.state, 'ready', `${done.lead}\n${readFileSync(log, 'utf8')}`);
  assert.ok(existsSync(join(dir, 'quib-ruvo')));
  assert.match(readFileSync(log, 'utf8'), /ready$/m);
  const shortcuts = Buffer.concat([under('data'), Buffer.from('/applications')]);
  assert.equal(readdirSync(shortcuts).filter((f) => f.endsWith('.desktop')).length, 1, 'the launcher under that home');
  await session.end();

  // And it all comes off again, the launcher named under that home included.
  session = await start(launcher('removes.sh', Buffer.from(dir)), ['--uninstall']);
  const removed = await run(session);
  assert.equal(removed.state, 'ready', removed.lead);
  // (The folder goes too once nothing is left in it.)
  assert.deepEqual(existsSync(shortcuts) ? readdirSync(shortcuts).filter((f) => f.endsWith('.desktop')) : [], []);
  assert.equal(existsSync(join(dir, 'quib-ruvo')), false);
  await session.end();
});
