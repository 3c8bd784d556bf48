// Making, renaming, deleting and filling folders from the sidebar.
import { errorText } from '../bridge';
import { call } from '../commands';
import { viewerBuild } from '../flavour';
import type { MenuItem } from '../frame/context-menu';
import { folderLabel } from '../format/folders';
import { formatNumber } from '../format/numbers';
import type { FolderInfo } from '../records';
import type { PageContext } from './page-store';
import type { ListControl } from './use-list-control';
import type { ConfirmRequest } from './use-mail-actions';

export interface PromptRequest {
  title: string;
  label: string;
  value: string;
  ok: string;
  run: (value: string) => Promise<void>;
}

export interface FolderDialogs {
  prompt: (request: PromptRequest) => void;
  confirm: (request: ConfirmRequest) => void;
  menu: (x: number, y: number, items: MenuItem[]) => void;
  /** The export dialog with only these folders checked. */
  exportFolders: (folderIds: number[]) => void;
}

const separator: MenuItem = {};

function newFolderTitle(local: boolean, sub: boolean): string {
  if (local) return sub ? 'New subfolder on this computer' : 'New folder on this computer';
  return sub ? 'New subfolder' : 'New folder';
}

/** What deleting a folder with `n` messages takes away. */
export function deleteFolderText(folder: FolderInfo): string {
  const n = folder.total;
  const messages = `${formatNumber(n)} message${n === 1 ? '' : 's'}`;
  return folder.local
    ? `The folder, any folders inside it, and the ${messages} in it will be deleted. They are kept only on this computer, so they cannot be downloaded again. This cannot be undone.`
    : `The folder and the ${messages} in it will be deleted from the mail server. This cannot be undone.`;
}

export function useFolderActions(page: PageContext, control: ListControl, dialogs: FolderDialogs) {
  const fail = (e: unknown) => page.showToast(errorText(e));

  /** Asks for a new folder's name; without an account, asks which first. */
  const askNewFolder = (accountId: number | null, parentId: number | null, local: boolean) => {
    const { accounts } = page.state();
    if (accountId === null) {
      if (accounts.length === 1) askNewFolder(accounts[0]!.id, parentId, local);
      else if (accounts.length > 1) {
        dialogs.menu(
          150,
          320,
          accounts.map((a) => ({ label: `In ${a.name}`, dot: a.color, action: () => askNewFolder(a.id, parentId, local) })),
        );
      }
      return;
    }
    const label = local ? 'Folder name (kept only in Tanglewick on this computer, not on the mail server)' : 'Folder name';
    dialogs.prompt({
      title: newFolderTitle(local, parentId !== null),
      label,
      value: '',
      ok: 'Create',
      run: async (name) => {
        const folder = await call('create_folder', { accountId, name, parentId, local });
        page.refresh();
        if (local) control.chooseView({ account_id: page.state().view.account_id, kind: 'folder', folder_id: folder.id });
      },
    });
  };

  /** The "New folder" button's menu, 8 px below the pointer. */
  const newFolderMenu = (x: number, y: number) => {
    const accountId = page.state().view.account_id;
    dialogs.menu(x, y + 8, [
      { label: 'On the mail server', icon: 'folder', action: () => askNewFolder(accountId, null, false) },
      { label: 'On this computer only', icon: 'monitor', action: () => askNewFolder(accountId, null, true) },
    ]);
  };

  const rename = (folder: FolderInfo) =>
    dialogs.prompt({
      title: 'Rename folder',
      label: 'Folder name',
      value: folderLabel(folder),
      ok: 'Rename',
      run: async (name) => {
        await call('rename_folder', { folderId: folder.id, name });
        page.refresh();
      },
    });

  const remove = (folder: FolderInfo) =>
    dialogs.confirm({
      title: `Delete "${folderLabel(folder)}"?`,
      text: deleteFolderText(folder),
      ok: 'Delete folder',
      run: async () => {
        await call('delete_folder', { folderId: folder.id });
        const { view } = page.state();
        if (view.kind === 'folder' && view.folder_id === folder.id) {
          control.chooseView({ account_id: view.account_id, kind: 'role', role: 'inbox' });
        }
        page.refresh();
      },
    });

  /** The right-click menu of a sidebar folder. */
  const folderMenu = (folder: FolderInfo, x: number, y: number) => {
    const items: MenuItem[] = [
      { label: 'New subfolder…', icon: 'plus', action: () => askNewFolder(folder.account_id, folder.id, folder.local) },
      { label: 'Rename…', icon: 'edit', action: () => rename(folder) },
    ];
    if (!folder.local) {
      items.push({ label: 'New folder on this computer…', icon: 'monitor', action: () => askNewFolder(folder.account_id, null, true) });
    }
    items.push(separator);
    if (folder.local && !viewerBuild) {
      items.push({
        label: 'Import mail into this folder…',
        icon: 'download',
        action: () => void call('import_mail', { folderId: folder.id }).catch(fail),
      });
    }
    if (!viewerBuild) items.push({ label: 'Export this folder…', icon: 'file', action: () => dialogs.exportFolders([folder.id]) });
    if (items[items.length - 1] !== separator) items.push(separator);
    items.push({ label: 'Delete folder…', icon: 'trash', danger: true, action: () => remove(folder) });
    dialogs.menu(x, y, items);
  };

  return { askNewFolder, newFolderMenu, folderMenu };
}

export type FolderActions = ReturnType<typeof useFolderActions>;
