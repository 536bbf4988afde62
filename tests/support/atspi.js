// A screen reader's view of the desktop window, for the tests: a session bus of the test's own
// (the accessibility bus is started on it when the program first asks for it, so nothing is
// shared with the machine's desktop), and a reader process that answers questions about the
// window's accessible tree over AT-SPI (tests/support/atspi.py).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { REPO } from './browser.js';
import { managedDisplay, workspace } from './desktop.js';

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
 * Starts a session bus of its own in `env`, the program's environment. What the bus starts (the
 * accessibility bus) takes its display and runtime folder from it: two accessibility buses on
 * one display and folder take each other's place.
 * @param {Record<string, string>} env
 * @returns {Promise<{ address: string, stop(): void }>}
 */
export async function sessionBus(env) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
    { env, stdio: ['ignore', 'pipe', 'ignore'] });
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

/**
 * The program on a display and a session bus of their own, started on the sheets `sheets(ws)`
 * writes; `prepare(ws)` runs first (an input method to start, say). `stop` ends it all. The
 * display is its own, with a window manager, so the window has the keyboard's focus whatever
 * other tests show meanwhile: the focus is what a reader follows, and keys pressed on the X
 * server go where it is.
 * @param {(ws: any) => Promise<string[]>} sheets @param {(ws: any) => Promise<any>} [prepare]
 */
export async function windowOnBus(sheets, prepare) {
  const screen = await managedDisplay();
  const ws = workspace(screen.name);
  const bus = await sessionBus(ws.env);
  ws.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const extra = await prepare?.(ws);
  const s = await ws.start(await sheets(ws));
  return {
    ws, s, extra,
    async stop() {
      await s.end();
      await extra?.stop?.();
      bus.stop();
      ws.remove();
      screen.stop();
    },
  };
}
