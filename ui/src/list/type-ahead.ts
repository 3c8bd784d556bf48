// Typing in the list jumps to the first row whose cell starts with what was
// typed; keys more than 3 s apart start a new text.
import type { MessageRow } from '../records';
import type { ColumnKey, SortKey } from './columns';
import { type RowContext, typeAheadText } from './row-cells';

export const typeAheadPauseMs = 3000;
export const typeAheadOpenMs = 500;

export interface TypeAhead {
  text: string;
  at: number;
  /** Counts the keystrokes, so that a late answer can tell it is stale. */
  keystroke: number;
}

export const noTypeAhead: TypeAhead = { text: '', at: -Infinity, keystroke: 0 };

/** The text after one more key at time `now` (ms), or null when the key is
 *  ignored (a space that would start the text). */
export function typeAheadKey(state: TypeAhead, key: string, now: number): TypeAhead | null {
  const base = now - state.at > typeAheadPauseMs ? '' : state.text;
  if (base === '' && key === ' ') return null;
  return { text: base + key.toLowerCase(), at: now, keystroke: state.keystroke + 1 };
}

const unmatched: readonly ColumnKey[] = ['status', 'star', 'attach'];

/** The column typed text is matched in: the clicked one when it is shown
 *  and holds text, else the sort key. */
export function typeAheadColumn(clicked: ColumnKey | null, shown: readonly ColumnKey[], sortKey: SortKey): ColumnKey {
  return clicked && shown.includes(clicked) && !unmatched.includes(clicked) ? clicked : sortKey;
}

/** Lower case, without leading double quotes, apostrophes and spaces. */
export function matchForm(text: string): string {
  return text.toLowerCase().replace(/^["' ]+/, '');
}

/** The index of the first row whose cell in `column` starts with `text`,
 *  or -1. */
export function findTypedRow(rows: readonly MessageRow[], column: ColumnKey, text: string, ctx: RowContext): number {
  return rows.findIndex((row) => matchForm(typeAheadText(row, column, ctx)).startsWith(text));
}
