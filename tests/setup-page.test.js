// The installer's page in real Chromium, assembled by scripts/gen-setup-ui: every face and
// preview name, progress, cancelling, the sheets, the installer's own backend through a
// bridge object, both looks, reduced motion and an accessibility check.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { cp, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { REPO, startBrowser } from './support/browser.js';

const RUVO_OPEN = 'Ruvo is open. Save your sheets and close Ruvo, then retry.';
const LICENCE = 'By installing you accept the licence.';

const env = { dir: null, b: null, pages: [] };

before(async () => {
  env.dir = await mkdtemp(join(tmpdir(), 'ruvo-setup-ui-'));
  await promisify(execFile)(join(REPO, 'scripts', 'gen-setup-ui'), [join(env.dir, 'ui')]);
  // Served beside the page so the page's own policy lets the checker load.
  await cp(join(REPO, 'node_modules', 'axe-core', 'axe.min.js'), join(env.dir, 'axe.min.js'));
  env.b = await startBrowser({ root: env.dir, permissions: [] });
});
after(async () => {
  await env.b?.close();
  await rm(env.dir, { recursive: true, force: true });
});
afterEach(async () => {
  const refused = [];
  for (const p of env.pages) refused.push(...await p.evaluate(() => globalThis.__violations ?? []).catch(() => []));
  while (env.pages.length) await env.pages.pop().close();
  assert.deepEqual(refused, [], 'content security policy refusals');
});

/**
 * Opens the page with that query, sized as the installer's window. `setup(page)` runs before
 * the page loads (a bridge, a clock, a route).
 */
