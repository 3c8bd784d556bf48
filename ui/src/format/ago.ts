// How long ago something happened, for the remote-access page.
import { localDate } from './locale-formats';

const numericDate: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'numeric', year: 'numeric' };

/** "just now" under 90 s, then whole minutes under an hour, whole hours
 *  under two days, else the local date. `t` and `now` are Unix seconds; a
 *  time in the future counts as now. */
export function agoText(t: number, now: number = Date.now() / 1000): string {
  const s = Math.max(0, now - t);
  if (s < 90) return 'just now';
  if (s < 3600) return `${Math.round(s / 60)} minutes ago`;
  if (s < 172800) return `${Math.round(s / 3600)} hours ago`;
  return localDate(new Date(t * 1000), numericDate);
}
