// Typing in the list chooses the first row whose cell starts with the typed
// text; when the loaded rows hold none, the program is asked where in the
// whole list such a row is.
import { useRef } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { pageSize, positionLimit } from '../list/use-list-data';
import { findTypedRow, noTypeAhead, type TypeAhead, typeAheadColumn, typeAheadKey, typeAheadOpenMs } from '../list/type-ahead';
import { isRecipientView } from '../list/view-sort';
import type { PageContext } from './page-store';
import { isSearching } from './page-state';
import type { ListControl } from './use-list-control';

export function useTypeAhead(page: PageContext, control: ListControl) {
  const typed = useRef<TypeAhead>(noTypeAhead);
  const chosen = useRef<number | null>(null);
  const openTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  /** The row becomes the only selection and the anchor, moves to the middle
   *  and opens half a second later unless another row was chosen. */
  const choose = (id: number) => {
    chosen.current = id;
    page.dispatch({ type: 'rowsSelected', selection: new Set([id]), anchor: id });
    page.handle.centre(id);
    if (openTimer.current) clearTimeout(openTimer.current);
    openTimer.current = setTimeout(() => {
      if (chosen.current === id) control.openMessage(id);
    }, typeAheadOpenMs);
  };

  const askProgram = (column: 'from' | 'subject', state: TypeAhead) => {
    const s = page.state();
    const rowsShown = page.list.current.current.rows.length;
    const field = column === 'from' && isRecipientView(s.view, s.folders) ? 'to' : column;
    call('view_position', { view: control.listView(s.view, s.sort), id: null, field, prefix: state.text })
      .then(async (position) => {
        if (!position || typed.current.keystroke !== state.keystroke || position[0] >= positionLimit) return;
        const [at, id] = position;
        const shown = await control.load({ limit: Math.max(rowsShown, at + pageSize), anchor: { id, offset: null } });
        if (shown && typed.current.keystroke === state.keystroke) choose(id);
      })
      .catch((e) => page.showToast(errorText(e)));
  };

  const key = (k: string) => {
    const next = typeAheadKey(typed.current, k, Date.now());
    if (!next) return;
    typed.current = next;
    const s = page.state();
    const column = typeAheadColumn(control.typeAheadColumn.current, s.columns, s.sort.key);
    const { rows, total } = page.list.current.current;
    const at = findTypedRow(rows, column, next.text, s.ctx);
    if (at >= 0) choose(rows[at]!.id);
    else if (!isSearching(s) && rows.length < total && (column === 'from' || column === 'subject')) askProgram(column, next);
  };

  const reset = () => {
    typed.current = { ...noTypeAhead, keystroke: typed.current.keystroke };
  };

  return { key, reset };
}
