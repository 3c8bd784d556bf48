// Loading the message list: numbered loads (an answer for an older number
// is dropped), pages of 200 on scrolling, searches, and the anchor row that
// keeps its place on screen when the list is loaded again.
import { useCallback, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { callEarly } from '../early-calls';
import type { MessagePage, MessageRow, SearchPage, View } from '../records';
import type { Sort } from './columns';
import { pageSize } from './page-size';
import { sortSearchRows } from './search-sort';

export { pageSize };
export const searchLimit = 400;
/** The most rows the program answers in one page; it refuses a larger limit. */
export const maxPageRows = 25000;
/** Positions from here on are not loaded to reach a message. */
export const positionLimit = 20000;

/** A row to keep in place: its distance from the top of the list, or null
 *  to centre it. */
export interface Anchor {
  id: number;
  offset: number | null;
}

export interface SearchInfo {
  total: number;
  micros: number;
}

export interface ListData {
  rows: MessageRow[];
  total: number;
  unread: number;
  searchInfo: SearchInfo | null;
  loaded: boolean;
  /** The anchor to place once these rows are shown; `serial` tells a new
   *  placement from one already done. */
  place: { anchor: Anchor; serial: number } | null;
}

export interface LoadRequest {
  view: View;
  query: string;
  limit: number;
  anchor: Anchor | null;
  sort: Sort;
}

const empty: ListData = { rows: [], total: 0, unread: 0, searchInfo: null, loaded: false, place: null };

/** `initial`: the first page already at hand, shown from the first frame. */
export function useListData(showError: (text: string) => void, initial?: MessagePage | null) {
  const [data, setData] = useState<ListData>(() =>
    initial ? { rows: initial.rows, total: initial.total, unread: initial.unread, searchInfo: null, loaded: true, place: null } : empty,
  );
  // A first page at hand counts as load number 1 (0 is "none" for paging).
  const latest = useRef(initial ? 1 : 0); // number of the newest load
  const shown = useRef(initial ? 1 : 0); // number of the load whose rows are shown
  const paging = useRef(0); // number of the load a page is being fetched for
  const placements = useRef(0);
  const searchRows = useRef<MessageRow[]>([]); // search results as received
  const searching = useRef<{ query: string; answer: Promise<SearchPage> } | null>(null); // the newest search sent
  const pendingAnchor = useRef<Anchor | null>(null); // of the newest load, until it is shown
  const current = useRef(data);
  current.current = data;

  const placeFor = (anchor: Anchor | null) => (anchor ? { anchor, serial: ++placements.current } : null);

  const listRows = async (view: View, wanted: number, anchor: Anchor | null, isLatest: () => boolean) => {
    // A reload keeps the rows scrolled in, which may be more than one page holds.
    const limit = Math.min(wanted, maxPageRows);
    let page = await callEarly('list_messages', { view, offset: 0, limit });
    if (!isLatest() || !anchor || page.rows.length >= page.total || page.rows.some((r) => r.id === anchor.id)) return page;
    const position = await call('view_position', { view, id: anchor.id, field: null, prefix: null });
    if (isLatest() && position && position[0] < positionLimit) {
      page = await call('list_messages', { view, offset: 0, limit: Math.min(position[0] + pageSize, maxPageRows) });
    }
    return page;
  };

  /** A new text is sent at once: the program stops this window's older
   *  search, which then fails as replaced, an answer dropped like that of
   *  any older load. The same text again (a refresh) waits for the one on
   *  its way instead, so that refreshes coming faster than a search takes
   *  cannot stop every one of them; null when no longer wanted by then. */
  const search = async (query: string, isLatest: () => boolean) => {
    const before = searching.current;
    if (before?.query === query) {
      await before.answer.catch(() => undefined);
      if (!isLatest()) return null;
    }
    const mine = { query, answer: call('search_messages', { query, limit: searchLimit }) };
    searching.current = mine;
    try {
      return await mine.answer;
    } finally {
      if (searching.current === mine) searching.current = null;
    }
  };

  /** Loads the list (or the search results); resolves true when this load's
   *  rows are shown, false when it failed or a newer load replaced it. */
  const load = useCallback(async (request: LoadRequest): Promise<boolean> => {
    const mine = ++latest.current;
    const isLatest = () => latest.current === mine;
    pendingAnchor.current = request.anchor;
    try {
      if (request.query.trim() !== '') {
        const page = await search(request.query, isLatest);
        if (!page || !isLatest()) return false;
        searchRows.current = page.rows;
        shown.current = mine;
        setData((d) => ({
          rows: sortSearchRows(page.rows, request.sort),
          total: page.total,
          unread: d.unread,
          searchInfo: { total: page.total, micros: page.micros },
          loaded: true,
          place: placeFor(request.anchor),
        }));
      } else {
        const page = await listRows(request.view, request.limit, request.anchor, isLatest);
        if (!isLatest()) return false;
        shown.current = mine;
        setData({
          rows: page.rows,
          total: page.total,
          unread: page.unread,
          searchInfo: null,
          loaded: true,
          place: placeFor(request.anchor),
        });
      }
      pendingAnchor.current = null;
      return true;
    } catch (e) {
      if (isLatest()) {
        pendingAnchor.current = null;
        showError(errorText(e));
      }
      return false;
    }
  }, [showError]);

  /** Drops the answers of the loads on their way, as a newer load about to
   *  be sent replaces them: an answer for a text already typed over would
   *  only take the page's time from the one that follows. */
  const supersede = useCallback(() => {
    ++latest.current;
  }, []);

  /** The anchor of a load still on its way, so that a load of the same list
   *  that replaces it (a refresh) keeps the row in place too. */
  const anchorOnItsWay = useCallback(() => pendingAnchor.current, []);

  /** Fetches the next page when the shown list has more and no page is on
   *  its way. */
  const loadMore = useCallback(async (view: View) => {
    const d = current.current;
    const mine = latest.current;
    if (shown.current !== mine || paging.current === mine || d.searchInfo || d.rows.length >= d.total) return;
    paging.current = mine;
    try {
      const page = await call('list_messages', { view, offset: d.rows.length, limit: pageSize });
      if (latest.current !== mine) return;
      setData((cur) => {
        const have = new Set(cur.rows.map((r) => r.id));
        const added = page.rows.filter((r) => !have.has(r.id));
        return { ...cur, rows: added.length > 0 ? [...cur.rows, ...added] : cur.rows, total: page.total };
      });
    } catch (e) {
      if (latest.current === mine) showError(errorText(e));
    } finally {
      if (paging.current === mine) paging.current = 0;
    }
  }, [showError]);

  /** Puts the search results in another order, keeping `anchor` in place. */
  const resortSearch = useCallback((sort: Sort, anchor: Anchor | null) => {
    setData((d) => ({ ...d, rows: sortSearchRows(searchRows.current, sort), place: placeFor(anchor) }));
  }, []);

  /** Changes rows in place (flags); the search results keep the change too. */
  const updateRows = useCallback((ids: ReadonlySet<number>, change: (row: MessageRow) => MessageRow) => {
    const apply = (rows: MessageRow[]) => rows.map((r) => (ids.has(r.id) ? change(r) : r));
    searchRows.current = apply(searchRows.current);
    setData((d) => ({ ...d, rows: apply(d.rows) }));
  }, []);

  /** Takes rows out of the list; the total drops by their number. */
  const removeRows = useCallback((ids: ReadonlySet<number>) => {
    searchRows.current = searchRows.current.filter((r) => !ids.has(r.id));
    setData((d) => {
      const rows = d.rows.filter((r) => !ids.has(r.id));
      return { ...d, rows, total: Math.max(0, d.total - (d.rows.length - rows.length)) };
    });
  }, []);

  return { data, current, load, loadMore, resortSearch, updateRows, removeRows, anchorOnItsWay, supersede };
}

export type ListDataApi = ReturnType<typeof useListData>;
