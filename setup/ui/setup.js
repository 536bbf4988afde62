// The installer's page: one sheet of paper with a strip at its foot showing one face at a
// time (start, running, failed, ready), and two sheets that rise over it (the details and the
// licence). Everything shown is derived from the step list `init` gives and the events after.
import { MB, STEP_MARK, STEP_STATE_WORDS, stepRowHtml, setupProgress, stepClock } from './steps.js';
import { fakeBackend } from './preview.js';

const NOTE_MS = 6000;
const TICK_MS = 1000;
const LICENCE_MISSING = "The licence did not load. It is LICENCE.md beside Ruvo's source.";

const $ = (id) => document.getElementById(id);
const body = document.body;

// A look asked for by the address wins over the system's.
const askedTheme = new URLSearchParams(location.search).get('theme');
if (askedTheme === 'light' || askedTheme === 'dark') document.documentElement.dataset.theme = askedTheme;

/** The page's state; `rows` and `marks` hold each step's row and the state its glyph shows. */
const ui = {
  info: null, steps: [], st: {}, progress: null, ticker: 0, closed: false,
  backend: null, rows: [], marks: [], noteTimer: 0, licenceTried: false,
};

/**
 * The installer program as a backend: its six commands and its event stream "setup", reached
 * through the bridge object the program puts on the page.
 */
function shellBackend(bridge) {
  const call = (command) => bridge.invoke(command);
  return {
    init: () => call('init'),
    start: () => call('start'),
    cancel: () => call('cancel'),
    openLogs: () => call('open_logs'),
    openRuvo: () => call('open_ruvo'),
    minimise: () => call('minimise'),
    on: (fn) => bridge.listen('setup', fn),
  };
}

/** A preview step's length from the address: 700 ms when absent or not a number. */
function previewSpeed(params) {
  const asked = params.get('speed');
  const ms = asked === null || asked.trim() === '' ? NaN : Number(asked);
  return Number.isFinite(ms) ? Math.max(0, ms) : 700;
}

/** The preview in a browser or when the address asks for one, else the installer itself. */
function chooseBackend(params) {
  const bridge = globalThis.ruvoShell;
  if (params.has('fake') || !bridge) {
    return { backend: fakeBackend(params.get('fake') || 'update', { speed: previewSpeed(params) }), preview: true };
  }
  return { backend: shellBackend(bridge), preview: false };
}

const errorText = (e) => (typeof e === 'string' ? e : e?.message ?? String(e));

// ---- faces ----

function setState(state) { body.dataset.state = state; }

const visible = (el) => el && !el.hidden && el.getClientRects().length > 0;

/** The face's Show details link, for the focus to come back to. */
const faceDetailsLink = () => document.querySelector(`.face[data-face="${body.dataset.state}"] [data-act="details"]`);

function licenceLine() {
  const link = document.createElement('button');
  link.type = 'button';
  link.id = 'licence-open';
  link.className = 'link link--inline';
  link.textContent = 'the licence';
  link.addEventListener('click', openLicence);
  return ['By installing you accept ', link, '.'];
}

function showStart() {
  const { mode, version: v, previous: was } = ui.info;
  const title = $('start-title');
  const lead = $('start-lead');
  const go = $('start-go');
  go.hidden = false;
  if (mode === 'install') {
    title.textContent = `Install Ruvo ${v}`;
    lead.replaceChildren(...licenceLine());
    go.textContent = 'Install';
  } else if (mode === 'update') {
    const again = was === v;
    title.textContent = again ? `Install Ruvo ${v} again` : `Update to Ruvo ${v}`;
    lead.replaceChildren(`Ruvo ${was} is on this computer. `, ...licenceLine());
    go.textContent = again ? 'Install' : 'Update';
  } else if (mode === 'uninstall') {
    title.textContent = 'Remove Ruvo?';
    lead.textContent = 'Your sheets are kept.';
    go.textContent = 'Remove';
  } else {
    title.textContent = 'Nothing to install';
    lead.textContent = 'This copy of Setup carries no installer, and Ruvo is not on this computer.';
    go.hidden = true;
  }
  $('start-cancel').textContent = go.hidden ? 'Close' : 'Cancel';
  setState('start');
  (go.hidden ? $('start-cancel') : go).focus();
}

function begin() {
  ui.progress = null;
  for (const s of ui.steps) ui.st[s.id] = { state: 'waiting', say: '', at: 0, ms: 0 };
  const hadFocus = document.activeElement;
  setState('running');
  paint();
  // The button pressed has just gone with its face; keep the keyboard in the strip.
  if (!visible(hadFocus) && !body.dataset.sheet) faceDetailsLink()?.focus();
  Promise.resolve(ui.backend.start()).catch((e) => console.warn('[ruvo] setup did not start:', e));
}

// ---- events ----

