import { useCallback, useEffect, useMemo, useRef } from 'preact/hooks';
import { viewerBuild } from '../flavour';
import { useToast } from '../frame/toast';
import { ColumnPicker, pickerPosition } from '../list/column-picker';
import { defaultSort, isDefaultSort, parseSort } from '../list/columns';
import { ListHandle } from '../list/list-handle';
import { messageMenuItems } from '../list/message-menu';
import { actionTargets, isSelected } from '../list/selection';
import { useListData } from '../list/use-list-data';
import { moreMenuAt, readerMoreItems } from '../reader/more-menu';
import { withRemoteSender } from '../reader/people';
import { ListPane } from './list-pane';
import { MainLayers } from './main-layers';
import { initialPageState, layerOpen } from './page-state';
import { type PageContext, usePageStore } from './page-store';
import { ReadingPane } from './reading-pane';
import { Sidebar } from './sidebar';
import { firstView } from './start-calls';
import type { StartSeed } from './start-seed';
import { storedLook } from './stored-look';
import { TopBar } from './top-bar';
import { useFolderActions } from './use-folder-actions';
import { useInlineCompose } from './use-inline-compose';
import { useListControl } from './use-list-control';
import { useMailActions } from './use-mail-actions';
import { type StartData, useMainData } from './use-main-data';
import { useMainKeys } from './use-main-keys';
import { useRecoveryReminder } from './use-recovery-reminder';
import { useTypeAhead } from './use-type-ahead';
import { Welcome } from './welcome';

/** Becomes true once the user pressed a key or a button, while `watch`. */
function useUserActed(watch: boolean) {
  const acted = useRef(false);
  useEffect(() => {
    if (!watch) return;
    const onInput = (e: Event) => {
      if (e.isTrusted) acted.current = true;
    };
    window.addEventListener('pointerdown', onInput, true);
    window.addEventListener('keydown', onInput, true);
    return () => {
      window.removeEventListener('pointerdown', onInput, true);
      window.removeEventListener('keydown', onInput, true);
    };
  }, []);
  return acted;
}

/** The main window's page: top bar, sidebar, message list and reading pane.
 *  With a `start` seed its first frame already shows the start's answers;
 *  without one it loads them itself. */
