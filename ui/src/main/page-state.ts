// The main view's own state, as the hooks that act on it read it.
import type { Layout } from '../list/splitter';
import type { ColumnKey, Sort } from '../list/columns';
import type { ListDataApi } from '../list/use-list-data';
import type { ListHandle } from '../list/list-handle';
import type { RowContext } from '../list/row-cells';
import type { Account, FolderInfo, MessageDetail, Settings, ViewChoice } from '../records';

export interface PageState {
  accounts: Account[];
  folders: FolderInfo[];
  settings: Settings;
  view: ViewChoice;
  /** The text in the search box. */
  searchText: string;
  /** The search that the list shows; blank for none. */
  query: string;
  selection: ReadonlySet<number>;
  anchor: number | null;
  open: number | null;
  openMessage: MessageDetail | null;
  columns: ColumnKey[];
  sort: Sort;
  layout: Layout;
  ctx: RowContext;
}

export interface PageSetters {
  setView: (v: ViewChoice) => void;
  setSearchText: (t: string) => void;
  setQuery: (t: string) => void;
  setSelection: (s: ReadonlySet<number>) => void;
  setAnchor: (id: number | null) => void;
  setOpen: (id: number | null) => void;
  setOpenMessage: (m: MessageDetail | null) => void;
  setColumns: (c: ColumnKey[]) => void;
  setSort: (s: Sort) => void;
}

/** What every hook of the main view gets: the latest state, the setters,
 *  the list and the toast. */
export interface PageContext {
  state: () => PageState;
  set: PageSetters;
  list: ListDataApi;
  handle: ListHandle;
  showToast: (text: string) => void;
  saveSetting: (key: string, value: string, quiet?: boolean) => void;
  refresh: () => void;
}

export function isSearching(state: Pick<PageState, 'query'>): boolean {
  return state.query.trim() !== '';
}