async function open(query, { setup, ready = true, b = env.b } = {}) {
  const page = await b.context.newPage();
  env.pages.push(page);
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await page.setViewportSize({ width: 640, height: 420 });
  await page.addInitScript(() => {
    globalThis.__violations = [];
    addEventListener('securitypolicyviolation', (e) => __violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  if (setup) await setup(page);
  await page.goto(`${b.url}ui/index.html?${query}`);
  if (ready) await page.waitForFunction(() => globalThis.ruvoSetup !== undefined);
  return page;
}

const stateIs = (page, state) => page.waitForFunction((s) => ruvoSetup.state() === s, state);

/** What the person sees: the state, the shown face's texts and buttons, and where the focus is. */
function seen(page) {
  return page.evaluate(() => {
    const shown = (el) => el.getClientRects().length > 0;
    const face = document.querySelector(`.face[data-face="${document.body.dataset.state}"]`);
    return {
      state: document.body.dataset.state,
      texts: face ? [...face.querySelectorAll('.face__title, .face__lead')].map((e) => e.textContent) : [],
      buttons: face ? [...face.querySelectorAll('.btn')].filter(shown).map((e) => e.textContent) : [],
      focus: document.activeElement?.id || document.activeElement?.textContent,
      version: document.getElementById('version').textContent,
    };
  });
}

/** Each step row as id, state, words and time. */
const rows = (page) => page.$$eval('.setup-step', (list) => list.map((r) => [r.dataset.step, r.dataset.state,
  r.querySelector('.setup-step__say').textContent, r.querySelector('.setup-step__time').textContent]));

test('every preview name: its start face, and where a run of it ends', async () => {
  const cases = [
    {
      name: 'install', version: '0.1.2',
      start: { texts: ['Install Ruvo 0.1.2', LICENCE], buttons: ['Cancel', 'Install'], focus: 'start-go' },
      end: { state: 'ready', texts: ['Ruvo is ready', 'Installed in 0:04.'], buttons: ['Close', 'Open Ruvo'], focus: 'ready-open' },
    },
    {
      name: 'update', version: '0.1.2',
      start: { texts: ['Update to Ruvo 0.1.2', `Ruvo 0.1.1 is on this computer. ${LICENCE}`], buttons: ['Cancel', 'Update'], focus: 'start-go' },
      end: { state: 'ready', texts: ['Ruvo is ready', 'Updated in 0:04. Your sheets were not touched.'], buttons: ['Close', 'Open Ruvo'], focus: 'ready-open' },
    },
    {
      name: 'uninstall', version: '',
      start: { texts: ['Remove Ruvo?', 'Your sheets are kept.'], buttons: ['Cancel', 'Remove'], focus: 'start-go' },
      end: { state: 'ready', texts: ['Ruvo has been removed', 'Your sheets are kept, where they were.'], buttons: ['Close'], focus: 'ready-close' },
    },
    {
      name: 'nothing', version: '',
      start: { texts: ['Nothing to install', 'This copy of Setup carries no installer, and Ruvo is not on this computer.'], buttons: ['Close'], focus: 'start-cancel' },
    },
    {
      name: 'failure', version: '0.1.2',
      start: { texts: ['Update to Ruvo 0.1.2', `Ruvo 0.1.1 is on this computer. ${LICENCE}`], buttons: ['Cancel', 'Update'], focus: 'start-go' },
      end: { state: 'failed', texts: ["Copying Ruvo's files", RUVO_OPEN], buttons: ['Open logs', 'Retry'], focus: 'failed-retry' },
    },
    {
      name: 'hang', version: '0.1.2',
      start: { texts: ['Update to Ruvo 0.1.2', `Ruvo 0.1.1 is on this computer. ${LICENCE}`], buttons: ['Cancel', 'Update'], focus: 'start-go' },
      end: { state: 'running', texts: [], buttons: [], focus: 'Show details' },
    },
    {
      name: 'noopen', version: '0.1.2',
      start: { texts: ['Update to Ruvo 0.1.2', `Ruvo 0.1.1 is on this computer. ${LICENCE}`], buttons: ['Cancel', 'Update'], focus: 'start-go' },
      end: { state: 'ready', texts: ['Ruvo is ready', 'Updated in 0:04. Your sheets were not touched.'], buttons: ['Close', 'Open Ruvo'], focus: 'ready-open' },
    },
  ];
  for (const c of cases) {
    const page = await open(`fake=${c.name}&speed=0`);
    await stateIs(page, 'start');
    assert.deepEqual(await seen(page), { state: 'start', ...c.start, version: c.version }, c.name);
    if (!c.end) continue;
    await page.keyboard.press('Enter');
    if (c.end.state === 'running') {
      await page.waitForFunction(() => document.querySelector('[data-step="copy"]').dataset.state === 'running');
    } else {
      await stateIs(page, c.end.state);
    }
    assert.deepEqual(await seen(page), { ...c.end, version: c.version }, c.name);
    await page.close();
    env.pages.pop();
  }
});

test('a whole run from the start face to Open Ruvo, with the rows, the log and the bar', async () => {
  const page = await open('fake=install&speed=0');
  await stateIs(page, 'start');
  const log = () => page.$$eval('#log li', (l) => l.map((li) => li.textContent));
  const first = await log();
  assert.match(first[0], /^\d\d:\d\d:\d\d {2}Steps: check, unpack, copy, register, verify$/);
  assert.match(first[1], /^\d\d:\d\d:\d\d {2}Log: C:\\Users\\you\\AppData\\Local\\Quib Ruvo Setup\\logs\\setup\.log$/);
  assert.deepEqual((await rows(page)).map((r) => r[1]), ['waiting', 'waiting', 'waiting', 'waiting', 'waiting']);
  await page.click('#start-go');
  await stateIs(page, 'ready');
  assert.deepEqual(await rows(page), [
    ['check', 'done', 'Ruvo 0.1.1 is here and will be updated.', '0:00'],
    ['unpack', 'done', 'The download is whole.', '0:00'],
    ['copy', 'done', '11 MB', '0:03'],
    ['register', 'done', 'Ruvo is on the Start menu.', '0:00'],
    ['verify', 'done', 'Every file is in place.', '0:00'],
  ]);
  assert.deepEqual(await page.evaluate(() => [ruvoSetup.progress(), document.getElementById('bar').getAttribute('aria-valuenow'),
    document.getElementById('now-count').textContent, document.querySelectorAll('[aria-current]').length]),
  [{ current: null, at: 5, of: 5, ready: true }, '100', '5 of 5', 0]);
  assert.equal((await log()).at(-1).slice(10), 'ready');
  assert.equal(await page.evaluate(() => ruvoSetup.closed()), false);
  await page.click('#ready-open');
  await page.waitForFunction(() => ruvoSetup.closed() && document.body.dataset.closed === 'true');
});

test('during copy: 6 of 11 MB in the title, 3 of 5, the bar at 51 %, and Cancel only notes why it cannot stop', async (t) => {
  // A browser of its own: the fake clock belongs to the whole browser context.
  const b = await startBrowser({ root: env.dir, permissions: [] });
  t.after(() => b.close());
  const page = await open('fake=hang&speed=0', {
    b, ready: false,
    setup: async (p) => {
      // The page's time moves only when the test moves it.
      await p.clock.install({ time: new Date('2026-10-27T10:00:00Z') });
      await p.clock.pauseAt(new Date('2026-10-27T10:00:01Z'));
    },
  });
  const state = () => page.evaluate(() => globalThis.ruvoSetup?.state());
  for (let i = 0; i < 100 && await state() !== 'start'; i++) await page.clock.runFor(10);
  await page.click('#start-go');
  await page.clock.runFor(50);
  const now = () => page.evaluate(() => ({
    title: document.getElementById('now-title').textContent,
    count: document.getElementById('now-count').textContent,
    time: document.getElementById('now-time').textContent,
    bar: document.getElementById('bar').getAttribute('aria-valuenow'),
    width: document.querySelector('.bar__fill').style.width,
    current: document.querySelector('[aria-current="step"]')?.dataset.step,
    notes: [...document.querySelectorAll('.links__note')].map((n) => n.textContent),
    state: document.body.dataset.state,
  }));
  const quiet = ['', '', ''];
  assert.deepEqual(await now(), { title: "Copying Ruvo's files · 6 of 11 MB", count: '3 of 5', time: '0:00', bar: '51', width: '51%', current: 'copy', notes: quiet, state: 'running' });
  await page.clock.runFor(2000);
  assert.equal((await now()).time, '0:02');

  await page.getByRole('button', { name: 'Cancel' }).click();
  const note = "Setup cannot stop while Ruvo's files are being copied.";
  for (let i = 0; i < 100 && (await now()).notes[0] !== note; i++) await page.clock.runFor(1);
  assert.deepEqual((await now()).notes, [note, note, note]);
  await page.clock.runFor(5800);
  assert.deepEqual((await now()).notes, [note, note, note], 'still shown before six seconds');
  await page.clock.runFor(200);
  const after = await now();
  assert.deepEqual([after.notes, after.state, after.current], [quiet, 'running', 'copy'], 'the note clears and the run goes on');
  assert.equal(await page.evaluate(() => ruvoSetup.closed()), false);
});

test('"failure": the failed row keeps its time and mark, Retry sets every row waiting and then succeeds', async () => {
  const page = await open('fake=failure&speed=0&auto=1');
  await stateIs(page, 'failed');
  assert.deepEqual((await rows(page))[2], ['copy', 'failed', RUVO_OPEN, '0:01']);
  assert.ok(await page.$('[data-step="copy"] .setup-step__mark path[d="M8 5v3.5M8 11h.01"]'), 'the exclamation mark');
  assert.equal(await page.$eval('[data-step="copy"] .setup-step__mark', (m) => m.getAttribute('aria-label')), 'Failed');
  // Hold the retried run at its first step to see the rows set back.
  await page.evaluate(() => { globalThis.__held = []; const real = globalThis.setTimeout; globalThis.setTimeout = (fn, ms) => { __held.push(fn); return 0; }; globalThis.__release = () => { globalThis.setTimeout = real; __held.forEach((f) => f()); }; });
  await page.click('#failed-retry');
  await stateIs(page, 'running');
  assert.deepEqual((await rows(page)).map((r) => r.slice(1)), [['running', 'Working.', '0:00'], ['waiting', '', ''], ['waiting', '', ''], ['waiting', '', ''], ['waiting', '', '']]);
  await page.evaluate(() => __release());
  await stateIs(page, 'ready');
});

test('sheets: Escape closes an open sheet first and only then leaves; the focus comes back', async () => {
  const page = await open('fake=install&open=details');
  await page.waitForFunction(() => document.body.dataset.sheet === 'details');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.textContent,
    [...document.querySelectorAll('[data-act="details"]')].map((l) => l.getAttribute('aria-expanded'))]),
  ['Hide details', ['true', 'true', 'true']]);
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => [document.body.dataset.sheet, ruvoSetup.state(), ruvoSetup.closed(),
    document.getElementById('details').hidden]), [undefined, 'start', false, true]);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => ruvoSetup.closed());

  const lic = await open('fake=install');
  await stateIs(lic, 'start');
  await lic.click('#licence-open');
  await lic.waitForFunction(() => document.body.dataset.sheet === 'licence');
  const text = await lic.evaluate(() => [document.activeElement.id, document.getElementById('licence-text').textContent]);
  assert.equal(text[0], 'licence-close');
  for (const words of ['Copyright (c) 2026 the Quib Ruvo authors', 'Permission is hereby granted', 'SIL Open Font License', 'Instrument Sans', 'Source Sans 3']) {
    assert.ok(text[1].includes(words), words);
  }
  await lic.keyboard.press('Escape');
  assert.deepEqual(await lic.evaluate(() => [document.body.dataset.sheet, document.activeElement.id, ruvoSetup.closed()]),
    [undefined, 'licence-open', false]);

  // During a run the details link opens the sheet and Hide details gives the focus back to it.
  const run = await open('fake=hang&speed=0&auto=1');
  await run.waitForFunction(() => document.querySelector('[data-step="copy"]').dataset.state === 'running');
  await run.getByRole('button', { name: 'Show details' }).click();
  assert.equal(await run.evaluate(() => [document.body.dataset.sheet, document.activeElement.textContent].join()), 'details,Hide details');
  await run.keyboard.press('Enter');
  assert.deepEqual(await run.evaluate(() => [document.body.dataset.sheet, document.activeElement.textContent,
    document.activeElement.closest('.face')?.dataset.face]), [undefined, 'Show details', 'running']);
});

