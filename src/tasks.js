// Waiting for tasks of one's own: long work cut into pieces, with input and frames in between.

/** Waits for a task of its own. */
export const nextTask = () => new Promise((ok) => {
  if (typeof setImmediate === 'function') return setImmediate(ok);
  const ch = new MessageChannel();
  ch.port1.onmessage = () => { ch.port1.close(); ok(); };
  ch.port2.postMessage(null);
});

/** Runs `fn` in a task of its own just after the next frame, when reading boxes costs nothing. */
export function afterFrame(fn) {
  requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { ch.port1.close(); fn(); };
    ch.port2.postMessage(null);
  });
}
