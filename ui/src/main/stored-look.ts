// The list's look as the settings store it.
import { type ColumnKey, parseColumns } from '../list/columns';
import type { Layout } from '../list/splitter';
import type { Settings } from '../records';

/** A stored list size when it parses as an integer above `floor`. */
function storedSize(text: string | undefined, floor: number, fallback: number): number {
  const n = Number(text);
  return Number.isInteger(n) && n > floor ? n : fallback;
}

export interface StoredLook {
  layout: Layout;
  listSize: { side: number; stack: number };
  columns: ColumnKey[];
}

/** The layout, list size and columns the settings ask for. */
export function storedLook(s: Settings): StoredLook {
  return {
    layout: s.layout === 'stack' ? 'stack' : 'side',
    listSize: { side: storedSize(s.list_side, 200, 600), stack: storedSize(s.list_stack, 100, 300) },
    columns: parseColumns(s.columns),
  };
}