test('a licence that does not load is replaced by its one sentence', async () => {
  const page = await open('fake=install&open=licence', { setup: (p) => p.route('**/licence.html', (r) => r.abort()) });
  await page.waitForFunction(() => document.body.dataset.sheet === 'licence');
  await page.waitForFunction(() => document.getElementById('licence-text').textContent !== '');
  assert.equal(await page.textContent('#licence-text'), "The licence did not load. It is LICENCE.md beside Ruvo's source.");
});

/**
 * The installer's bridge as the page sees it: each command answers from `answers` (a value, or
 * an object `{ error }` to fail), the page's calls are recorded, and `__emit` sends an event.
 */
function bridge(answers) {
  return (p) => p.addInitScript((a) => {
    globalThis.__calls = [];
    const listeners = [];
    globalThis.__emit = (event) => listeners.forEach((fn) => fn(event));
    globalThis.ruvoShell = {
      invoke(command) {
        __calls.push(command);
        const answer = a[command];
        if (answer && typeof answer === 'object' && 'error' in answer) return Promise.reject(answer.error);
        return Promise.resolve(answer ?? null);
      },
      listen(name, fn) { if (name === 'setup') listeners.push(fn); },
    };
  }, answers);
}

test('the installer as backend: its steps shown as text, its events painted, its refusals noted', async () => {
  const page = await open('', {
    setup: bridge({
      init: { mode: 'uninstall', fake: null, version: null, previous: '0.3.0', logPath: '/tmp/setup.log',
        steps: [{ id: 'check', title: 'Is <b>this</b> & "that" < 5?' }, { id: 'remove', title: "Removing Ruvo's files" }] },
      start: true, cancel: false, open_logs: { error: 'The log\'s folder did not open: no file manager.' },
    }),
  });
  await stateIs(page, 'start');
  assert.deepEqual(await page.$eval('[data-step="check"] .setup-step__title', (t) => [t.textContent, t.children.length]),
    ['Is <b>this</b> & "that" < 5?', 0]);
  await page.click('#start-go');
  await page.evaluate(() => {
    __emit({ type: 'step', id: 'check', state: 'running', say: 'Looking at what is here.' });
    __emit({ type: 'log', line: 'check: running' });
  });
  assert.equal(await page.textContent('#now-title'), 'Is <b>this</b> & "that" < 5?');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.waitForFunction(() => document.querySelector('.links__note').textContent !== '');
  assert.equal(await page.textContent('.links__note'), 'Setup cannot stop while Ruvo is being removed.');
  await page.evaluate(() => __emit({ type: 'failed', id: 'gone' }));
  await stateIs(page, 'failed');
  assert.equal(await page.textContent('#failed-title'), 'Setup stopped');
  await page.click('#failed-logs');
  await page.waitForFunction(() => document.querySelector('.links__note').textContent.startsWith('The log'));
  assert.equal(await page.textContent('.links__note'), "The log's folder did not open: no file manager.");
  assert.deepEqual(await page.evaluate(() => __calls), ['init', 'start', 'cancel', 'open_logs']);
  assert.match((await page.$$eval('#log li', (l) => l.map((x) => x.textContent))).join('\n'), /Log: \/tmp\/setup\.log\n.*check: running/);
});

