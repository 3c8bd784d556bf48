// Dates of the message list and the reader, in local time.
import { localDate } from './locale-formats';

const dayMs = 24 * 60 * 60 * 1000;

function localMidnight(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Whole days from the date's local midnight to today's (negative for the
 *  future); rounded, so that a change of daylight saving time counts as none. */
export function dayDifference(date: Date, now: Date): number {
  return Math.round((localMidnight(now) - localMidnight(date)) / dayMs);
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** "HH:MM" in 24-hour form. */
export function clockTime(date: Date): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

function fromSeconds(t: number | null | undefined): Date | null {
  return t ? new Date(t * 1000) : null;
}

const weekdayForm: Intl.DateTimeFormatOptions = { weekday: 'short' };
const dayMonthForm: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
const numericDateForm: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'numeric', year: 'numeric' };
const readerDayForm: Intl.DateTimeFormatOptions = { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' };

/** The list's date column: the time today, "Yesterday", the weekday within
 *  the week, day and month within the year, else the date in numbers;
 *  empty for 0 or null. */
export function formatListDate(t: number | null | undefined, now: Date = new Date()): string {
  const date = fromSeconds(t);
  if (!date) return '';
  const days = dayDifference(date, now);
  if (days <= 0) return clockTime(date);
  if (days === 1) return 'Yesterday';
  if (days <= 6) return localDate(date, weekdayForm);
  if (date.getFullYear() === now.getFullYear()) return localDate(date, dayMonthForm);
  return localDate(date, numericDateForm);
}

/** One text of every shape `formatListDate` gives in this locale, each with
 *  the most digits it can have: every weekday, every month with a two-digit
 *  day, alone and with its year. The widest of them is the widest date. */
export function listDateSamples(year: number = new Date().getFullYear()): string[] {
  const texts = ['Yesterday', clockTime(new Date(year, 0, 1, 23, 59))];
  for (let day = 1; day <= 7; day++) texts.push(localDate(new Date(year, 0, day, 12), weekdayForm));
  for (let month = 0; month < 12; month++) {
    const date = new Date(year, month, 28, 12);
    texts.push(localDate(date, dayMonthForm), localDate(date, numericDateForm));
  }
  return texts;
}

/** The reader's date: "Today at HH:MM", "Yesterday at HH:MM", else the full
 *  date with weekday and "at HH:MM"; empty for 0 or null. */
export function formatReaderDate(t: number | null | undefined, now: Date = new Date()): string {
  const date = fromSeconds(t);
  if (!date) return '';
  const days = dayDifference(date, now);
  if (days === 0) return `Today at ${clockTime(date)}`;
  if (days === 1) return `Yesterday at ${clockTime(date)}`;
  const day = localDate(date, readerDayForm);
  return `${day} at ${clockTime(date)}`;
}
