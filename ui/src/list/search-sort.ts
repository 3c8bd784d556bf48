// Search results come newest first; another order is made in the page.
import type { MessageRow } from '../records';
import { isDefaultSort, type Sort } from './columns';

const textOrder = new Intl.Collator(undefined, { sensitivity: 'base' });

function compareBy(key: Sort['key'], a: MessageRow, b: MessageRow): number {
  switch (key) {
    case 'date':
      return a.date - b.date;
    case 'size':
      return a.size - b.size;
    case 'from':
      return textOrder.compare(a.from_name || a.from_addr, b.from_name || b.from_addr);
    case 'subject':
      return textOrder.compare(a.subject, b.subject);
  }
}

/** The search rows in `sort` order; ties newest first. Date descending
 *  keeps the order received. */
export function sortSearchRows(rows: readonly MessageRow[], sort: Sort): MessageRow[] {
  if (isDefaultSort(sort)) return [...rows];
  const sign = sort.desc ? -1 : 1;
  return [...rows].sort((a, b) => sign * compareBy(sort.key, a, b) || b.date - a.date);
}
