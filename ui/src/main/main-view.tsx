import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { viewerBuild } from '../flavour';
import { ConfirmDialog } from '../frame/confirm-dialog';
import { PromptDialog } from '../frame/prompt-dialog';
import { ContextMenu, type MenuItem } from '../frame/context-menu';
import { Toast, useToast } from '../frame/toast';
import { ColumnPicker, pickerPosition } from '../list/column-picker';
import { type ColumnKey, defaultColumns, defaultSort, isDefaultSort, parseSort, type Sort } from '../list/columns';
import { ListHandle } from '../list/list-handle';
import { messageMenuItems } from '../list/message-menu';
import { rowContext } from '../list/row-cells';
import { actionTargets, isSelected } from '../list/selection';
import { type Layout } from '../list/splitter';
import { useListData } from '../list/use-list-data';
import { errorText } from '../bridge';
import { call } from '../commands';
import type { ComposerHandle } from '../compose/composer';
import { popOutDraft } from '../compose/pop-out';
import type { ComposerEnd } from '../compose/use-composer';
import type { ComposeMode } from '../reader/message-reader';
import type { MessageDetail, ViewChoice } from '../records';
import { ExportDialog } from '../jobs/export-dialog';
import { RecoveryKeyDialog } from '../recovery/recovery-key-dialog';
import { SettingsDialog } from '../settings/settings-dialog';
import { ListPane } from './list-pane';
import { MoveDialog } from './move-dialog';
import type { PageContext, PageState } from './page-state';
import { type InlineCompose, ReadingPane } from './reading-pane';
import { moreMenuAt, readerMoreItems } from '../reader/more-menu';
import { withRemoteSender } from '../reader/people';
import { Sidebar } from './sidebar';
import { TopBar } from './top-bar';
import { type ListControl, useListControl } from './use-list-control';
import { type MainData, useMainData } from './use-main-data';
import { type ConfirmRequest, useMailActions } from './use-mail-actions';
import { useMainKeys } from './use-main-keys';
import { useTypeAhead } from './use-type-ahead';
import { type PromptRequest, useFolderActions } from './use-folder-actions';
import { useRecoveryReminder } from './use-recovery-reminder';
import { firstView } from './start-calls';
import type { StartSeed } from './start-seed';
import { storedLook } from './stored-look';
import { Welcome } from './welcome';

type Dialog =
  | { kind: 'confirm'; request: ConfirmRequest }
  | { kind: 'prompt'; request: PromptRequest }
  | { kind: 'move'; ids: number[]; accountId: number | null }
  | { kind: 'settings'; add: boolean };
type Menu = { x: number; y: number; items: MenuItem[] };


/** The main window's page: top bar, sidebar, message list and reading pane.
 *  With a `start` seed its first frame already shows the start's answers;
 *  without one it loads them itself. */
