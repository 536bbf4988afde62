// A screen reader's view of the desktop window, for the tests: a session bus of the test's own
// (the accessibility bus is started on it when the program first asks for it, so nothing is
// shared with the machine's desktop), and a reader process that answers questions about the
// window's accessible tree over AT-SPI (tests/support/atspi.py).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { REPO } from './browser.js';

const PYTHON = '/usr/bin/python3';
const HELPER = join(REPO, 'tests', 'support', 'atspi.py');
const BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher';

/** Why the accessibility tests cannot run here, or null when they can. */
export function missingReader() {
  for (const tool of ['/usr/bin/dbus-daemon', BUS_LAUNCHER, PYTHON, '/usr/lib/python3/dist-packages/pyatspi']) {
    if (!existsSync(tool)) return `${tool} is not installed (scripts/deps)`;
  }
  return null;
}

/**
 * Starts a session bus of its own; `env` holds its address for the program and the reader.
 * @returns {Promise<{ address: string, stop(): void }>}
 */
export async function sessionBus() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1', '--print-pid=2'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const address = await new Promise((done, fail) => {
    let text = '';
    bus.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) done(text.trim());
    });
    bus.once('exit', (code) => fail(new Error(`dbus-daemon ended at once (${code})`)));
  });
  return {
    address,
    stop() { bus.kill(); },
  };
}

/**
 * A reader on the bus at `address`: `tree()` gives the program's accessible tree, `listen`
 * starts gathering events of the types given, `events()` gives those heard since the last call.
 * @param {Record<string, string>} env the program's environment (its display and bus)
 */
export async function startReader(env) {
  const child = spawn(PYTHON, [HELPER], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let said = '';
  child.stderr.on('data', (d) => { said = (said + d).slice(-4000); });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const answers = [];
  lines.on('line', (line) => {
    const next = waiting.shift();
    if (next) next(JSON.parse(line));
    else answers.push(JSON.parse(line));
  });
  const ended = new Promise((done) => child.once('exit', (code) => done(code)));
  const read = () => {
    if (answers.length) return Promise.resolve(answers.shift());
    return Promise.race([
      new Promise((done) => waiting.push(done)),
      ended.then((code) => { throw new Error(`the AT-SPI reader ended (${code}): ${said}`); }),
    ]);
  };
  await read();
  const ask = async (request) => {
    child.stdin.write(JSON.stringify(request) + '\n');
    const reply = await read();
    if (reply.error) throw new Error('AT-SPI: ' + reply.error);
    return reply;
  };
  return {
    /** The program's tree, or null while it is not on the bus. */
    async tree(app = 'quib-ruvo') {
      return (await ask({ op: 'tree', app })).tree;
    },
    async listen(...types) { await ask({ op: 'listen', types }); },
    async events() { return (await ask({ op: 'events' })).events; },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}

/**
 * Every node of a tree, depth first, each with its `parent` chain as `path`.
 * @param {any} tree @returns {any[]}
 */
export function nodes(tree) {
  const out = [];
  const walk = (n, path) => {
    if (!n) return;
    out.push({ ...n, path });
    for (const k of n.kids ?? []) walk(k, [...path, n]);
  };
  walk(tree, []);
  return out;
}
