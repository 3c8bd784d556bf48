// Where rows sit in the scrolling list: fixed 38 px rows under a header
// that stays at the top.

export const rowHeight = 38;
/** Rows drawn beyond each edge of the visible area. */
export const overscanRows = 6;
/** Paging starts when the bottom is closer than this. */
export const pagingDistance = 600;

export interface Viewport {
  scrollTop: number;
  height: number;
  header: number;
}

/** The first and last row index to draw. */
export function visibleRange(v: Viewport, count: number): { first: number; last: number } {
  const first = Math.max(0, Math.floor((v.scrollTop - v.header) / rowHeight) - overscanRows);
  const last = Math.min(count - 1, Math.ceil((v.scrollTop + v.height) / rowHeight) + overscanRows);
  return { first, last };
}

/** The row's distance from the top of the list when it is wholly visible
 *  below the header, else null. */
export function rowOffset(v: Viewport, index: number): number | null {
  const top = v.header + index * rowHeight - v.scrollTop;
  return top >= v.header && top + rowHeight <= v.height ? top : null;
}

/** The scroll position that shows the row `offset` px from the top, or with
 *  its middle in the middle of the rows' area when `offset` is null. */
export function scrollFor(v: Viewport, index: number, offset: number | null): number {
  if (offset !== null) return v.header + index * rowHeight - offset;
  return index * rowHeight + rowHeight / 2 - (v.height - v.header) / 2;
}

/** The scroll position that brings the row into view with the least move. */
export function scrollIntoView(v: Viewport, index: number): number {
  const top = index * rowHeight; // scroll position that puts the row just under the header
  const bottom = v.header + (index + 1) * rowHeight - v.height;
  if (v.scrollTop > top) return top;
  if (v.scrollTop < bottom) return bottom;
  return v.scrollTop;
}
