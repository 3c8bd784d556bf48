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
