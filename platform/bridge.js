// The page's way to the program, put on the page before its own scripts run. The
// program fills in the words in braces before it hands this over.
//
// ruvoShell.invoke(name, args)             command call with named arguments (JSON)
// ruvoShell.invoke(name, bytes, headers)   command call with a raw body and text headers
// ruvoShell.call(...)                      the same, answering { value, headers }
// ruvoShell.listen(event, cb)              the program's events; resolves once listening
// ruvoShell.window.*                       the window's own operations and events
// A failed command rejects with an Error whose message is the program's sentence.
(() => {
  if (location.protocol !== '{SCHEME}:' || globalThis.ruvoShell) return;
  const base = '{SCHEME}://{HOST}/';
  const dragRegions = '{DRAG_REGIONS}';
  // The pixels at the page's top that resize the window, where its frame has no border
  // there to grab (0: none).
  const topEdge = {TOP_EDGE};
  // Controls inside a drag region keep their own clicks.
  const CONTROLS = 'button, a, input, select, textarea, [contenteditable], [role="button"], '
    + '[role="menuitem"], [role="tab"]';
  const listeners = new Map();

  const decodeHeaders = (headers) => {
    const out = {};
    headers.forEach((value, name) => {
      if (name.startsWith('x-')) out[name] = decodeURIComponent(value);
    });
    return out;
  };

  async function post(path, init) {
    const res = await fetch(base + path, { method: 'POST', cache: 'no-store', ...init });
    if (!res.ok) throw new Error(await res.text());
    const type = res.headers.get('content-type') || '';
    const value = type.startsWith('application/json')
      ? await res.json()
      : new Uint8Array(await res.arrayBuffer());
    return { value, headers: decodeHeaders(res.headers) };
  }

  function call(name, args = {}, headers = {}) {
    const path = '.command/' + encodeURIComponent(name);
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      const sent = { 'content-type': 'application/octet-stream' };
      for (const [key, value] of Object.entries(headers)) sent[key] = encodeURIComponent(value);
      return post(path, { body: args, headers: sent });
    }
    return post(path, { body: JSON.stringify(args), headers: { 'content-type': 'application/json' } });
  }

  const operate = async (op) => (await post('.window/' + op, {})).value;

  function listen(event, cb) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(cb);
    return Promise.resolve(() => listeners.get(event).delete(cb));
  }

  function emit(event, payload) {
    let prevented = false;
    const detail = event === 'window:close-requested'
      ? { preventDefault() { prevented = true; } }
      : payload;
    for (const cb of listeners.get(event) ?? []) {
      try {
        cb(detail);
      } catch (e) {
        console.error('[ruvo] a listener for', event, 'failed:', e);
      }
    }
    if (event === 'window:close-requested' && !prevented) operate('destroy');
  }

  const windowOps = Object.freeze({
    minimise: () => operate('minimise'),
    toggleMaximise: () => operate('toggle-maximise'),
    isMaximised: () => operate('is-maximised'),
    show: () => operate('show'),
    unminimise: () => operate('unminimise'),
    focus: () => operate('focus'),
    // Tells a screen reader `words` through the window's own status notice, wherever the focus
    // is: for a web view that hands the page's live regions to no reader (WebKitGTK's, to
    // Orca). WebView2 hands them over itself and leaves this undone.
    announce: (words) => operate('announce/' + encodeURIComponent(words)),
    // Asks to close; close-requested listeners may keep the window open.
    close: () => operate('close'),
    // Closes without asking.
    destroy: () => operate('destroy'),
    onResized: (cb) => listen('window:resized', cb),
    // cb gets an object with preventDefault(), to be called before cb returns.
    onCloseRequested: (cb) => {
      const listening = listen('window:close-requested', cb);
      return operate('hold-close').then(() => listening);
    },
    // cb gets { kind: 'drop', paths }.
    onDragDrop: (cb) => listen('window:drag-drop', cb),
  });

  if (topEdge > 0) {
    let atEdge = false;
    addEventListener('mousemove', (e) => {
      if ((e.clientY < topEdge) === atEdge) return;
      atEdge = !atEdge;
      document.documentElement.style.cursor = atEdge ? 'ns-resize' : '';
    }, true);
    // Before the page and the drag regions hear of the press.
    addEventListener('mousedown', (e) => {
      if (e.button !== 0 || e.clientY >= topEdge) return;
      e.preventDefault();
      e.stopPropagation();
      operate('start-resize-top');
    }, true);
  }

  if (dragRegions) {
    // A press in a drag region moves the window only once the pointer moves: a move begun
    // at the press takes the pointer away from the page (the window manager holds it), so
    // the page never saw a second click and a double click never maximised.
    let pressed = null;
    const DRAG_SLOP = 4;
    addEventListener('mousedown', (e) => {
      pressed = null;
      if (e.button !== 0 || e.defaultPrevented || !(e.target instanceof Element)) return;
      const region = e.target.closest(dragRegions);
      if (!region) return;
      const control = e.target.closest(CONTROLS);
      if (control && region.contains(control)) return;
      e.preventDefault();
      if (e.detail === 2) operate('toggle-maximise');
      else pressed = { x: e.screenX, y: e.screenY };
    });
    addEventListener('mousemove', (e) => {
      if (!pressed) return;
      if (!(e.buttons & 1)) {
        pressed = null;
        return;
      }
      if (Math.abs(e.screenX - pressed.x) + Math.abs(e.screenY - pressed.y) < DRAG_SLOP) return;
      pressed = null;
      // The program moves the window from where the press was, so it keeps to the pointer.
      operate('start-drag');
    });
    addEventListener('mouseup', () => { pressed = null; });
  }

  // Where the web view hands the program the dropped files themselves (WebView2's
  // postMessageWithAdditionalObjects), they go to it as a message; the program reports
  // their paths as the window's drop. Elsewhere the program sees drops on its own.
  const webview = globalThis.chrome?.webview;
  if (webview?.postMessageWithAdditionalObjects) {
    const carriesFiles = (e) => Array.from(e.dataTransfer?.types ?? []).includes('Files');
    addEventListener('dragover', (e) => {
      if (carriesFiles(e)) e.preventDefault();
    }, true);
    addEventListener('drop', (e) => {
      if (!carriesFiles(e)) return;
      // Not the web view's own handling, which would open the file in place of the page.
      e.preventDefault();
      webview.postMessageWithAdditionalObjects('ruvo-drop', e.dataTransfer.files);
    }, true);
  }

  Object.defineProperty(globalThis, 'ruvoShell', {
    value: Object.freeze({
      invoke: async (name, args, headers) => (await call(name, args, headers)).value,
      call,
      listen,
      window: windowOps,
      // Whether the system treats paths differing only in letter case as one file.
      foldsCase: {FOLDS_CASE},
      emit,
    }),
  });
})();
