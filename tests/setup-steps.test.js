// The installer page's pure parts in node: how far a run has got, the step clock, the rows'
// markup, and the preview backend's scripted runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MB, STEP_MARK, setupProgress, stepClock, stepRowHtml, escapeHtml } from '../setup/ui/steps.js';
import { fakeBackend, FAKE_STEPS, RUVO_OPEN } from '../setup/ui/preview.js';

const STEPS = ['check', 'unpack', 'copy', 'register', 'verify'].map((id) => ({ id, title: id }));
const states = (...list) => Object.fromEntries(list.map((state, i) => [STEPS[i].id, { state }]));

test('setupProgress: the first step not done or skipped is the current one', () => {
  const cases = [
    [states(), { current: 'check', at: 1, of: 5, ready: false }],
    [states('done', 'skipped', 'running'), { current: 'copy', at: 3, of: 5, ready: false }],
    [states('done', 'failed', 'done'), { current: 'unpack', at: 2, of: 5, ready: false }],
    [states('done', 'done', 'done', 'done', 'waiting'), { current: 'verify', at: 5, of: 5, ready: false }],
    [states('done', 'done', 'skipped', 'done', 'done'), { current: null, at: 5, of: 5, ready: true }],
  ];
  for (const [st, want] of cases) assert.deepEqual(setupProgress(STEPS, st), want);
  assert.deepEqual(setupProgress([], {}), { current: null, at: 0, of: 0, ready: true });
});

test('stepClock: minutes and two-digit seconds, never below zero', () => {
  const cases = [[0, '0:00'], [999, '0:00'], [1000, '0:01'], [59_999, '0:59'], [75_000, '1:15'],
    [3_600_000, '60:00'], [-5000, '0:00'], [Number.NaN, '0:00']];
  for (const [ms, want] of cases) assert.equal(stepClock(ms), want, String(ms));
});

test('stepRowHtml: id and title are escaped, the row starts waiting and empty', () => {
  const html = stepRowHtml({ id: 'a"b', title: `Tom & Jerry's <b>"best"</b>` });
  assert.equal(html,
    '<li class="setup-step" data-step="a&quot;b" data-state="waiting">'
    + '<span class="setup-step__mark" role="img"></span>'
    + '<span class="setup-step__text"><span class="setup-step__title">Tom &amp; Jerry&#39;s &lt;b&gt;&quot;best&quot;&lt;/b&gt;</span>'
    + '<span class="setup-step__say"></span></span><span class="setup-step__time"></span></li>');
  assert.equal(escapeHtml('<&>"\''), '&lt;&amp;&gt;&quot;&#39;');
});

test('STEP_MARK draws each state as its outline', () => {
  assert.match(STEP_MARK.waiting, /<circle cx="8" cy="8" r="5.5"\/>/);
  assert.match(STEP_MARK.running, /d="M8 2.5a5.5 5.5 0 1 1-5.5 5.5"/);
  assert.match(STEP_MARK.done, /d="M3.5 8.5l3 3 6-7"/);
  assert.match(STEP_MARK.skipped, /d="M4 8h8"/);
  assert.match(STEP_MARK.failed, /r="5.5"\/><path d="M8 5v3.5M8 11h.01"/);
  for (const svg of Object.values(STEP_MARK)) assert.match(svg, /viewBox="0 0 16 16".*stroke="currentColor"/);
});

/** A preview backend at speed 0 with every event it sends recorded. */
function preview(name, options = {}) {
  const backend = fakeBackend(name, { speed: 0, ...options });
  const events = [];
  const ended = new Set(['done', 'failed', 'cancelled', 'closed']);
  let wake = null;
  backend.on((e) => {
    events.push(e);
    if (ended.has(e.type) && wake) wake();
  });
  /** Waits until the run sends one of its last events. */
  const settled = () => new Promise((ok) => { wake = ok; });
  return { backend, events, settled };
}

/** Waits for the preview's timers until `ready()` holds. */
async function until(ready) {
  while (!ready()) await new Promise((ok) => setTimeout(ok, 1));
}

const stepEvents = (events) => events.filter((e) => e.type === 'step').map((e) => `${e.id} ${e.state}`);

