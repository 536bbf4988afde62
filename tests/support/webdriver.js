// A small WebDriver client over fetch, for driving the desktop programs through
// WebKitWebDriver: the driver on an ephemeral port, one session whose "browser" is the
// program itself (started with --automation and the arguments given), and the few
// commands the end-to-end tests need.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export const DRIVER = '/usr/bin/WebKitWebDriver';

/** A port nothing listens on now. */
function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** The key codes WebDriver uses for keys that are not characters. */
export const KEYS = Object.freeze({
  control: '\uE009', shift: '\uE008', alt: '\uE00A', enter: '\uE007', escape: '\uE00C',
  backspace: '\uE003', tab: '\uE004', end: '\uE010', home: '\uE011',
  pageUp: '\uE00E', pageDown: '\uE00F', up: '\uE013', down: '\uE015',
});

/**
 * Starts WebKitWebDriver and a session on `binary`.
 * @param {{ binary: string, args?: string[], env?: Record<string, string> }} options
 *   `env` is the environment of the driver, which the program inherits.
 */
export async function startSession({ binary, args = [], env = process.env }) {
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  driver.stdout.on('data', (d) => { log += d; });
  driver.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((done) => driver.once('exit', done));
  const base = `http://127.0.0.1:${port}`;

  async function request(method, path, body) {
    const res = await fetch(base + path, {
      method,
      headers: body ? { 'content-type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(60000),
    });
    const answer = await res.json().catch(() => ({}));
    if (!res.ok) {
      const v = answer.value ?? {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error ?? res.status} ${v.message ?? ''}`);
    }
    return answer.value;
  }

  // The driver takes a moment to listen.
  for (let i = 0; ; i++) {
    try {
      await request('GET', '/status');
      break;
    } catch (e) {
      if (i > 200) {
        driver.kill();
        throw new Error('WebKitWebDriver did not start: ' + log);
      }
      await sleep(25);
    }
  }

  let id;
  try {
    const made = await request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
        },
      },
    });
    id = made.sessionId;
  } catch (e) {
    driver.kill();
    await exited;
    throw new Error(e.message + '\n' + log);
  }
  const at = (path) => `/session/${id}${path}`;

  const session = {
    id,
    get log() { return log; },
    /** Runs `script` (a function body; `arguments` are `args`) in the page; awaits a promise it returns. */
    run(script, ...args) {
      return request('POST', at('/execute/async'), {
        script: `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1)))
            .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.message || e) }));`,
        args,
      }).then((r) => {
        if (r && 'error' in r) throw new Error('in the page: ' + r.error);
        return r ? r.ok : r;
      });
    },
    /** Waits until `script` answers something truthy, and gives that answer. */
    async until(script, { timeout = 20000, what = script } = {}, ...args) {
      const end = Date.now() + timeout;
      for (;;) {
        const value = await session.run(script, ...args).catch(() => null);
        if (value) return value;
        if (Date.now() > end) throw new Error('gave up waiting for: ' + what);
        await sleep(50);
      }
    },
    async find(css) {
      const found = await request('POST', at('/element'), { using: 'css selector', value: css });
      return Object.values(found)[0];
    },
    async click(css) {
      await request('POST', at(`/element/${await session.find(css)}/click`), {});
    },
    /** Types into the focused element: text, with KEYS codes for other keys. */
    async keys(text) {
      const actions = [];
      for (const ch of text) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
      await request('POST', at('/actions'), { actions: [{ type: 'key', id: 'k', actions }] });
    },
    /** Presses a chord, for example chord(KEYS.control, 's'). */
    async chord(...keys) {
      const actions = [...keys.map((value) => ({ type: 'keyDown', value })),
        ...keys.reverse().map((value) => ({ type: 'keyUp', value }))];
      await request('POST', at('/actions'), { actions: [{ type: 'key', id: 'k', actions }] });
    },
    /** The window's picture as PNG bytes. */
    async screenshot() {
      return Buffer.from(await request('GET', at('/screenshot')), 'base64');
    },
    title: () => request('GET', at('/title')),
    /** Ends the session (which ends the program) and the driver. */
    async end() {
      await request('DELETE', at('')).catch(() => {});
      driver.kill();
      await exited;
    },
  };
  return session;
}
