// Actions on messages: flags, moves to a role or a folder, composing, and
// what the list does after messages left it.
import { errorText } from '../bridge';
import { call } from '../commands';
import type { ComposeMode, MessageActions } from '../list/message-menu';
import { actionTargets } from '../list/selection';
import type { MessageRow } from '../records';
import type { ListControl } from './use-list-control';
import type { PageContext } from './page-store';

export type MoveRole = 'archive' | 'junk' | 'trash';

export interface ConfirmRequest {
  title: string;
  text: string;
  ok: string;
  run: () => Promise<void>;
}

/** The row to open after `removed` left `rows`: the first row after the last
 *  removed one that stays, else the nearest earlier one that stays. */
export function nextAfterRemoval(rows: readonly MessageRow[], removed: ReadonlySet<number>): number | null {
  let last = -1;
  rows.forEach((r, i) => {
    if (removed.has(r.id)) last = i;
  });
  if (last < 0) return null;
  for (let i = last + 1; i < rows.length; i++) if (!removed.has(rows[i]!.id)) return rows[i]!.id;
  for (let i = last - 1; i >= 0; i--) if (!removed.has(rows[i]!.id)) return rows[i]!.id;
  return null;
}

export function useMailActions(
  page: PageContext,
  control: ListControl,
  dialogs: { confirm: (request: ConfirmRequest) => void; chooseFolder: (ids: number[]) => void },
) {
  const fail = (e: unknown) => page.showToast(errorText(e));
  const targets = () => actionTargets(page.state());

  const setFlag = (ids: number[], flag: 'seen' | 'flagged', value: boolean) => {
    if (ids.length === 0) return;
    const set = new Set(ids);
    page.list.updateRows(set, (r) => ({ ...r, [flag]: value }));
    page.dispatch({ type: 'flagSet', ids, flag, value });
    call('set_flag', { ids, flag, value }).then(page.refresh, fail);
  };

  const removeFromList = (ids: number[]) => {
    const removed = new Set(ids);
    const next = nextAfterRemoval(page.list.current.current.rows, removed);
    page.list.removeRows(removed);
    if (next === null) control.clearOpen();
    else control.selectAndOpen(next);
  };

  const afterMove = (ids: number[]) => {
    removeFromList(ids);
    page.refresh();
  };

  const moveToRole = (ids: number[], role: MoveRole, confirmed = false) => {
    if (ids.length === 0) return;
    if (role === 'trash' && !confirmed) {
      const local = localTargets(ids);
      if (local > 0) {
        dialogs.confirm({
          title: local === 1 ? 'Delete this message for good?' : `Delete ${local} messages for good?`,
          text: 'They are kept only on this computer, not on the mail server, so they cannot be downloaded again.',
          ok: 'Delete',
          run: async () => moveToRole(ids, role, true),
        });
        return;
      }
    }
    call('move_to_role', { ids, role }).then(() => afterMove(ids), fail);
  };

  const moveToFolder = (ids: number[], folderId: number) => {
    if (ids.length === 0) return;
    call('move_messages', { ids, folderId }).then(() => afterMove(ids), fail);
  };

  // How many of the messages lie in a folder kept only on this computer.
  const localTargets = (ids: number[]) => {
    const s = page.state();
    const rows = new Map(page.list.current.current.rows.map((r) => [r.id, r]));
    return ids.filter((id) => {
      const folderId = rows.get(id)?.folder_id ?? (s.openMessage?.id === id ? s.openMessage.folder_id : undefined);
      return folderId !== undefined && s.folders.find((f) => f.id === folderId)?.local === true;
    }).length;
  };

  const compose = (mode: ComposeMode, id: number | null, to: string | null = null) => {
    const s = page.state();
    const accountId = mode === 'new' ? (s.view.account_id ?? s.openMessage?.account_id ?? s.accounts[0]?.id ?? null) : null;
    call('open_compose', { mode, id: mode === 'new' ? null : id, accountId, to, stash: null }).catch(fail);
  };

  const openInWindow = (id: number) => {
    call('open_message_window', { id }).catch(fail);
  };

  const syncNow = () => {
    call('sync_now').catch(fail);
  };

  const menuActions: MessageActions = {
    compose,
    openInWindow,
    setFlag,
    chooseFolder: dialogs.chooseFolder,
    moveToRole,
  };

  return { targets, setFlag, moveToRole, moveToFolder, compose, openInWindow, syncNow, menuActions };
}

export type MailActions = ReturnType<typeof useMailActions>;