export function MainView(props: { start?: StartSeed | null }) {
  const start = props.start ?? null;
  const { toast, showToast } = useToast();
  const list = useListData(showToast, start?.page);
  const handle = useMemo(() => new ListHandle(), []);
  const store = usePageStore(() => initialPageState(start));
  const { dispatch } = store;
  const s = store.state;
  const searchBox = useRef<HTMLInputElement>(null);

  // Without a seed the start's answers come after the first frame: once the
  // user has pressed a key or a button, they no longer change the view,
  // order or look the user may have chosen meanwhile.
  const userActed = useUserActed(!start);
  const onStarted = (started: StartData) => {
    if (userActed.current) return;
    const sort = parseSort(started.settings.sort);
    dispatch({ type: 'lookRestored', look: storedLook(started.settings), sort });
    const accounts = started.accounts ?? [];
    if (accounts.length === 1) control.chooseView({ account_id: accounts[0]!.id, kind: 'role', role: 'inbox' });
    else if (!isDefaultSort(sort)) void control.load({ sort });
  };
  const main = useMainData(dispatch, showToast, onStarted, () => void control.reload(), start);

  const page: PageContext = { state: store.get, dispatch, list, handle, showToast, saveSetting: main.saveSetting, refresh: main.refresh };
  const control = useListControl(page);
  const actions = useMailActions(page, control, {
    confirm: (request) => dispatch({ type: 'dialogOpened', dialog: { kind: 'confirm', request } }),
    chooseFolder: (ids) => {
      const first = list.data.rows.find((r) => r.id === ids[0]);
      const accountId = first?.account_id ?? store.get().openMessage?.account_id ?? null;
      dispatch({ type: 'dialogOpened', dialog: { kind: 'move', ids, accountId } });
    },
  });
  const folderActions = useFolderActions(page, control, {
    prompt: (request) => dispatch({ type: 'dialogOpened', dialog: { kind: 'prompt', request } }),
    confirm: (request) => dispatch({ type: 'dialogOpened', dialog: { kind: 'confirm', request } }),
    menu: (x, y, items) => dispatch({ type: 'menuOpened', menu: { x, y, items } }),
    exportFolders: (folderIds) => dispatch({ type: 'exportOpened', folderIds }),
  });
  const typeAhead = useTypeAhead(page, control);
  const inline = useInlineCompose(page, control, actions);
  const { routed, guarded } = inline;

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
      const { menu, picker } = store.get();
      if (menu) dispatch({ type: 'menuClosed' });
      else if (picker) dispatch({ type: 'pickerClosed' });
      return menu !== null || picker !== null;
    },
    layerOpen: () => layerOpen(store.get()),
  });

  const syncing = [...s.syncStatus.values()].some((x) => x.state === 'syncing');
  const quiet = !viewerBuild && s.loaded && s.accounts.length > 0 && !syncing && s.dialog === null && s.exportIds === null;
  useRecoveryReminder(quiet, (code) => dispatch({ type: 'recoveryKeyShown', code }));

  /** After the settings dialog added, changed or removed accounts: a view
   *  of an account that is gone, or the first account's arrival, shows an
   *  inbox. */
  const accountsChanged = async () => {
    const before = store.get();
    // The main view takes the welcome screen's place with the dialog open
    // on the list of accounts, not on a new form.
    dispatch({ type: 'accountsListShown' });
    const now = await main.reloadAccountsAndFolders();
    if (now) {
      const gone = before.view.account_id !== null && !now.some((a) => a.id === before.view.account_id);
      const first = before.accounts.length === 0 && now.length === 1;
      if (gone || first) control.chooseView({ account_id: now.length === 1 ? now[0]!.id : null, kind: 'role', role: 'inbox' });
    }
    main.refresh();
  };

  const layers = (
    <MainLayers
      state={s}
      dispatch={dispatch}
      toast={toast}
      onMove={actions.moveToFolder}
      onAccountsChanged={() => void accountsChanged()}
      onSetting={main.settingChanged}
    />
  );

  const openRowMenu = useCallback((id: number, x: number, y: number) => {
    const now = store.get();
    const row = list.current.current.rows.find((r) => r.id === id);
    if (!row) return;
    let ids = actionTargets(now);
    if (!isSelected(id, now)) {
      control.selectAndOpen(id);
      ids = [id];
    }
    dispatch({ type: 'menuOpened', menu: { x, y, items: messageMenuItems(row, ids, routed.menuActions) } });
  }, [routed]);

  const readerMenu = (button: HTMLElement) => {
    const message = store.get().openMessage;
    if (!message) return;
    const id = message.id;
    const items = readerMoreItems(message, {
      replyAll: () => inline.compose('reply_all', id, null),
      markUnread: () => actions.setFlag([id], 'seen', false),
      moveTo: () => actions.menuActions.chooseFolder([id]),
      moveToRole: (role) => actions.moveToRole([id], role),
    });
    dispatch({ type: 'menuOpened', menu: { ...moreMenuAt(button), items } });
  };

  const { openMessage } = s;
  const targets = actionTargets(s);
  const targetRows = list.data.rows.filter((r) => targets.includes(r.id));
  const anyUnread = targetRows.some((r) => !r.seen) || (openMessage !== null && targets.includes(openMessage.id) && !openMessage.seen);

  // Not when the accounts could not be read: that is no reason to add one.
  if (s.loaded && s.accountsKnown && s.accounts.length === 0) {
    return (
      <>
        <Welcome onAdd={() => dispatch({ type: 'dialogOpened', dialog: { kind: 'settings', add: true } })} />
        {layers}
      </>
    );
  }

  const side = s.layout === 'side';
  return (
    <div class={`main-view ${s.layout}`} style={{ '--list-size': `${side ? s.listSize.side : s.listSize.stack}px` }}>
      <TopBar
        hasTargets={targets.length > 0}
        anyUnread={anyUnread}
        searchText={s.searchText}
        searchBox={searchBox}
        layout={s.layout}
        onCompose={() => actions.compose('new', null)}
        onArchive={() => actions.moveToRole(actions.targets(), 'archive')}
        onDelete={() => actions.moveToRole(actions.targets(), 'trash')}
        onMove={() => actions.menuActions.chooseFolder(actions.targets())}
        onMarkRead={(seen) => actions.setFlag(actions.targets(), 'seen', seen)}
        onSearch={control.searchFor}
        onLayout={(layout) => {
          dispatch({ type: 'layoutChanged', layout });
          main.saveSetting('layout', layout, true);
        }}
      />
      <Sidebar
        accounts={s.accounts}
        folders={s.folders}
        view={s.view}
        searching={s.query.trim() !== ''}
        syncStatus={s.syncStatus}
        onChoose={guarded.chooseView}
        onDropToFolder={actions.moveToFolder}
        onDropToRole={(ids, role) => actions.moveToRole(ids, role)}
        onSyncNow={actions.syncNow}
        onFolderMenu={folderActions.folderMenu}
        onNewFolderMenu={folderActions.newFolderMenu}
        onNewLocalFolder={() => folderActions.askNewFolder(s.view.account_id, null, true)}
        onSettings={() => dispatch({ type: 'dialogOpened', dialog: { kind: 'settings', add: false } })}
      />
      <ListPane
        page={page}
        control={guarded}
        actions={routed}
        onRowMenu={openRowMenu}
        onTypeAheadReset={typeAhead.reset}
        onTitleMenu={(items, x, y) => dispatch({ type: 'menuOpened', menu: { x, y, items } })}
        onColumns={(button) => dispatch({ type: 'pickerToggled', at: pickerPosition(button.getBoundingClientRect(), window.innerWidth) })}
        listSize={side ? s.listSize.side : s.listSize.stack}
        onListSize={(size) => dispatch({ type: 'listResized', size })}
        onListSizeDone={(size) => main.saveSetting(side ? 'list_side' : 'list_stack', String(size), true)}
        syncing={syncing}
      />
      <ReadingPane
        message={openMessage}
        opening={s.open !== null && openMessage === null}
        selected={s.selection.size}
        account={s.accounts.find((a) => a.id === openMessage?.account_id)}
        settings={s.settings}
        inlineCompose={s.inlineCompose}
        composerHandle={inline.composer}
        onComposerClosed={inline.closed}
        onComposerPopOut={inline.popOut}
        onStar={() => openMessage && actions.setFlag([openMessage.id], 'flagged', !openMessage.flagged)}
        onCompose={(mode, to) => openMessage && inline.compose(mode, openMessage.id, to)}
        onPopOut={() => openMessage && actions.openInWindow(openMessage.id)}
        onMore={readerMenu}
        onAlwaysShowPictures={(address) => main.saveSetting('remote_senders', withRemoteSender(s.settings.remote_senders, address))}
        onError={showToast}
      />
      {s.picker && (
        <ColumnPicker
          x={s.picker.x}
          y={s.picker.y}
          shown={s.columns}
          sort={s.sort}
          onColumns={control.changeColumns}
          onSort={control.changeSort}
          onClose={() => dispatch({ type: 'pickerClosed' })}
        />
      )}
      {layers}
    </div>
  );
}
