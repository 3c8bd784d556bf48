// Loading, searching, sorting, choosing and opening in the message list.
import { useRef } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { type ColumnKey, columnOf, columnsSetting, type Sort, sortAfterHeaderClick, sortSetting } from '../list/columns';
import { clickRow } from '../list/selection';
import { pageSize, type Anchor } from '../list/use-list-data';
import { viewWithSort } from '../list/view-sort';
import type { ViewChoice } from '../records';
import type { PageContext } from './page-store';
import { isSearching } from './page-state';

export const searchDelayMs = 70;

export function useListControl(page: PageContext) {
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const typeAheadColumn = useRef<ColumnKey | null>(null);

  const listView = (view: ViewChoice, sort: Sort) => viewWithSort(view, sort, page.state().folders);

  const load = (over: { view?: ViewChoice; query?: string; sort?: Sort; limit?: number; anchor?: Anchor | null } = {}) => {
    const s = page.state();
    const view = over.view ?? s.view;
    const sort = over.sort ?? s.sort;
    return page.list.load({
      view: listView(view, sort),
      query: over.query ?? s.query,
      limit: over.limit ?? pageSize,
      anchor: over.anchor ?? null,
      sort,
    });
  };

  const loadMore = () => {
    const s = page.state();
    if (!isSearching(s)) void page.list.loadMore(listView(s.view, s.sort));
  };

  /** Loads the list again, keeping the rows already scrolled in (and a row
   *  that a load still on its way was to keep in place). */
  const reload = () =>
    load({ limit: Math.max(pageSize, page.list.current.current.rows.length), anchor: page.list.anchorOnItsWay() });

  const clearOpen = () => page.dispatch({ type: 'openCleared' });

  /** A new view: no search, nothing selected or open, the top of the list. */
  const chooseView = (view: ViewChoice) => {
    if (searchTimer.current) clearTimeout(searchTimer.current);
    page.dispatch({ type: 'viewChosen', view });
    page.handle.scrollToTop();
    void load({ view, query: '' });
  };

  const applySearch = (text: string) => {
    page.dispatch({ type: 'searchApplied', query: text });
    page.handle.scrollToTop();
    void load({ query: text });
  };

  /** The search box changed: search 70 ms after the last change, or at once
   *  when it was emptied. The results of an older text still on their way
   *  are not shown. */
  const searchFor = (text: string) => {
    page.dispatch({ type: 'searchTyped', text });
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    if (text === '') {
      applySearch('');
      return;
    }
    page.list.supersede();
    searchTimer.current = setTimeout(() => applySearch(text), searchDelayMs);
  };

  /** The open row, or the first selected one in the shown order, with its
   *  place on screen. */
  const sortAnchor = (): Anchor | null => {
    const s = page.state();
    const id = s.open ?? page.list.current.current.rows.find((r) => s.selection.has(r.id))?.id ?? null;
    return id === null ? null : { id, offset: page.handle.offsetOf(id) };
  };

  const changeSort = (sort: Sort) => {
    const anchor = sortAnchor();
    page.dispatch({ type: 'sortChanged', sort });
    page.saveSetting('sort', sortSetting(sort), true);
    if (!anchor) page.handle.scrollToTop();
    if (isSearching(page.state())) page.list.resortSearch(sort, anchor);
    else void load({ sort, anchor });
  };

  const clickHeader = (key: ColumnKey) => {
    typeAheadColumn.current = key;
    const sortKey = columnOf(key).sortKey;
    if (sortKey) changeSort(sortAfterHeaderClick(page.state().sort, sortKey));
  };

  const changeColumns = (columns: ColumnKey[]) => {
    page.dispatch({ type: 'columnsChanged', columns });
    page.saveSetting('columns', columnsSetting(columns), true);
  };

  /** Shows the message in the reading pane and marks it read. */
  const openMessage = (id: number) => {
    page.dispatch({ type: 'messageOpening', id });
    const row = page.list.current.current.rows.find((r) => r.id === id);
    const markRead = row !== undefined && !row.seen;
    call('get_message', { id }).then(
      // The detail may have been read before the flag change below.
      (detail) => page.dispatch({ type: 'messageLoaded', id, message: markRead ? { ...detail, seen: true } : detail }),
      (e) => page.showToast(errorText(e)),
    );
    if (markRead) {
      page.list.updateRows(new Set([id]), (r) => ({ ...r, seen: true }));
      call('set_flag', { ids: [id], flag: 'seen', value: true }).then(page.refresh, (e) => page.showToast(errorText(e)));
    }
  };

  const onRowClick = (id: number, keys: { shift: boolean; ctrl: boolean }, column: ColumnKey | null) => {
    typeAheadColumn.current = column;
    const s = page.state();
    const outcome = clickRow(s, page.list.current.current.rows, id, keys);
    page.dispatch({ type: 'rowsSelected', selection: outcome.selection, anchor: outcome.anchor });
    if (outcome.open !== null) openMessage(outcome.open);
  };

  /** One row as the only selection and the anchor, opened. */
  const selectAndOpen = (id: number) => {
    page.dispatch({ type: 'rowsSelected', selection: new Set([id]), anchor: id });
    openMessage(id);
  };

  return {
    load,
    loadMore,
    reload,
    listView,
    chooseView,
    searchFor,
    changeSort,
    clickHeader,
    changeColumns,
    openMessage,
    onRowClick,
    selectAndOpen,
    clearOpen,
    typeAheadColumn,
  };
}

export type ListControl = ReturnType<typeof useListControl>;
