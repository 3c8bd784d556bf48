// The main view's state and the named changes it goes through: what the
// program told the page, what the list shows and has open, and the layers
// (menus and dialogs) over it. Every change is one action through
// `pageReducer`, so that each can be driven and checked on its own.
import type { MenuItem } from '../frame/context-menu';
import { type ColumnKey, defaultColumns, defaultSort, type Sort } from '../list/columns';
import { type RowContext, rowContext } from '../list/row-cells';
import type { Layout } from '../list/splitter';
import type { Account, FolderInfo, MessageDetail, Settings, SyncStatus, ViewChoice } from '../records';
import type { InlineCompose } from './reading-pane';
import { firstView } from './start-calls';
import type { StartSeed } from './start-seed';
import { type StoredLook, storedLook } from './stored-look';
import type { PromptRequest } from './use-folder-actions';
import type { ConfirmRequest } from './use-mail-actions';

export type Dialog =
  | { kind: 'confirm'; request: ConfirmRequest }
  | { kind: 'prompt'; request: PromptRequest }
  | { kind: 'move'; ids: number[]; accountId: number | null }
  | { kind: 'settings'; add: boolean };

export interface Menu {
  x: number;
  y: number;
  items: MenuItem[];
}

export interface PageState {
  // What the program told the page.
  accounts: Account[];
  folders: FolderInfo[];
  settings: Settings;
  syncStatus: ReadonlyMap<number, SyncStatus>;
  /** The start's answers (or failures) are in. */
  loaded: boolean;
  /** The accounts were read at least once: an empty list means none. */
  accountsKnown: boolean;
  /** Lookups of the folders and accounts for the list's cells. */
  ctx: RowContext;

  // The list and the reading pane.
  view: ViewChoice;
  /** The text in the search box. */
  searchText: string;
  /** The search that the list shows; blank for none. */
  query: string;
  selection: ReadonlySet<number>;
  anchor: number | null;
  open: number | null;
  openMessage: MessageDetail | null;
  inlineCompose: InlineCompose | null;
  columns: ColumnKey[];
  sort: Sort;
  layout: Layout;
  listSize: { side: number; stack: number };

  // Layers over the page: one dialog at a time; the export dialog and the
  // recovery key stand over it.
  menu: Menu | null;
  picker: { x: number; y: number } | null;
  dialog: Dialog | null;
  exportIds: number[] | null;
  recoveryCode: string | null;
}

export type PageAction =
  // What the program told the page
  | { type: 'started'; accounts: Account[] | null; folders: FolderInfo[]; settings: Settings; statuses: readonly SyncStatus[] }
  | { type: 'syncStatusesLoaded'; statuses: readonly SyncStatus[] }
  | { type: 'syncStatusChanged'; status: SyncStatus }
  | { type: 'accountsReloaded'; accounts: Account[] | null; folders: FolderInfo[] | null }
  | { type: 'settingChanged'; key: string; value: string }
  | { type: 'lookRestored'; look: StoredLook; sort: Sort }
  // The list and the reading pane
  | { type: 'viewChosen'; view: ViewChoice }
  | { type: 'searchTyped'; text: string }
  | { type: 'searchApplied'; query: string }
  | { type: 'rowsSelected'; selection: ReadonlySet<number>; anchor: number | null }
  | { type: 'allSelected'; ids: readonly number[] }
  | { type: 'messageOpening'; id: number }
  | { type: 'messageLoaded'; id: number; message: MessageDetail }
  | { type: 'openCleared' }
  | { type: 'flagSet'; ids: readonly number[]; flag: 'seen' | 'flagged'; value: boolean }
  | { type: 'inlineComposeStarted'; compose: InlineCompose }
  | { type: 'inlineComposeClosed' }
  | { type: 'sortChanged'; sort: Sort }
  | { type: 'columnsChanged'; columns: ColumnKey[] }
  | { type: 'layoutChanged'; layout: Layout }
  | { type: 'listResized'; size: number }
  // Layers over the page
  | { type: 'menuOpened'; menu: Menu }
  | { type: 'menuClosed' }
  | { type: 'pickerToggled'; at: { x: number; y: number } }
  | { type: 'pickerClosed' }
  | { type: 'dialogOpened'; dialog: Dialog }
  | { type: 'dialogClosed' }
  | { type: 'accountsListShown' }
  | { type: 'exportOpened'; folderIds: number[] }
  | { type: 'exportClosed' }
  | { type: 'recoveryKeyShown'; code: string }
  | { type: 'recoveryKeyClosed' };

const defaultListSize = { side: 600, stack: 300 };

/** The state of the first frame: from the start's seed when there is one,
 *  else empty until the start's answers come. */
export function initialPageState(seed: StartSeed | null): PageState {
  const look = seed ? storedLook(seed.settings) : null;
  const accounts = seed?.accounts ?? [];
  const folders = seed?.folders ?? [];
  return {
    accounts,
    folders,
    settings: seed?.settings ?? {},
    syncStatus: statusMap(seed?.statuses ?? []),
    loaded: !!seed?.statuses,
    accountsKnown: seed ? seed.accounts !== null : false,
    ctx: rowContext(folders, accounts),
    view: seed?.view ?? firstView,
    searchText: '',
    query: '',
    selection: new Set(),
    anchor: null,
    open: null,
    openMessage: null,
    inlineCompose: null,
    columns: look?.columns ?? [...defaultColumns],
    sort: seed?.sort ?? { ...defaultSort },
    layout: look?.layout ?? 'side',
    listSize: look?.listSize ?? defaultListSize,
    menu: null,
    picker: null,
    dialog: null,
    exportIds: null,
    recoveryCode: null,
  };
}

