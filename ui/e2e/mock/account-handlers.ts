// The mock program's account, folder and recovery-key commands, answered
// from the fixture the way the program changes its store.
import type { Args } from '../../src/commands';
import type { Account, AccountInput, FolderInfo } from '../../src/records';
import type { Handlers } from './handlers';
import type { MailStore } from './mail-store';

export interface RecoveryConfig {
  exists: boolean;
  saved: boolean;
  /** The store's encryption status text ("on" by default). */
  status?: string;
}

export const mockRecoveryCode = 'K7QF-2M9D-XR4T-8WPL-C3VN-H6JB-Y5ZS';
export const mockNewRecoveryCode = 'P4GW-7KXD-N2RA-5TCM-Q8HF-3VYE-J6UB';

function savedAccount(store: MailStore, input: AccountInput): Account {
  const email = input.email.trim();
  if (!email.includes('@')) throw 'Enter a valid email address';
  if (!input.imap_port || !input.smtp_port) throw 'Enter the port numbers for both servers';
  const id = input.id;
  if (id === null && !input.password) throw 'Enter the password for this account';
  const old = store.data.accounts.find((a) => a.id === id);
  const account: Account = {
    id: id ?? Math.max(0, ...store.data.accounts.map((a) => a.id)) + 1,
    name: input.name.trim() === '' ? email : input.name,
    email,
    display_name: input.display_name,
    color: input.color,
    auth_type: 'password',
    username: input.username.trim() === '' ? email : input.username,
    imap_host: input.imap_host.trim(),
    imap_port: input.imap_port,
    imap_security: input.imap_security,
    smtp_host: input.smtp_host.trim(),
    smtp_port: input.smtp_port,
    smtp_security: input.smtp_security,
    accept_invalid_certs: input.accept_invalid_certs,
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

function createFolder(store: MailStore, args: Args<'create_folder'>): FolderInfo {
  const name = args.name.trim();
  if (!name) throw 'Give the folder a name';
  const parent = store.data.folders.find((f) => f.id === args.parentId);
  const local = Boolean(args.local) || parent?.local === true;
  const path = parent ? `${parent.path}/${name}` : name;
  if (store.data.folders.some((f) => f.account_id === args.accountId && f.local === local && f.path.toLowerCase() === path.toLowerCase())) {
    throw 'A folder with that name already exists';
  }
  const folder: FolderInfo = {
    id: Math.max(0, ...store.data.folders.map((f) => f.id)) + 1,
    account_id: args.accountId,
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

function renameFolder(store: MailStore, args: Args<'rename_folder'>): null {
  const folder = store.data.folders.find((f) => f.id === args.folderId);
  if (!folder) throw 'Folder not found';
  if (folder.role) throw 'Built-in folders cannot be renamed';
  const cut = folder.path.lastIndexOf('/');
  folder.path = `${cut < 0 ? '' : folder.path.slice(0, cut + 1)}${args.name}`;
  folder.name = folder.path;
  return null;
}

function deleteFolder(store: MailStore, args: Args<'delete_folder'>): null {
  const folder = store.data.folders.find((f) => f.id === args.folderId);
  if (!folder) throw 'Folder not found';
  if (folder.role) throw 'Built-in folders cannot be deleted';
  store.data.folders = store.data.folders.filter((f) => f.id !== folder.id);
  store.data.messages = store.data.messages.filter((m) => m.folder_id !== folder.id);
  store.changed();
  return null;
}

/** The handlers; `recovery` is the state of the recovery key file. */
export function accountHandlers(store: MailStore, recovery: RecoveryConfig): Handlers {
  return {
    save_account: ({ input }) => {
      const account = savedAccount(store, input);
      addAccount(store, account);
      return account;
    },
    delete_account: ({ id, keepLocal }) => {
      deleteAccount(store, id, keepLocal ?? false);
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
