// Keeps the tab in front in view in a long tab list and in the narrow window's strip, and marks
// an edge past which more tabs lie, so a strip never seems to end at a cut tab.

/** Marks the list's ends that have more tabs beyond them. */
function markEdges(list) {
  const across = getComputedStyle(list).flexDirection === 'row';
  const [at, size, view] = across
    ? [list.scrollLeft, list.scrollWidth, list.clientWidth]
    : [list.scrollTop, list.scrollHeight, list.clientHeight];
  const before = at > 1;
  const after = at + view < size - 1;
  for (const el of [list, list.parentElement]) {
    if (el.classList.contains('more-before') !== before) el.classList.toggle('more-before', before);
    if (el.classList.contains('more-after') !== after) el.classList.toggle('more-after', after);
  }
}

/** Watches the tab list: the tab in front is scrolled into view when another comes forward. */
export function wireTabStrip() {
  const list = document.getElementById('tabs');
  let front = null;
  let count = 0;
  // Measuring the list lays out the whole window, the sheet with it: done in a frame, where it
  // is laid out anyway, rather than in the middle of an edit that just painted many lines.
  let due = false;
  const later = () => {
    if (due) return;
    due = true;
    requestAnimationFrame(() => {
      due = false;
      check();
    });
  };
  const check = () => {
    const on = list.querySelector('.tabrow.on');
    const id = on?.firstElementChild?.id ?? null;
    const n = list.childElementCount;
    if (on && (id !== front || n !== count)) on.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    front = id;
    count = n;
    markEdges(list);
  };
  new MutationObserver(later).observe(list, { childList: true });
  list.addEventListener('scroll', () => markEdges(list), { passive: true });
  new ResizeObserver(() => check()).observe(list);
  check();
}