test('preview init: each name answers its mode, versions and steps', async () => {
  const cases = [
    ['install', 'install', '0.1.2', null, 5],
    ['update', 'update', '0.1.2', '0.1.1', 5],
    ['uninstall', 'uninstall', null, '0.1.2', 3],
    ['nothing', 'nothing', null, null, 0],
    ['failure', 'update', '0.1.2', '0.1.1', 5],
    ['hang', 'update', '0.1.2', '0.1.1', 5],
    ['noopen', 'update', '0.1.2', '0.1.1', 5],
    ['anything else', 'update', '0.1.2', '0.1.1', 5],
  ];
  for (const [name, mode, version, previous, count] of cases) {
    const info = await fakeBackend(name).init();
    assert.deepEqual([info.mode, info.fake, info.version, info.previous, info.steps.length],
      [mode, name, version, previous, count], name);
    assert.equal(info.logPath, 'C:\\Users\\you\\AppData\\Local\\Quib Ruvo Setup\\logs\\setup.log');
    for (const s of info.steps) assert.deepEqual(Object.keys(s), ['id', 'title']);
  }
});

test('preview run: every step runs then is done with its words, and done carries the total', async () => {
  const { backend, events, settled } = preview('install');
  const end = settled();
  assert.equal(await backend.start(), true);
  assert.equal(await backend.start(), false, 'a second start while running');
  await end;
  assert.deepEqual(stepEvents(events), FAKE_STEPS.install.flatMap((s) => [`${s.id} running`, `${s.id} done`]));
  assert.deepEqual(events.find((e) => e.type === 'progress'), { type: 'progress', id: 'copy', done: 6 * MB, total: 11 * MB });
  assert.deepEqual(events.find((e) => e.type === 'step' && e.id === 'copy' && e.state === 'done'),
    { type: 'step', id: 'copy', state: 'done', say: '11 MB', ms: 3000 });
  assert.deepEqual(events.filter((e) => e.type === 'log').slice(0, 2).map((e) => e.line),
    ['check: running', 'check: done in 400 ms: Ruvo 0.1.1 is here and will be updated.']);
  assert.deepEqual(events.at(-2), { type: 'log', line: 'ready' });
  assert.deepEqual(events.at(-1), { type: 'done', ms: 4500 });
});

test('preview "failure": copy fails on the first run only, and Retry runs it all again', async () => {
  const { backend, events, settled } = preview('failure');
  let end = settled();
  await backend.start();
  await end;
  assert.deepEqual(events.slice(-3), [
    { type: 'log', line: `copy: failed after 1200 ms: ${RUVO_OPEN}` },
    { type: 'step', id: 'copy', state: 'failed', say: RUVO_OPEN, ms: 1200 },
    { type: 'failed', id: 'copy' },
  ]);
  events.length = 0;
  end = settled();
  assert.equal(await backend.start(), true);
  await end;
  assert.equal(events.at(-1).type, 'done');
  assert.equal(stepEvents(events)[0], 'check running');
});

test('preview cancel: refused during copy and remove, stops between other steps, closes at rest', async () => {
  const hang = preview('hang');
  await hang.backend.start();
  await until(() => stepEvents(hang.events).at(-1) === 'copy running');
  assert.equal(await hang.backend.cancel(), false);
  assert.equal(await hang.backend.start(), false, 'the hung run still counts as running');

  // check is under way: asking to stop is taken, and the run ends before remove.
  const stopping = preview('uninstall');
  const end = stopping.settled();
  await stopping.backend.start();
  assert.equal(await stopping.backend.cancel(), true);
  await end;
  assert.deepEqual(stepEvents(stopping.events), ['check running', 'check done']);
  assert.equal(stopping.events.at(-1).type, 'cancelled');

  // At rest: without the installer the preview says it closed; inside it, the installer is asked.
  const rest = preview('install');
  assert.equal(await rest.backend.cancel(), true);
  assert.deepEqual(rest.events, [{ type: 'closed' }]);
  const asked = [];
  const inside = preview('install', { real: { cancel: async () => { asked.push('cancel'); return true; } } });
  assert.equal(await inside.backend.cancel(), true);
  assert.deepEqual([asked, inside.events], [['cancel'], []]);
});

test('preview "remove" cannot be stopped once it runs', async () => {
  const { backend, events } = preview('uninstall', { speed: 30 });
  await backend.start();
  await until(() => stepEvents(events).at(-1) === 'remove running');
  assert.equal(await backend.cancel(), false);
});

test('preview Open Ruvo and Open logs', async () => {
  await assert.rejects(fakeBackend('noopen').openRuvo(), { message: 'Ruvo did not start: the file is missing.' });
  const { backend, events } = preview('install');
  await backend.openLogs();
  await backend.openRuvo();
  assert.deepEqual(events, [{ type: 'log', line: 'the log would open (preview)' }, { type: 'closed' }]);
});
