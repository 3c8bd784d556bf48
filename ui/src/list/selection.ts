// Which rows are selected and which one is open, as clicks and keys change
// them. The selection is a set of message ids; `anchor` is the last clicked
// row, where shift ranges start.
import type { MessageRow } from '../records';

export interface SelectionState {
  selection: ReadonlySet<number>;
  anchor: number | null;
  open: number | null;
}

export interface ClickOutcome {
  selection: Set<number>;
  anchor: number | null;
  /** The row to open, when the click opens one. */
  open: number | null;
}

/** A row counts as selected when it is in the selection, or when nothing is
 *  selected and it is the open message. */
export function isSelected(id: number, state: Pick<SelectionState, 'selection' | 'open'>): boolean {
  return state.selection.size === 0 ? state.open === id : state.selection.has(id);
}

/** What a click on row `id` does: shift selects the range from the anchor,
 *  Ctrl adds or removes the row, a plain click selects and opens it. */
export function clickRow(
  state: SelectionState,
  rows: readonly MessageRow[],
  id: number,
  keys: { shift: boolean; ctrl: boolean },
): ClickOutcome {
  if (keys.shift && state.anchor !== null) {
    const from = rows.findIndex((r) => r.id === state.anchor);
    const to = rows.findIndex((r) => r.id === id);
    if (from >= 0 && to >= 0) {
      const [lo, hi] = from <= to ? [from, to] : [to, from];
      return { selection: new Set(rows.slice(lo, hi + 1).map((r) => r.id)), anchor: state.anchor, open: null };
    }
  }
  if (keys.ctrl) {
    const selection = new Set(state.selection);
    if (selection.size === 0 && state.open !== null) selection.add(state.open);
    if (selection.has(id)) selection.delete(id);
    else selection.add(id);
    return { selection, anchor: id, open: null };
  }
  return { selection: new Set([id]), anchor: id, open: id };
}

/** The ids an action works on: the selection, else the open message. */
export function actionTargets(state: Pick<SelectionState, 'selection' | 'open'>): number[] {
  if (state.selection.size > 0) return [...state.selection];
  return state.open === null ? [] : [state.open];
}

/** The row that arrow down (+1) or up (-1) opens: the neighbour of the open
 *  row, clamped to the ends; the first row when none is open. */
export function arrowTarget(rows: readonly MessageRow[], open: number | null, step: 1 | -1): number | null {
  if (rows.length === 0) return null;
  const at = open === null ? -1 : rows.findIndex((r) => r.id === open);
  if (at < 0) return rows[0]!.id;
  return rows[Math.max(0, Math.min(rows.length - 1, at + step))]!.id;
}

/** The ids a dragged row carries: the selection when the row is selected,
 *  else the row alone. */
export function dragIds(id: number, state: Pick<SelectionState, 'selection' | 'open'>): number[] {
  if (state.selection.size > 0 && state.selection.has(id)) return [...state.selection];
  return [id];
}
