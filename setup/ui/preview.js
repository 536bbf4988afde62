// The preview backend: plays scripted runs with the installer's own steps and words, so every
// face can be looked at in a browser or in the installer without installing anything.
import { MB } from './steps.js';

export const RUVO_OPEN = 'Ruvo is open. Save your sheets and close Ruvo, then retry.';

export const FAKE_LOG_PATH = 'C:\\Users\\you\\AppData\\Local\\Quib Ruvo Setup\\logs\\setup.log';

/** The installer's steps with the words and times a good run reports. */
export const FAKE_STEPS = {
  install: [
    { id: 'check', title: 'Checking this computer', say: 'Ruvo 0.1.1 is here and will be updated.', ms: 400 },
    { id: 'unpack', title: 'Unpacking', say: 'The download is whole.', ms: 600 },
    { id: 'copy', title: "Copying Ruvo's files", say: '11 MB', ms: 3000 },
    { id: 'register', title: 'Start menu and apps list', say: 'Ruvo is on the Start menu.', ms: 200 },
    { id: 'verify', title: 'Checking the install', say: 'Every file is in place.', ms: 300 },
  ],
  uninstall: [
    { id: 'check', title: 'Checking this computer', say: 'Ruvo 0.1.2 will be removed. Your sheets are kept.', ms: 300 },
    { id: 'remove', title: "Removing Ruvo's files", say: "Ruvo's files are gone.", ms: 2000 },
    { id: 'tidy', title: 'Start menu and apps list', say: 'Ruvo is off the Start menu and the apps list.', ms: 100 },
  ],
};

/** Steps that cannot be stopped once begun, as in the installer: the engine is at work. */
const UNSTOPPABLE = new Set(['copy', 'remove']);

/**
 * A backend that plays one of the preview names: "install", "update", "uninstall",
 * "failure" (copy fails on the first run), "hang" (copy never ends), "noopen" (Open Ruvo
 * fails) or "nothing"; any other name plays as "update". Inside the installer `real` is the
 * program's backend, which closes the window when the preview is cancelled at rest.
 * @param {string} name
 * @param {{ speed?: number, real?: object | null }} [options] speed: each step's length in ms
 */
export function fakeBackend(name, { speed = 700, real = null } = {}) {
  const mode = ['install', 'uninstall', 'nothing'].includes(name) ? name : 'update';
  const list = mode === 'uninstall' ? FAKE_STEPS.uninstall : mode === 'nothing' ? [] : FAKE_STEPS.install;
  const listeners = [];
  const run = { going: false, step: null, stop: false, tries: 0 };
  const send = (event) => { for (const fn of listeners) fn(event); };
  const wait = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const log = (line) => send({ type: 'log', line });

  async function play(attempt) {
    let total = 0;
    for (const step of list) {
      if (run.stop) {
        Object.assign(run, { going: false, step: null });
        send({ type: 'cancelled' });
        return;
      }
      run.step = step.id;
      log(`${step.id}: running`);
      send({ type: 'step', id: step.id, state: 'running', say: 'Working.' });
      if (step.id === 'copy') send({ type: 'progress', id: 'copy', done: 6 * MB, total: 11 * MB });
      if (name === 'hang' && step.id === 'copy') return;
      await wait(speed);
      if (name === 'failure' && step.id === 'copy' && attempt === 1) {
        log(`copy: failed after 1200 ms: ${RUVO_OPEN}`);
        send({ type: 'step', id: 'copy', state: 'failed', say: RUVO_OPEN, ms: 1200 });
        Object.assign(run, { going: false, step: null });
        send({ type: 'failed', id: 'copy' });
        return;
      }
      total += step.ms;
      log(`${step.id}: done in ${step.ms} ms: ${step.say}`);
      send({ type: 'step', id: step.id, state: 'done', say: step.say, ms: step.ms });
    }
    Object.assign(run, { going: false, step: null });
    log('ready');
    send({ type: 'done', ms: total });
  }

  return {
    async init() {
      return {
        mode,
        fake: name,
        version: mode === 'uninstall' || mode === 'nothing' ? null : '0.1.2',
        previous: mode === 'install' || mode === 'nothing' ? null : mode === 'uninstall' ? '0.1.2' : '0.1.1',
        steps: list.map(({ id, title }) => ({ id, title })),
        logPath: FAKE_LOG_PATH,
      };
    },
    async start() {
      if (run.going) return false;
      Object.assign(run, { going: true, stop: false, tries: run.tries + 1 });
      play(run.tries);
      return true;
    },
    async cancel() {
      if (run.going) {
        if (UNSTOPPABLE.has(run.step)) return false;
        run.stop = true;
        return true;
      }
      if (real) await real.cancel();
      else send({ type: 'closed' });
      return true;
    },
    async openLogs() { log('the log would open (preview)'); return null; },
    async openRuvo() {
      if (name === 'noopen') throw new Error('Ruvo did not start: the file is missing.');
      send({ type: 'closed' });
      return null;
    },
    async minimise() { return null; },
    on(fn) { listeners.push(fn); },
  };
}
