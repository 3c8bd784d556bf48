// Formatters of the user's locale, each made once: making one (as every
// toLocaleString call does) costs far more than formatting with it, and the
// list formats a date and a size for every row it draws.

const dateFormats = new Map<string, Intl.DateTimeFormat>();
const numberFormats = new Map<string, Intl.NumberFormat>();

function madeOnce<F>(made: Map<string, F>, options: object, make: () => F): F {
  const key = JSON.stringify(options);
  let format = made.get(key);
  if (!format) {
    format = make();
    made.set(key, format);
  }
  return format;
}

/** Formats as `date.toLocaleDateString(undefined, options)` does, for
 *  options that name at least one part of the date. */
export function localDate(date: Date, options: Intl.DateTimeFormatOptions): string {
  return madeOnce(dateFormats, options, () => new Intl.DateTimeFormat(undefined, options)).format(date);
}

/** Formats as `n.toLocaleString(undefined, options)` does. */
export function localNumber(n: number, options: Intl.NumberFormatOptions = {}): string {
  return madeOnce(numberFormats, options, () => new Intl.NumberFormat(undefined, options)).format(n);
}