const handlers = {
  step(e) {
    const state = e.state;
    ui.st[e.id] = { state, say: e.say ?? '', ms: e.ms ?? 0, at: state === 'running' ? Date.now() : 0 };
    paint();
  },
  progress(e) {
    ui.progress = e;
    paint();
  },
  log(e) { logLine(e.line); },
  failed(e) {
    const step = ui.steps.find((s) => s.id === e.id);
    $('failed-title').textContent = step ? step.title : 'Setup stopped';
    $('failed-say').textContent = step ? ui.st[e.id]?.say ?? '' : '';
    setState('failed');
    paint();
    if (!body.dataset.sheet) $('failed-retry').focus();
  },
  done(e) {
    const took = stepClock(e.ms);
    const open = $('ready-open');
    const lead = $('ready-lead');
    lead.classList.remove('is-error');
    if (ui.info.mode === 'uninstall') {
      $('ready-title').textContent = 'Ruvo has been removed';
      lead.textContent = 'Your sheets are kept, where they were.';
      open.hidden = true;
    } else {
      $('ready-title').textContent = 'Ruvo is ready';
      lead.textContent = ui.info.mode === 'update'
        ? `Updated in ${took}. Your sheets were not touched.` : `Installed in ${took}.`;
      open.hidden = false;
    }
    sheet(null);
    setState('ready');
    paint();
    (open.hidden ? $('ready-close') : open).focus();
  },
  cancelled() {
    // Nothing runs any more, so this ends the installer.
    Promise.resolve(ui.backend.cancel()).catch((e) => console.warn('[ruvo] setup did not end:', e));
  },
  closed() {
    ui.closed = true;
    body.dataset.closed = 'true';
  },
};

function handle(event) {
  const fn = handlers[event?.type];
  if (fn) fn(event);
}

// ---- painting ----

function paint() {
  const p = setupProgress(ui.steps, ui.st);
  ui.steps.forEach((step, i) => {
    const row = ui.rows[i];
    const s = ui.st[step.id];
    const mark = row.querySelector('.setup-step__mark');
    if (ui.marks[i] !== s.state || !mark.firstChild) {
      mark.innerHTML = STEP_MARK[s.state] ?? STEP_MARK.waiting;
      mark.setAttribute('aria-label', STEP_STATE_WORDS[s.state] ?? STEP_STATE_WORDS.waiting);
      ui.marks[i] = s.state;
    }
    row.dataset.state = s.state;
    if (step.id === p.current) row.setAttribute('aria-current', 'step');
    else row.removeAttribute('aria-current');
    row.querySelector('.setup-step__say').textContent = s.state === 'waiting' ? '' : s.say;
  });

  const shown = p.current !== null ? ui.steps[p.at - 1] : ui.steps[ui.steps.length - 1];
  const pr = ui.progress;
  const part = shown && pr && pr.id === shown.id && ui.st[shown.id].state === 'running' && pr.total
    ? Math.min(1, Math.max(0, pr.done / pr.total)) : 0;
  let title = shown ? shown.title : '';
  if (part > 0) title += ` · ${Math.round(pr.done / MB)} of ${Math.round(pr.total / MB)} MB`;
  $('now-title').textContent = title;
  $('now-count').textContent = `${p.at} of ${p.of}`;
  const value = p.ready ? 100 : Math.round(((p.at - 1 + part) / Math.max(1, p.of)) * 100);
  const bar = $('bar');
  bar.querySelector('.bar__fill').style.width = `${value}%`;
  bar.setAttribute('aria-valuenow', String(value));
  tick();
}

function tick() {
  const now = Date.now();
  let running = null;
  ui.steps.forEach((step, i) => {
    const s = ui.st[step.id];
    let clock = '';
    if (s.state === 'running') {
      clock = stepClock(now - s.at);
      running ??= clock;
    } else if (s.state === 'done' || s.state === 'failed') {
      clock = stepClock(s.ms);
    }
    ui.rows[i].querySelector('.setup-step__time').textContent = clock;
  });
  $('now-time').textContent = running ?? '';
  if (running !== null && !ui.ticker) ui.ticker = setInterval(tick, TICK_MS);
  else if (running === null && ui.ticker) {
    clearInterval(ui.ticker);
    ui.ticker = 0;
  }
}

function logLine(text) {
  const t = new Date();
  const two = (n) => String(n).padStart(2, '0');
  const li = document.createElement('li');
  li.textContent = `${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}  ${text}`;
  const log = $('log');
  log.append(li);
  log.scrollTop = log.scrollHeight;
}

// ---- leaving, notes, sheets ----

async function leave() {
  let stopped;
  try {
    stopped = await ui.backend.cancel();
  } catch (e) {
    console.warn('[ruvo] setup did not stop:', e);
    return;
  }
  if (stopped === false) {
    note(ui.info?.mode === 'uninstall'
      ? 'Setup cannot stop while Ruvo is being removed.'
      : "Setup cannot stop while Ruvo's files are being copied.");
  }
}