test('the installer as backend: the same version again, Open Ruvo failing, cancelled ending the program', async () => {
  const page = await open('auto=1&open=details', {
    setup: bridge({
      init: { mode: 'update', fake: null, version: '0.3.0', previous: '0.3.0', logPath: '/tmp/setup.log', steps: [{ id: 'check', title: 'Checking this computer' }] },
      start: true, cancel: true, open_ruvo: { error: 'Ruvo did not start: permission denied (os error 13).' },
    }),
  });
  await stateIs(page, 'start');
  assert.deepEqual((await seen(page)).texts, ['Install Ruvo 0.3.0 again', `Ruvo 0.3.0 is on this computer. ${LICENCE}`]);
  assert.deepEqual((await seen(page)).buttons, ['Cancel', 'Install']);
  assert.equal(await page.evaluate(() => document.body.dataset.sheet), undefined, 'auto and open act only in the preview');
  await page.click('#start-go');
  await page.evaluate(() => {
    __emit({ type: 'step', id: 'check', state: 'running', say: 'Looking at what is here.' });
    __emit({ type: 'step', id: 'check', state: 'done', say: 'Ruvo 0.3.0 is here and will be installed again.', ms: 65_000 });
    __emit({ type: 'done', ms: 75_000 });
  });
  await stateIs(page, 'ready');
  assert.equal(await page.textContent('#ready-lead'), 'Updated in 1:15. Your sheets were not touched.');
  await page.click('#ready-open');
  await page.waitForFunction(() => document.getElementById('ready-lead').classList.contains('is-error'));
  assert.equal(await page.textContent('#ready-lead'), 'Ruvo did not start: permission denied (os error 13).');
  assert.equal(await page.$eval('#ready-lead', (e) => getComputedStyle(e).color), 'rgb(180, 35, 24)');
  await page.evaluate(() => __emit({ type: 'cancelled' }));
  await page.waitForFunction(() => __calls.at(-1) === 'cancel');
  assert.deepEqual(await page.evaluate(() => __calls), ['init', 'start', 'open_ruvo', 'cancel']);
});

