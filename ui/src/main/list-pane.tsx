import type { MenuItem } from '../frame/context-menu';
import { MessageList } from '../list/message-list';
import { accountName, headCount, viewName } from '../list/head-texts';
import { ListHead, NoteBand } from '../list/list-head';
import { dragIds } from '../list/selection';
import { Splitter } from '../list/splitter';
import { isRecipientView } from '../list/view-sort';
import { platformWords } from '../platform';
import type { ViewChoice } from '../records';
import type { PageContext } from './page-store';
import { isSearching } from './page-state';
import type { ListControl } from './use-list-control';
import type { MailActions } from './use-mail-actions';

interface ListPaneProps {
  page: PageContext;
  control: ListControl;
  actions: MailActions;
  onRowMenu: (id: number, x: number, y: number) => void;
  onTypeAheadReset: () => void;
  onTitleMenu: (items: MenuItem[], x: number, y: number) => void;
  onColumns: (button: HTMLElement) => void;
  listSize: number;
  onListSize: (size: number) => void;
  onListSizeDone: (size: number) => void;
  syncing: boolean;
}

function showsLocalFolder(view: ViewChoice, page: PageContext): boolean {
  return view.kind === 'folder' && page.state().folders.some((f) => f.id === view.folder_id && f.local);
}

/** The list's column of the main view: note band, head, rows, and the
 *  splitter that sizes it. */
export function ListPane(props: ListPaneProps) {
  const { page, control, actions } = props;
  const s = page.state();
  const data = page.list.data;
  const searching = isSearching(s);

  const accountMenu = (button: HTMLElement) => {
    const box = button.getBoundingClientRect();
    const choose = (id: number | null) =>
      control.chooseView(s.view.kind === 'folder' ? { account_id: id, kind: 'role', role: 'inbox' } : { ...s.view, account_id: id });
    const items: MenuItem[] = [
      ...(s.accounts.length > 1 ? [{ label: 'All accounts', icon: 'users' as const, action: () => choose(null) }] : []),
      ...s.accounts.map((a) => ({ label: a.name, dot: a.color, action: () => choose(a.id) })),
    ];
    props.onTitleMenu(items, box.left, box.bottom + 4);
  };

  return (
    <section class="list-pane">
      {showsLocalFolder(s.view, page) && !searching && (
        <NoteBand>
          Kept only on this computer, not on the mail server. Save your recovery key (Settings → General) so it can be
          unlocked if {platformWords.systemName} is reinstalled.
        </NoteBand>
      )}
      <ListHead
        title={searching ? null : { name: viewName(s.view, s.folders), account: accountName(s.view.account_id, s.accounts) }}
        onTitle={accountMenu}
        count={headCount(data.searchInfo, s.selection.size, data.unread, data.total)}
        syncing={props.syncing}
        onColumns={props.onColumns}
      />
      <MessageList
        handle={page.handle}
        data={data}
        columns={s.columns}
        sort={s.sort}
        recipients={isRecipientView(s.view, s.folders)}
        search={searching ? s.query : null}
        ctx={s.ctx}
        selection={s.selection}
        openId={s.open}
        events={{
          onClick: (id, keys, column) => {
            props.onTypeAheadReset();
            control.onRowClick(id, keys, column);
          },
          onDoubleClick: (id) => {
            const row = data.rows.find((r) => r.id === id);
            if (row?.draft) actions.compose('draft', id);
            else actions.openInWindow(id);
          },
          onMenu: props.onRowMenu,
          onStar: (id) => {
            const row = data.rows.find((r) => r.id === id);
            if (row) actions.setFlag([id], 'flagged', !row.flagged);
          },
          dragIds: (id) => dragIds(id, page.state()),
        }}
        onHeaderClick={control.clickHeader}
        onNearBottom={control.loadMore}
      />
      <Splitter layout={s.layout} size={props.listSize} onSize={props.onListSize} onDone={props.onListSizeDone} />
    </section>
  );
}