function note(text) {
  for (const el of document.querySelectorAll('.links__note')) el.textContent = text;
  clearTimeout(ui.noteTimer);
  ui.noteTimer = text ? setTimeout(() => note(''), NOTE_MS) : 0;
}

function sheet(which) {
  if (which) body.dataset.sheet = which;
  else delete body.dataset.sheet;
  $('details').hidden = which !== 'details';
  $('licence').hidden = which !== 'licence';
  for (const link of document.querySelectorAll('[data-act="details"]')) {
    link.setAttribute('aria-expanded', String(which === 'details'));
  }
}

async function openLicence() {
  if (!ui.licenceTried) {
    ui.licenceTried = true;
    const text = $('licence-text');
    try {
      const res = await fetch('licence.html');
      if (!res.ok) throw new Error(`licence.html: ${res.status}`);
      const doc = new DOMParser().parseFromString(await res.text(), 'text/html');
      if (!doc.body.textContent.trim()) throw new Error('licence.html is empty');
      text.replaceChildren(...[...doc.body.childNodes].map((n) => document.adoptNode(n)));
    } catch (e) {
      console.warn('[ruvo] the licence did not load:', e);
      text.textContent = LICENCE_MISSING;
    }
  }
  sheet('licence');
  $('licence-close').focus();
}

function closeSheet() {
  const was = body.dataset.sheet;
  sheet(null);
  const back = was === 'licence' ? $('licence-open') : faceDetailsLink();
  if (visible(back)) back.focus();
  else document.querySelector(`.face[data-face="${body.dataset.state}"] button:not([hidden])`)?.focus();
}

function toggleDetails() {
  if (body.dataset.sheet === 'details') {
    closeSheet();
    return;
  }
  sheet('details');
  $('details').querySelector('[data-act="details"]').focus();
}

async function openLogs() {
  try {
    await ui.backend.openLogs();
  } catch (e) {
    note(errorText(e));
  }
}

async function openRuvo() {
  try {
    await ui.backend.openRuvo();
  } catch (e) {
    const lead = $('ready-lead');
    lead.textContent = errorText(e);
    lead.classList.add('is-error');
  }
}

// ---- wiring ----

function wire() {
  const clicks = {
    minimise: () => ui.backend.minimise(),
    close: leave,
    'start-cancel': leave,
    'start-go': begin,
    'failed-retry': begin,
    'failed-logs': openLogs,
    'details-logs': openLogs,
    'ready-close': leave,
    'ready-open': openRuvo,
    'licence-close': closeSheet,
  };
  for (const [id, fn] of Object.entries(clicks)) $(id).addEventListener('click', fn);
  for (const link of document.querySelectorAll('[data-act]')) {
    link.addEventListener('click', link.dataset.act === 'details' ? toggleDetails : leave);
  }
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    if (body.dataset.sheet) closeSheet();
    else if (body.dataset.state !== 'loading') leave();
  });
  document.addEventListener('contextmenu', (e) => {
    if (!e.target.closest?.('#log, #licence-text')) e.preventDefault();
  });
}

async function main() {
  const params = new URLSearchParams(location.search);
  let { backend, preview } = chooseBackend(params);
  ui.backend = backend;
  wire();
  ui.info = await backend.init();
  if (ui.info.fake && !params.has('fake')) {
    // The installer was started with a preview switch: the preview plays, and closing it
    // closes the installer.
    backend = fakeBackend(ui.info.fake, { speed: previewSpeed(params), real: backend });
    preview = true;
    ui.backend = backend;
    ui.info = await backend.init();
  }
  // Listening before anything is shown, so no event of a run can come unheard.
  await backend.on(handle);

  ui.steps = ui.info.steps ?? [];
  $('version').textContent = ui.info.version ?? '';
  $('steps').innerHTML = ui.steps.map(stepRowHtml).join('');
  ui.rows = [...$('steps').children];
  for (const s of ui.steps) ui.st[s.id] = { state: 'waiting', say: '', at: 0, ms: 0 };
  paint();

  logLine(`Steps: ${ui.steps.length ? ui.steps.map((s) => s.id).join(', ') : 'none'}`);
  if (ui.info.logPath) logLine(`Log: ${ui.info.logPath}`);
  showStart();

  globalThis.ruvoSetup = {
    info: ui.info,
    state: () => body.dataset.state,
    progress: () => setupProgress(ui.steps, ui.st),
    closed: () => ui.closed,
  };
  if (preview) {
    if (params.has('auto')) begin();
    const open = params.get('open');
    if (open === 'details') toggleDetails();
    else if (open === 'licence') openLicence();
  }
}

main().catch((e) => {
  console.error('[ruvo] setup page did not start:', e);
});