test('started with a preview switch, the installer plays the preview and is closed by it at rest', async () => {
  const page = await open('', {
    setup: bridge({ init: { mode: 'install', fake: 'uninstall', version: '0.3.0', previous: null, logPath: '/x', steps: [] }, cancel: true }),
  });
  await stateIs(page, 'start');
  assert.deepEqual((await seen(page)).texts, ['Remove Ruvo?', 'Your sheets are kept.']);
  assert.equal(await page.evaluate(() => ruvoSetup.info.fake), 'uninstall');
  await page.click('#start-cancel');
  await page.waitForFunction(() => __calls.at(-1) === 'cancel');
  assert.deepEqual(await page.evaluate(() => [__calls, ruvoSetup.closed()]), [['init', 'cancel'], false]);
});

/** Every face and sheet, reached through the preview. */
const VIEWS = [
  ['start', 'fake=update'],
  ['running', 'fake=hang&speed=0&auto=1'],
  ['failed', 'fake=failure&speed=0&auto=1'],
  ['ready', 'fake=install&speed=0&auto=1'],
  ['details', 'fake=failure&speed=0&auto=1&open=details'],
  ['licence', 'fake=install&open=licence'],
];
/** Waits for the view to settle: its state reached and every finite animation over. */
const settledView = async (page, view) => {
  await reached(page, view);
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => Number.isFinite(a.effect.getComputedTiming().endTime)).map((a) => a.finished)));
};
const reached = (page, view) => page.waitForFunction((v) => {
  const want = { start: 'start', running: 'running', failed: 'failed', ready: 'ready', details: 'failed', licence: 'start' }[v];
  if (ruvoSetup.state() !== want) return false;
  if (v === 'running') return document.querySelector('[data-step="copy"]')?.dataset.state === 'running';
  if (v === 'licence') return document.getElementById('licence-text').textContent !== '';
  return true;
}, view);

