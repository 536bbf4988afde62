// Whether a press falls on a scroller's own scroll bar, in every web view the window runs in.

/**
 * WebKitGTK draws its scroll bars over the content (they take no room: `offsetWidth` equals
 * `clientWidth` while the box scrolls) and gives a press to the bar within this many pixels of
 * the box's edge, track and thumb alike (21 px, measured in its window under X).
 */
export const OVERLAY_BAR_PX = 21;

/**
 * Whether the point (client coordinates) lies on `el`'s vertical or horizontal scroll bar. A bar
 * that takes room lies past the box's client area (Chromium); a bar drawn over the content lies
 * within `OVERLAY_BAR_PX` of the edge, while the box can scroll that way.
 * @param {Element} el @param {number} x @param {number} y
 * @returns {boolean}
 */
export function onScrollBar(el, x, y) {
  const r = el.getBoundingClientRect();
  const left = r.left + el.clientLeft;
  const top = r.top + el.clientTop;
  const right = left + el.clientWidth;
  const bottom = top + el.clientHeight;
  if (x >= right || y >= bottom) return true;
  const style = getComputedStyle(el);
  // Room a bar takes: what lies between the client area and the far border.
  const roomX = r.right - parseFloat(style.borderRightWidth) - right;
  const roomY = r.bottom - parseFloat(style.borderBottomWidth) - bottom;
  if (roomX < 1 && el.scrollHeight > el.clientHeight && x >= right - OVERLAY_BAR_PX) return true;
  return roomY < 1 && el.scrollWidth > el.clientWidth && y >= bottom - OVERLAY_BAR_PX;
}
