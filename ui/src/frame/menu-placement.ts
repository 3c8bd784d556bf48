/** Where a menu of size (w, h) opened at (x, y) goes so that it lies wholly
 *  inside a window of size (width, height), with `margin` px to spare. */
export function placeInside(
  x: number,
  y: number,
  w: number,
  h: number,
  width: number,
  height: number,
  margin = 8,
): { left: number; top: number } {
  return {
    left: Math.max(margin, Math.min(x, width - w - margin)),
    top: Math.max(margin, Math.min(y, height - h - margin)),
  };
}