test('both looks: their paper, every face and sheet inside the window, nothing over the mark, and no serious or critical axe fault', async () => {
  for (const theme of ['light', 'dark']) {
    for (const [view, query] of VIEWS) {
      const page = await open(`${query}&theme=${theme}`);
      await settledView(page, view);
      const got = await page.evaluate(() => {
        const shown = [...document.querySelectorAll('.strip *, .sheet:not([hidden]) *, .winbtns, #version')]
          .filter((e) => e.getClientRects().length && e.closest('.face, .sheet, .winbtns, #version')?.getClientRects().length)
          // what scrolls inside the log and the licence may lie beyond the window
          .filter((e) => !e.parentElement.closest('#log, #licence-text'));
        const outside = shown.map((e) => [e.id || e.className || e.tagName, e.getBoundingClientRect()])
          .filter(([, r]) => r.left < 0 || r.top < 0 || r.right > 640 || r.bottom > 420).map(([n]) => n);
        const hero = document.getElementById('hero').getBoundingClientRect();
        const foot = document.querySelector('.sheet:not([hidden])') ?? document.querySelector('.strip');
        return {
          paper: getComputedStyle(document.body).backgroundColor,
          outside,
          overlap: hero.bottom > foot.getBoundingClientRect().top,
          sheetOpen: document.body.dataset.sheet ?? null,
        };
      });
      const paper = theme === 'light' ? 'rgb(246, 243, 236)' : 'rgb(26, 26, 25)';
      assert.deepEqual(got, { paper, outside: [], overlap: false, sheetOpen: ['details', 'licence'].includes(view) ? view : null }, `${theme} ${view}`);

      await page.addScriptTag({ url: '/axe.min.js' });
      const faults = await page.evaluate(async () => {
        const result = await axe.run(document, { resultTypes: ['violations'] });
        return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(faults, [], `axe, ${theme} ${view}`);
      await page.close();
      env.pages.pop();
    }
  }
});

test('reduced motion: the running mark does not turn and nothing moves', async () => {
  const look = async (motion) => {
    const page = await open('fake=hang&speed=0&auto=1&open=details');
    await page.emulateMedia({ reducedMotion: motion });
    await page.waitForFunction(() => document.querySelector('[data-step="copy"]').dataset.state === 'running');
    return page.evaluate(() => [
      getComputedStyle(document.querySelector('[data-step="copy"] .setup-step__mark svg')).animationName,
      getComputedStyle(document.querySelector('.bar__fill')).transitionDuration,
      getComputedStyle(document.querySelector('.hero')).transitionDuration.split(', ')[0],
    ]);
  };
  assert.deepEqual(await look('no-preference'), ['turn', '0.4s', '0.22s']);
  assert.deepEqual(await look('reduce'), ['none', '0s', '0s']);
});

test('the context menu and selection are kept for the log and the licence', async () => {
  const page = await open('fake=install&open=details');
  await page.waitForFunction(() => document.body.dataset.sheet === 'details');
  const prevented = await page.evaluate(() => ['#log', '#hero', '#steps'].map((sel) => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.querySelector(sel).dispatchEvent(e);
    return [sel, e.defaultPrevented, getComputedStyle(document.querySelector(sel)).userSelect];
  }));
  assert.deepEqual(prevented, [['#log', false, 'text'], ['#hero', true, 'none'], ['#steps', true, 'none']]);
});
