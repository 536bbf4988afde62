// How a date and time are shown to the person: the British way, "4 January 2027, 05:37", in the
// computer's own time, whatever language the system or the web view is set to.

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
  'October', 'November', 'December'];

const two = (n) => String(n).padStart(2, '0');

/**
 * A moment as the person reads it: day, month's name, year, then the 24-hour time.
 * @param {number} ms milliseconds since 1970
 * @returns {string}
 */
export function shownTime(ms) {
  const t = new Date(ms);
  return `${t.getDate()} ${MONTHS[t.getMonth()]} ${t.getFullYear()}, ${two(t.getHours())}:${two(t.getMinutes())}`;
}