function statusMap(list: readonly SyncStatus[]): Map<number, SyncStatus> {
  return new Map(list.map((s) => [s.account_id, s]));
}

const nothingOpen = { selection: new Set<number>() as ReadonlySet<number>, anchor: null, open: null, openMessage: null };

/** What the program told the page. */
function programChange(s: PageState, a: PageAction): PageState | null {
  switch (a.type) {
    case 'started': {
      const accounts = a.accounts ?? [];
      return {
        ...s,
        accounts,
        folders: a.folders,
        settings: a.settings,
        syncStatus: statusMap(a.statuses),
        loaded: true,
        accountsKnown: a.accounts !== null,
        ctx: rowContext(a.folders, accounts),
      };
    }
    case 'syncStatusesLoaded':
      return { ...s, syncStatus: statusMap(a.statuses), loaded: true };
    case 'syncStatusChanged':
      return { ...s, syncStatus: new Map(s.syncStatus).set(a.status.account_id, a.status) };
    case 'accountsReloaded': {
      // A failed load keeps what was shown.
      const accounts = a.accounts ?? s.accounts;
      const folders = a.folders ?? s.folders;
      return { ...s, accounts, folders, accountsKnown: s.accountsKnown || a.accounts !== null, ctx: rowContext(folders, accounts) };
    }
    case 'settingChanged':
      return { ...s, settings: { ...s.settings, [a.key]: a.value } };
    case 'lookRestored':
      return { ...s, layout: a.look.layout, listSize: a.look.listSize, columns: a.look.columns, sort: a.sort };
    default:
      return null;
  }
}

/** The list, what is selected and open, and how the list looks. */
function listChange(s: PageState, a: PageAction): PageState | null {
  switch (a.type) {
    case 'viewChosen':
      return { ...s, ...nothingOpen, view: a.view, searchText: '', query: '' };
    case 'searchTyped':
      return { ...s, searchText: a.text };
    case 'searchApplied':
      return { ...s, query: a.query };
    case 'rowsSelected':
      return { ...s, selection: a.selection, anchor: a.anchor };
    case 'allSelected':
      return { ...s, selection: new Set(a.ids) };
    case 'messageOpening':
      return { ...s, open: a.id, openMessage: null };
    case 'messageLoaded':
      // An answer for a message that is no longer the open one is dropped.
      return s.open === a.id ? { ...s, openMessage: a.message } : s;
    case 'openCleared':
      return { ...s, ...nothingOpen };
    case 'flagSet': {
      const m = s.openMessage;
      return m && a.ids.includes(m.id) ? { ...s, openMessage: { ...m, [a.flag]: a.value } } : s;
    }
    case 'inlineComposeStarted':
      return { ...s, inlineCompose: a.compose };
    case 'inlineComposeClosed':
      return { ...s, inlineCompose: null };
    case 'sortChanged':
      return { ...s, sort: a.sort };
    case 'columnsChanged':
      return { ...s, columns: a.columns };
    case 'layoutChanged':
      return { ...s, layout: a.layout };
    case 'listResized':
      return { ...s, listSize: s.layout === 'side' ? { ...s.listSize, side: a.size } : { ...s.listSize, stack: a.size } };
    default:
      return null;
  }
}

/** Menus and dialogs over the page. */
function layerChange(s: PageState, a: PageAction): PageState | null {
  switch (a.type) {
    case 'menuOpened':
      return { ...s, menu: a.menu };
    case 'menuClosed':
      return { ...s, menu: null };
    case 'pickerToggled':
      return { ...s, picker: s.picker ? null : a.at };
    case 'pickerClosed':
      return { ...s, picker: null };
    case 'dialogOpened':
      return { ...s, dialog: a.dialog };
    case 'dialogClosed':
      return { ...s, dialog: null };
    case 'accountsListShown':
      // The settings dialog opened for a new account goes on with the list.
      return s.dialog?.kind === 'settings' ? { ...s, dialog: { kind: 'settings', add: false } } : s;
    case 'exportOpened':
      return { ...s, exportIds: a.folderIds };
    case 'exportClosed':
      return { ...s, exportIds: null };
    case 'recoveryKeyShown':
      return { ...s, recoveryCode: a.code };
    case 'recoveryKeyClosed':
      return { ...s, recoveryCode: null };
    default:
      return null;
  }
}

export function pageReducer(state: PageState, action: PageAction): PageState {
  return programChange(state, action) ?? listChange(state, action) ?? layerChange(state, action) ?? state;
}

export function isSearching(state: Pick<PageState, 'query'>): boolean {
  return state.query.trim() !== '';
}

/** A layer that takes the keys: a menu, a dialog, the export dialog or the
 *  recovery key. */
export function layerOpen(state: Pick<PageState, 'menu' | 'dialog' | 'exportIds' | 'recoveryCode'>): boolean {
  return state.menu !== null || state.dialog !== null || state.recoveryCode !== null || state.exportIds !== null;
}
