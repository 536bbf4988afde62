// The desktop program under test: a display of its own when there is none, a fresh
// data folder, runtime folder and web storage per start, sheets written to disk, and
// WebDriver sessions on build/quib-ruvo.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newQib, openQib, parseXml, readZip, saveQib, writeZip } from '../../src/qib.js';
import { REPO } from './browser.js';
import { DRIVER, startSession } from './webdriver.js';

export const PROGRAM = join(REPO, 'build', 'quib-ruvo');
/** A program of the tests' own that drags files onto other windows (platform/tests/drag_source.cpp). */
export const DRAG_SOURCE = join(REPO, 'build', 'platform', 'ruvo-drag-source');

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function until(check) {
  while (!check()) await sleep(25);
}

/** Why the desktop tests cannot run here, or null when they can. */
export function missing() {
  if (!existsSync(PROGRAM)) return `${PROGRAM} is not built (cmake --build build)`;
  if (!existsSync(DRIVER)) return `${DRIVER} is not installed (Debian webkit2gtk-driver)`;
  return null;
}

/** An X display for the tests: the one there is, else a private Xvfb started here. */
export async function display() {
  if (process.env.DISPLAY) return { name: process.env.DISPLAY, stop() {} };
  return startXvfb();
}

async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const number = await new Promise((done, fail) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) done(text.trim());
    });
    xvfb.once('exit', () => fail(new Error('Xvfb did not start')));
  });
  return { name: ':' + number, stop() { xvfb.kill(); } };
}

/** Why the window-manager tests cannot run here, or null when they can. */
export function missingWindowManager() {
  for (const tool of ['/usr/bin/openbox', '/usr/bin/xdotool', '/usr/bin/xprop']) {
    if (!existsSync(tool)) return `${tool} is not installed (scripts/deps)`;
  }
  if (!existsSync(DRAG_SOURCE)) return `${DRAG_SOURCE} is not built (cmake --build build)`;
  return null;
}

/**
 * A private X display with a window manager on it, so that minimising, maximising and moving
 * a window do what they do on a desktop (bare Xvfb leaves those requests unanswered).
 */
export async function managedDisplay() {
  const screen = await startXvfb();
  const home = mkdtempSync(join(tmpdir(), 'ruvo-wm-'));
  const env = { ...process.env, DISPLAY: screen.name, HOME: home, XDG_CONFIG_HOME: home };
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  // What it said, for the error should it end before it manages the display.
  let said = '';
  wm.stderr.on('data', (d) => { said = (said + d).slice(-2000); });
  const managed = () => {
    const r = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8' });
    return /window id/.test(r.stdout ?? '');
  };
  while (!managed()) {
    if (wm.exitCode !== null || wm.signalCode !== null) {
      screen.stop();
      throw new Error(`the window manager did not start (exit ${wm.exitCode ?? wm.signalCode}): ${said.trim() || 'it said nothing'}`);
    }
    await sleep(25);
  }
  return {
    name: screen.name,
    /** Runs xdotool on this display; its output, trimmed. */
    xdotool(...args) {
      const r = spawnSync('xdotool', args, { env, encoding: 'utf8' });
      if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr}`);
      return r.stdout.trim();
    },
    /** The _NET_WM_STATE atoms of a window. */
    states(id) {
      return spawnSync('xprop', ['-id', id, '_NET_WM_STATE'], { env, encoding: 'utf8' }).stdout;
    },
    stop() {
      wm.kill();
      screen.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * A place for one run of the program: its own folders and environment.
 * @param {string} displayName
 */
export function workspace(displayName) {
  const root = mkdtempSync(join(tmpdir(), 'ruvo-desktop-'));
  const env = {
    ...process.env,
    DISPLAY: displayName,
    HOME: root,
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: root,
    TMPDIR: root,
  };
  delete env.WAYLAND_DISPLAY;
  const sheets = join(root, 'sheets');
  return {
    root,
    env,
    dataFolder: join(root, 'config', 'app.quib.ruvo'),
    /** Writes a sheet holding `words` and one part the editor has no control for. */
    async sheet(name, words) {
      const { mkdirSync } = await import('node:fs');
      mkdirSync(sheets, { recursive: true });
      const base = readZip(await newQib({ title: 'T', blocks: [{ type: 'para', words }] }));
      const kept = new Uint8Array(4096).map((_, i) => (i * 7919) % 251);
      const bytes = await writeZip([...base, { name: 'notes/log.bin', data: kept }]);
      const path = join(sheets, name);
      writeFileSync(path, bytes);
      return path;
    },
    /** Writes a sheet whose page is `content`, the inside of the page's content element. */
    async sheetOf(name, content) {
      const { mkdirSync } = await import('node:fs');
      mkdirSync(sheets, { recursive: true });
      const doc = await openQib(await newQib({ title: 'T' }));
      doc.page = parseXml(`<content version="1">${content}</content>`);
      const path = join(sheets, name);
      writeFileSync(path, await saveQib(doc));
      return path;
    },
    /**
     * A WebDriver session on the program, started on `args`; waits until the window is ready
     * (or until the script `ready` answers true).
     */
    async start(args = [], { ready = 'return globalThis.ruvo?.ready === true', binary = PROGRAM } = {}) {
      const session = await startSession({ binary, args, env });
      // Ending the session ends the program; one that outlived it would take the next
      // start's sheets as a hand-over.
      const endSession = session.end;
      session.end = async () => {
        await endSession();
        for (const pid of this.pids()) process.kill(pid, 'SIGKILL');
        await until(() => this.pids().length === 0);
      };
      try {
        await session.until(ready, { what: 'the window to be ready' });
      } catch (e) {
        await session.end();
        throw new Error(e.message + '\n' + session.log);
      }
      return session;
    },
    /**
     * A script that starts the program with its own arguments and then `paths` (Buffers: a
     * file name that is not UTF-8, which no text argument can carry). Its path.
     * @param {string} name
     * @param {Buffer[]} paths
     */
    launcher(name, paths) {
      const quoted = (b) => Buffer.concat([Buffer.from("'"), Buffer.from(b.toString('latin1').replaceAll("'", "'\\''"), 'latin1'), Buffer.from("'")]);
      const script = join(root, name);
      writeFileSync(script, Buffer.concat([Buffer.from(`#!/bin/sh\nexec '${PROGRAM}' "$@"`),
        ...paths.flatMap((p) => [Buffer.from(' '), quoted(p)]), Buffer.from('\n')]), { mode: 0o755 });
      return script;
    },
    /** Starts the program directly (a second start); resolves with its exit code and output. */
    run(args, { binary = PROGRAM } = {}) {
      return new Promise((done) => {
        const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        child.stdout.on('data', (d) => { out += d; });
        child.stderr.on('data', (d) => { out += d; });
        child.once('exit', (code) => done({ code, out }));
      });
    },
    /** The ids of this workspace's running editor processes. */
    pids() {
      const found = [];
      for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
        try {
          if (readlinkSync(`/proc/${pid}/exe`) !== PROGRAM) continue;
          const environ = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
          if (environ.includes('XDG_CONFIG_HOME=' + env.XDG_CONFIG_HOME)) found.push(Number(pid));
        } catch {
          // Gone already, or not ours to read.
        }
      }
      return found;
    },
    remove() {
      rmSync(root, { recursive: true, force: true });
    },
  };
}
