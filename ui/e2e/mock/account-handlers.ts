// The mock program's account, folder and recovery-key commands, answered
// from the fixture the way the program changes its store.
import type { Account, FolderInfo } from '../../src/records';
import type { MailStore } from './mail-store';

type Handler = (args: Record<string, unknown>) => unknown;

export interface RecoveryConfig {
  exists: boolean;
  saved: boolean;
  /** The store's encryption status text ("on" by default). */
  status?: string;
}

export const mockRecoveryCode = 'K7QF-2M9D-XR4T-8WPL-C3VN-H6JB-Y5ZS';
export const mockNewRecoveryCode = 'P4GW-7KXD-N2RA-5TCM-Q8HF-3VYE-J6UB';

function savedAccount(store: MailStore, input: Record<string, unknown>): Account {
  const email = String(input.email ?? '').trim();
  if (!email.includes('@')) throw 'Enter a valid email address';
  if (!input.imap_port || !input.smtp_port) throw 'Enter the port numbers for both servers';
  const id = input.id == null ? null : Number(input.id);
  if (id === null && !input.password) throw 'Enter the password for this account';
  const old = store.data.accounts.find((a) => a.id === id);
  const account: Account = {
    id: id ?? Math.max(0, ...store.data.accounts.map((a) => a.id)) + 1,
    name: String(input.name ?? '').trim() === '' ? email : String(input.name),
    email,
    display_name: String(input.display_name ?? ''),
    color: String(input.color ?? ''),
    auth_type: 'password',
    username: String(input.username ?? '').trim() === '' ? email : String(input.username),
    imap_host: String(input.imap_host ?? '').trim(),
    imap_port: Number(input.imap_port),
    imap_security: String(input.imap_security ?? ''),
    smtp_host: String(input.smtp_host ?? '').trim(),
    smtp_port: Number(input.smtp_port),
    smtp_security: String(input.smtp_security ?? ''),
    accept_invalid_certs: Boolean(input.accept_invalid_certs),
    archive: old?.archive ?? false,
  };
  return account;
}

function addAccount(store: MailStore, account: Account): void {
  const others = store.data.accounts.filter((a) => a.id !== account.id);
  store.data.accounts = [...others, account].sort((a, b) => a.id - b.id);
  if (store.data.folders.some((f) => f.account_id === account.id)) return;
  const next = Math.max(0, ...store.data.folders.map((f) => f.id)) + 1;
  const folder = (n: number, path: string, role: string): FolderInfo => ({
    id: next + n,
    account_id: account.id,
    path,
    name: path,
    delim: '/',
    role,
    selectable: true,
    unread: 0,
    total: 0,
    local: false,
  });
  store.data.folders.push(folder(0, 'INBOX', 'inbox'), folder(1, 'Sent', 'sent'), folder(2, 'Trash', 'trash'));
}

function deleteAccount(store: MailStore, id: number, keepLocal: boolean): void {
  const local = new Set(store.data.folders.filter((f) => f.account_id === id && f.local).map((f) => f.id));
  const keep = keepLocal && store.data.messages.some((m) => local.has(m.folder_id));
  const stays = (f: FolderInfo) => f.account_id !== id || (keep && local.has(f.id));
  store.data.folders = store.data.folders.filter(stays);
  const folders = new Set(store.data.folders.map((f) => f.id));
  store.data.messages = store.data.messages.filter((m) => folders.has(m.folder_id));
  store.data.accounts = keep
    ? store.data.accounts.map((a) => (a.id === id ? { ...a, archive: true } : a))
    : store.data.accounts.filter((a) => a.id !== id);
  store.changed();
}

function createFolder(store: MailStore, args: Record<string, unknown>): FolderInfo {
  const name = String(args.name ?? '').trim();
  if (!name) throw 'Give the folder a name';
  const parent = store.data.folders.find((f) => f.id === args.parentId);
  const local = Boolean(args.local) || parent?.local === true;
  const path = parent ? `${parent.path}/${name}` : name;
  if (store.data.folders.some((f) => f.account_id === args.accountId && f.local === local && f.path.toLowerCase() === path.toLowerCase())) {
    throw 'A folder with that name already exists';
  }
  const folder: FolderInfo = {
    id: Math.max(0, ...store.data.folders.map((f) => f.id)) + 1,
    account_id: Number(args.accountId),
    path,
    name: path,
    delim: '/',
    role: '',
    selectable: true,
    unread: 0,
    total: 0,
    local,
  };
  store.data.folders.push(folder);
  return folder;
}

function renameFolder(store: MailStore, args: Record<string, unknown>): null {
  const folder = store.data.folders.find((f) => f.id === args.folderId);
  if (!folder) throw 'Folder not found';
  if (folder.role) throw 'Built-in folders cannot be renamed';
  const cut = folder.path.lastIndexOf('/');
  folder.path = `${cut < 0 ? '' : folder.path.slice(0, cut + 1)}${String(args.name)}`;
  folder.name = folder.path;
  return null;
}

function deleteFolder(store: MailStore, args: Record<string, unknown>): null {
  const folder = store.data.folders.find((f) => f.id === args.folderId);
  if (!folder) throw 'Folder not found';
  if (folder.role) throw 'Built-in folders cannot be deleted';
  store.data.folders = store.data.folders.filter((f) => f.id !== folder.id);
  store.data.messages = store.data.messages.filter((m) => m.folder_id !== folder.id);
  store.changed();
  return null;
}

/** The handlers; `recovery` is the state of the recovery key file. */
export function accountHandlers(store: MailStore, recovery: RecoveryConfig): Record<string, Handler> {
  return {
    save_account: ({ input }) => {
      const account = savedAccount(store, (input ?? {}) as Record<string, unknown>);
      addAccount(store, account);
      return account;
    },
    delete_account: ({ id, keepLocal }) => {
      deleteAccount(store, Number(id), Boolean(keepLocal));
      return null;
    },
    create_folder: (args) => createFolder(store, args),
    rename_folder: (args) => renameFolder(store, args),
    delete_folder: (args) => deleteFolder(store, args),
    import_mail: () => true,
    recovery_status: () => ({ exists: recovery.exists, saved: recovery.saved, status: recovery.status ?? 'on' }),
    recovery_show: () => mockRecoveryCode,
    recovery_new: () => {
      recovery.saved = false;
      return mockNewRecoveryCode;
    },
    recovery_save_file: () => true,
    recovery_saved: () => {
      recovery.saved = true;
      return null;
    },
  };
}