export function MainView(props: { start?: StartSeed | null }) {
  const start = props.start ?? null;
  const { toast, showToast } = useToast();
  const list = useListData(showToast, start?.page);
  const handle = useMemo(() => new ListHandle(), []);
  const [look] = useState(() => (start ? storedLook(start.settings) : null));
  const [view, setView] = useState<ViewChoice>(start?.view ?? firstView);
  const [searchText, setSearchText] = useState('');
  const [query, setQuery] = useState('');
  const [selection, setSelection] = useState<ReadonlySet<number>>(new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [open, setOpen] = useState<number | null>(null);
  const [openMessage, setOpenMessage] = useState<MessageDetail | null>(null);
  const [columns, setColumns] = useState<ColumnKey[]>(look?.columns ?? [...defaultColumns]);
  const [sort, setSort] = useState<Sort>(start?.sort ?? { ...defaultSort });
  const [layout, setLayout] = useState<Layout>(look?.layout ?? 'side');
  const [listSize, setListSize] = useState(look?.listSize ?? { side: 600, stack: 300 });
  const [menu, setMenu] = useState<Menu | null>(null);
  const [picker, setPicker] = useState<{ x: number; y: number } | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [recoveryCode, setRecoveryCode] = useState<string | null>(null);
  // The export dialog is a layer of its own, over any dialog.
  const [exportIds, setExportIds] = useState<number[] | null>(null);
  const searchBox = useRef<HTMLInputElement>(null);

  // Without a seed the start's answers come after the first frame: once the
  // user has pressed a key or a button, they no longer change the view,
  // order or look the user may have chosen meanwhile.
  const userActed = useRef(false);
  useEffect(() => {
    if (start) return;
    const acted = (e: Event) => {
      if (e.isTrusted) userActed.current = true;
    };
    window.addEventListener('pointerdown', acted, true);
    window.addEventListener('keydown', acted, true);
    return () => {
      window.removeEventListener('pointerdown', acted, true);
      window.removeEventListener('keydown', acted, true);
    };
  }, []);

  const onStarted = (started: MainData) => {
    if (userActed.current) return;
    const storedSort = parseSort(started.settings.sort);
    const stored = storedLook(started.settings);
    setLayout(stored.layout);
    setListSize(stored.listSize);
    setColumns(stored.columns);
    setSort(storedSort);
    state.current = { ...state.current, sort: storedSort, folders: started.folders };
    if (started.accounts.length === 1) control.chooseView({ account_id: started.accounts[0]!.id, kind: 'role', role: 'inbox' });
    else if (!isDefaultSort(storedSort)) void control.load({ sort: storedSort });
  };
  const main = useMainData(showToast, onStarted, () => void control.reload(), start);
  const { accounts, folders, settings, syncStatus } = main.data;
  const ctx = useMemo(() => rowContext(folders, accounts), [folders, accounts]);

  const state = useRef<PageState>(null!);
  state.current = { accounts, folders, settings, view, searchText, query, selection, anchor, open, openMessage, columns, sort, layout, ctx };

  const page: PageContext = {
    state: () => state.current,
    set: { setView, setSearchText, setQuery, setSelection, setAnchor, setOpen, setOpenMessage, setColumns, setSort },
    list,
    handle,
    showToast,
    saveSetting: main.saveSetting,
    refresh: main.refresh,
  };
  const control = useListControl(page);
  const actions = useMailActions(page, control, {
    confirm: (request) => setDialog({ kind: 'confirm', request }),
    chooseFolder: (ids) => {
      const first = list.data.rows.find((r) => r.id === ids[0]);
      setDialog({ kind: 'move', ids, accountId: first?.account_id ?? openMessage?.account_id ?? null });
    },
  });
  const folderActions = useFolderActions(page, control, {
    prompt: (request) => setDialog({ kind: 'prompt', request }),
    confirm: (request) => setDialog({ kind: 'confirm', request }),
    menu: (x, y, items) => setMenu({ x, y, items }),
    exportFolders: setExportIds,
  });
  const typeAhead = useTypeAhead(page, control);
  const [inlineCompose, setInlineCompose] = useState<InlineCompose | null>(null);

  // Before another message or view takes the reading pane, unsaved text of
  // the inline composer is kept as a draft; when that fails, nothing changes.
  const inlineComposer = useRef<ComposerHandle>(null);
  const leaveInline = (then: () => void) => {
    if (!inlineCompose) return then();
    const composer = inlineComposer.current;
    if (!composer?.isDirty()) {
      setInlineCompose(null);
      return then();
    }
    void composer.save().then((saved) => {
      if (!saved) return;
      showToast('Your message was saved to Drafts.');
      setInlineCompose(null);
      then();
    });
  };
  // Replies, forwards and drafts open in the reading pane, over their own
  // message, unless the user wants them in a window; a new message always
  // gets a window. Every way in (reader, keys, menus, the list) goes here.
  const compose = (mode: ComposeMode, id: number | null, to: string | null = null) => {
    if (mode === 'new' || id === null || settings.reply_window === '1') return actions.compose(mode, id, to);
    leaveInline(() => {
      if (state.current.open !== id) control.selectAndOpen(id);
      setInlineCompose({ key: Date.now(), args: { mode, id, accountId: null, to: null, stash: null } });
    });
  };
  const composeFromReader = (mode: ComposeMode, to: string | null) => {
    if (openMessage) compose(mode, openMessage.id, to);
  };
  const routed = { ...actions, compose, menuActions: { ...actions.menuActions, compose } };

  const guarded: ListControl = {
    ...control,
    onRowClick: (...args) => leaveInline(() => control.onRowClick(...args)),
    selectAndOpen: (id) => leaveInline(() => control.selectAndOpen(id)),
    chooseView: (view) => leaveInline(() => control.chooseView(view)),
  };

  const afterInlineClosed = (end: ComposerEnd) => {
    setInlineCompose(null);
    if (end.kind === 'sent' && end.warning) showToast(end.warning);
    main.refresh();
    const id = state.current.open;
    if (id === null) return;
    call('get_message', { id }).then(
      (detail) => {
        if (state.current.open === id) setOpenMessage(detail);
      },
      () => control.clearOpen(),
    );
  };

  // Without a seed the list loads with the default order at once and the
  // stored settings follow when they arrive; a seed without its first rows
  // loads its own list (taking the call already on its way).
  useEffect(() => {
    if (!start) void list.load({ view: control.listView(firstView, defaultSort), query: '', limit: 200, anchor: null, sort: defaultSort });
    else if (!start.page) void control.load();
  }, []);

  useMainKeys({
    page,
    control: guarded,
    actions: routed,
    typeAhead: typeAhead.key,
    searchBox: () => searchBox.current,
    listElement: () => handle.element,
    // Dialogs take Escape themselves, the topmost one only (DialogFrame).
    closeLayer: () => {
      if (menu) setMenu(null);
      else if (picker) setPicker(null);
      else return false;
      return true;
    },
    layerOpen: () => menu !== null || dialog !== null || recoveryCode !== null || exportIds !== null,
  });

  const syncing = [...syncStatus.values()].some((s) => s.state === 'syncing');
  useRecoveryReminder(!viewerBuild && main.data.loaded && accounts.length > 0 && !syncing && dialog === null && exportIds === null, setRecoveryCode);

  /** After the settings dialog added, changed or removed accounts: a view
   *  of an account that is gone, or the first account's arrival, shows an
   *  inbox. */
  const accountsChanged = async () => {
    const before = state.current;
    // The main view takes the welcome screen's place with the dialog open
    // on the list of accounts, not on a new form.
    setDialog((d) => (d?.kind === 'settings' ? { kind: 'settings', add: false } : d));
    const now = await main.reloadAccountsAndFolders();
    if (now) {
      const gone = before.view.account_id !== null && !now.some((a) => a.id === before.view.account_id);
      const first = before.accounts.length === 0 && now.length === 1;
      if (gone || first) control.chooseView({ account_id: now.length === 1 ? now[0]!.id : null, kind: 'role', role: 'inbox' });
    }
    main.refresh();
  };

  const dialogs = (
    <>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
      {dialog?.kind === 'confirm' && <ConfirmDialog {...dialog.request} danger onClose={() => setDialog(null)} />}
      {dialog?.kind === 'prompt' && <PromptDialog {...dialog.request} onClose={() => setDialog(null)} />}
      {dialog?.kind === 'move' && (
        <MoveDialog
          accounts={accounts}
          folders={folders}
          accountId={dialog.accountId}
          onMove={(folderId) => actions.moveToFolder(dialog.ids, folderId)}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === 'settings' && (
        <SettingsDialog
          accounts={accounts}
          folders={folders}
          settings={settings}
          add={dialog.add}
          onClose={() => setDialog(null)}
          onAccountsChanged={() => void accountsChanged()}
          onSetting={main.settingChanged}
        />
      )}
      {exportIds !== null && <ExportDialog accounts={accounts} folders={folders} folderIds={exportIds} onClose={() => setExportIds(null)} />}
      {recoveryCode !== null && (
        <RecoveryKeyDialog code={recoveryCode} firstTime onClose={() => setRecoveryCode(null)} onSaved={() => setRecoveryCode(null)} />
      )}
      <Toast text={toast} />
    </>
  );

  const openRowMenu = useCallback((id: number, x: number, y: number) => {
    const s = state.current;
    const row = list.current.current.rows.find((r) => r.id === id);
    if (!row) return;
    let ids = actionTargets(s);
    if (!isSelected(id, s)) {
      control.selectAndOpen(id);
      ids = [id];
    }
    setMenu({ x, y, items: messageMenuItems(row, ids, routed.menuActions) });
  }, [routed]);

  const targets = actionTargets({ selection, open });
  const targetRows = list.data.rows.filter((r) => targets.includes(r.id));
  const anyUnread = targetRows.some((r) => !r.seen) || (openMessage !== null && targets.includes(openMessage.id) && !openMessage.seen);

  // Not when the accounts could not be read: that is no reason to add one.
  if (main.data.loaded && main.data.accountsKnown && accounts.length === 0) {
    return (
      <>
        <Welcome onAdd={() => setDialog({ kind: 'settings', add: true })} />
        {dialogs}
      </>
    );
  }

  const side = layout === 'side';
  return (
    <div class={`main-view ${layout}`} style={{ '--list-size': `${side ? listSize.side : listSize.stack}px` }}>
      <TopBar
        hasTargets={targets.length > 0}
        anyUnread={anyUnread}
        searchText={searchText}
        searchBox={searchBox}
        layout={layout}
        onCompose={() => actions.compose('new', null)}
        onArchive={() => actions.moveToRole(actions.targets(), 'archive')}
        onDelete={() => actions.moveToRole(actions.targets(), 'trash')}
        onMove={() => actions.menuActions.chooseFolder(actions.targets())}
        onMarkRead={(seen) => actions.setFlag(actions.targets(), 'seen', seen)}
        onSearch={control.searchFor}
        onLayout={(l) => {
          setLayout(l);
          main.saveSetting('layout', l, true);
        }}
      />
      <Sidebar
        accounts={accounts}
        folders={folders}
        view={view}
        searching={query.trim() !== ''}
        syncStatus={syncStatus}
        onChoose={guarded.chooseView}
        onDropToFolder={actions.moveToFolder}
        onDropToRole={(ids, role) => actions.moveToRole(ids, role)}
        onSyncNow={actions.syncNow}
        onFolderMenu={folderActions.folderMenu}
        onNewFolderMenu={folderActions.newFolderMenu}
        onNewLocalFolder={() => folderActions.askNewFolder(view.account_id, null, true)}
        onSettings={() => setDialog({ kind: 'settings', add: false })}
      />
      <ListPane
        page={page}
        control={guarded}
        actions={routed}
        onRowMenu={openRowMenu}
        onTypeAheadReset={typeAhead.reset}
        onTitleMenu={(items, x, y) => setMenu({ x, y, items })}
        onColumns={(button) => setPicker(picker ? null : pickerPosition(button.getBoundingClientRect(), window.innerWidth))}
        listSize={side ? listSize.side : listSize.stack}
        onListSize={(size) => setListSize((s) => (side ? { ...s, side: size } : { ...s, stack: size }))}
        onListSizeDone={(size) => main.saveSetting(side ? 'list_side' : 'list_stack', String(size), true)}
        syncing={syncing}
      />
      <ReadingPane
        message={openMessage}
        opening={open !== null && openMessage === null}
        selected={selection.size}
        account={accounts.find((a) => a.id === openMessage?.account_id)}
        settings={settings}
        inlineCompose={inlineCompose}
        composerHandle={inlineComposer}
        onComposerClosed={afterInlineClosed}
        onComposerPopOut={(draft) => popOutDraft(draft).then(() => setInlineCompose(null), (e) => showToast(errorText(e)))}
        onStar={() => openMessage && actions.setFlag([openMessage.id], 'flagged', !openMessage.flagged)}
        onCompose={composeFromReader}
        onPopOut={() => openMessage && actions.openInWindow(openMessage.id)}
        onMore={(button) => {
          if (!openMessage) return;
          const id = openMessage.id;
          const items = readerMoreItems(openMessage, {
            replyAll: () => composeFromReader('reply_all', null),
            markUnread: () => actions.setFlag([id], 'seen', false),
            moveTo: () => actions.menuActions.chooseFolder([id]),
            moveToRole: (role) => actions.moveToRole([id], role),
          });
          setMenu({ ...moreMenuAt(button), items });
        }}
        onAlwaysShowPictures={(address) => main.saveSetting('remote_senders', withRemoteSender(settings.remote_senders, address))}
        onError={showToast}
      />
      {picker && (
        <ColumnPicker
          x={picker.x}
          y={picker.y}
          shown={columns}
          sort={sort}
          onColumns={control.changeColumns}
          onSort={control.changeSort}
          onClose={() => setPicker(null)}
        />
      )}
      {dialogs}
    </div>
  );
}
