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

/**
 * Runs work written as steps (a generator yielding the share done so far) to its end in one go.
 * @template T
 * @param {Generator<number, T>} steps
 * @returns {T}
 */
export function allAtOnce(steps) {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/**
 * Runs work written as steps in turns, each in a task of its own, so the window answers in
 * between; `progress` hears each share the steps yield.
 * @template T
 * @param {Generator<number, T>} steps
 * @param {(share: number) => void} [progress]
 * @returns {Promise<T>}
 */
export async function inTurns(steps, progress) {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    progress?.(step.value);
    await nextTask();
  }
}
