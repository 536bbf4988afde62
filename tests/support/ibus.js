// A real input method for the desktop window's tests: an ibus daemon of the test's own (its own
// address, its settings in memory, its files in the workspace) with the pinyin engine, for a
// program started with GTK_IM_MODULE=ibus, and keys typed through the X server as a person's are.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const ENGINE = '/usr/libexec/ibus-engine-libpinyin';
const GTK_MODULE = '/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-ibus.so';

/** Why the input method tests cannot run here, or null when they can. */
export function missingInputMethod() {
  for (const tool of ['/usr/bin/ibus-daemon', '/usr/bin/ibus', ENGINE, GTK_MODULE, '/usr/libexec/ibus-memconf', '/usr/bin/xdotool']) {
    if (!existsSync(tool)) return `${tool} is not installed (scripts/deps)`;
  }
  return null;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Starts the daemon for a workspace and makes pinyin its engine; the workspace's environment
 * then points the program at it.
 * @param {{ root: string, env: Record<string, string> }} ws
 */
export async function startInputMethod(ws) {
  const address = `unix:path=${join(ws.root, 'ibus')}`;
  Object.assign(ws.env, { GTK_IM_MODULE: 'ibus', IBUS_ADDRESS: address, GSETTINGS_BACKEND: 'memory' });
  const daemon = spawn('ibus-daemon', ['--panel=disable', '--emoji-extension=disable',
    '--config=/usr/libexec/ibus-memconf', `--address=${address}`, '--cache=none'], { env: ws.env, stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  daemon.stderr.on('data', (d) => { said = (said + d).slice(-4000); });
  const ended = new Promise((done) => daemon.once('exit', done));
  const ibus = (...args) => spawnSync('ibus', args, { env: ws.env, encoding: 'utf8', timeout: 60000 });
  // Asked before it listens, the daemon is never reached by that client; asked after, it
  // answers once the engine has started and read its tables.
  const socket = join(ws.root, 'ibus');
  for (let tries = 0; tries < 200 && !existsSync(socket) && daemon.exitCode === null; tries++) await sleep(50);
  // Setting the engine ends with status 1 even when it is set, so the engine is asked after.
  const set = ibus('engine', 'libpinyin');
  const now = ibus('engine');
  if (now.stdout.trim() !== 'libpinyin') {
    daemon.kill();
    throw new Error(`the input method did not start: ${set.stderr} ${now.stderr} ${said}`);
  }
  return {
    /** Presses keys on the X server, one by one (xdotool's names: "n", "space", "ctrl+z"). */
    async press(...keys) {
      for (const key of keys) {
        const r = spawnSync('xdotool', ['key', key], { env: ws.env, encoding: 'utf8' });
        if (r.status !== 0) throw new Error(`xdotool key ${key}: ${r.stderr}`);
        // Each key goes through the daemon and the engine before the next one.
        await sleep(60);
      }
    },
    /** Ends the daemon and what it started (the engine, the settings), before their files go. */
    async stop() {
      ibus('exit');
      const late = setTimeout(() => daemon.kill(), 5000);
      await ended;
      clearTimeout(late);
      for (let tries = 0; ours(address).length && tries < 100; tries++) await sleep(50);
      for (const pid of ours(address)) process.kill(pid, 'SIGKILL');
      while (ours(address).length) await sleep(25);
    },
  };
}

/** The running processes started for the daemon at `address` (they carry it in their environment). */
function ours(address) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      const state = readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1]?.[0];
      if (state !== 'Z' && environ.includes('IBUS_ADDRESS=' + address)) found.push(Number(pid));
    } catch {
      // Gone already, or not ours to read.
    }
  }
  return found;
}
