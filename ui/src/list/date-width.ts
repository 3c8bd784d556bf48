// The date column's width: wide enough for the widest date the list can
// show in this locale and font, so that no date is cut short.
import { listDateSamples } from '../format/dates';

/** The narrowest the date column gets, however short the dates. */
export const minDateWidth = 76;

/** The widest date sample as a date cell inside `host` draws it, padding
 *  included, rounded up; never below `minDateWidth`. */
export function measureDateWidth(host: HTMLElement): number {
  const probe = document.createElement('div');
  probe.className = 'date-probe';
  probe.setAttribute('aria-hidden', 'true');
  for (const text of listDateSamples()) {
    const cell = document.createElement('div');
    cell.className = 'cell date';
    cell.textContent = text;
    probe.append(cell);
  }
  host.append(probe);
  const width = probe.getBoundingClientRect().width;
  probe.remove();
  return Math.max(minDateWidth, Math.ceil(width));
}

let widthAhead: number | null = null;

/** Measures the date column's width before the list is drawn, while the page
 *  holds almost nothing to lay out, for the list's first frame: measured
 *  inside the drawn list it would make the whole page be laid out once more
 *  before that frame. */
export function measureDateWidthAhead(): void {
  widthAhead = measureDateWidth(document.body);
}

/** The width measured ahead, once; null when none was. */
export function takeDateWidthAhead(): number | null {
  const width = widthAhead;
  widthAhead = null;
  return width;
}
