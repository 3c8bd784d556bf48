// Every command the pages can call, declared once: its name, the keys of
// its argument object (each read by the program as required, or as
// optional: absent and null alike mean none) with their types, and the type
// of its answer. Pages call commands only through `call`, so that a
// misspelt name or key fails the type check; the browser tests' stand-in
// for the program is typed by the same table, and a test holds the table
// against the program's own.
import { callCommand } from './bridge';
import type { ConnectionInfo, ProbeAnswer } from './remote/connection-info';
import type {
  Account,
  AccountInput,
  Address,
  AttachIn,
  DraftInput,
  FolderInfo,
  JobProgress,
  MessageDetail,
  MessagePage,
  RecoveryStatus,
  RemoteStatus,
  SearchPage,
  SendReport,
  Settings,
  SyncStatus,
  UnlockState,
  View,
} from './records';

export type Presence = 'required' | 'optional';

/** One argument: how the program reads it; `T` is its type. */
export interface ArgSpec<T = unknown, P extends Presence = Presence> {
  readonly presence: P;
  readonly type?: T;
}

/** Who serves a command: the program's dispatcher, the shell itself (the
 *  page's own window), or only the remote viewer's dispatcher. */
export type Server = 'program' | 'shell' | 'viewer';

export interface CommandSpec<A extends Record<string, ArgSpec> = Record<string, ArgSpec>, R = unknown> {
  readonly server: Server;
  readonly args: A;
  readonly result?: R;
}

const required = <T>(): ArgSpec<T, 'required'> => ({ presence: 'required' });
const optional = <T>(): ArgSpec<T, 'optional'> => ({ presence: 'optional' });

/** A command of the program answering `R`, with these arguments. */
const command =
  <R>() =>
  <A extends Record<string, ArgSpec>>(args: A): CommandSpec<A, R> => ({ server: 'program', args });

/** A command the shell serves for the calling window. */
const shellCommand =
  <R>() =>
  <A extends Record<string, ArgSpec>>(args: A): CommandSpec<A, R> => ({ server: 'shell', args });

/** A command only the remote viewer serves. */
const viewerCommand =
  <R>() =>
  <A extends Record<string, ArgSpec>>(args: A): CommandSpec<A, R> => ({ server: 'viewer', args });

const none = {};
const id = required<number>();
const text = required<string>();
const ids = required<number[]>();

export const commands = {
  // Accounts, folders and settings
  get_accounts: command<Account[]>()(none),
  save_account: command<Account>()({ input: required<AccountInput>() }),
  delete_account: command<null>()({ id, keepLocal: optional<boolean>() }),
  get_folders: command<FolderInfo[]>()(none),
  create_folder: command<FolderInfo>()({ accountId: id, name: text, parentId: optional<number>(), local: optional<boolean>() }),
  rename_folder: command<null>()({ folderId: id, name: text }),
  delete_folder: command<null>()({ folderId: id }),
  get_settings: command<Settings>()(none),
  set_setting: command<null>()({ key: text, value: text }),

  // Lists, search and reading
  list_messages: command<MessagePage>()({ view: required<View>(), offset: required<number>(), limit: required<number>() }),
  /** The position of a message, or of the first row whose `field` starts
   *  with `prefix`, and that message's id; null when there is none. */
  view_position: command<[number, number] | null>()({
    view: required<View>(),
    id: optional<number>(),
    field: optional<string>(),
    prefix: optional<string>(),
  }),
  search_messages: command<SearchPage>()({ query: text, limit: required<number>() }),
  get_message: command<MessageDetail>()({ id }),
  suggest_contacts: command<Address[]>()({ q: text }),
  get_sync_status: command<SyncStatus[]>()(none),
  sync_now: command<null>()(none),

  // Changes to messages
  set_flag: command<null>()({ ids, flag: text, value: required<boolean>() }),
  move_messages: command<null>()({ ids, folderId: id }),
  move_to_role: command<null>()({ ids, role: text }),

  // Compose, drafts and sending
  compose_prepare: command<DraftInput>()({ mode: text, id: optional<number>(), accountId: optional<number>(), to: optional<string>() }),
  /** The stored draft's message id. */
  save_draft: command<number>()({ draft: required<DraftInput>() }),
  send_message: command<SendReport | null>()({ draft: required<DraftInput>() }),
  discard_draft: command<null>()({ id }),

  // Files, pictures and attachments
  open_attachment: command<null>()({ id, index: required<number>() }),
  /** False when the user cancelled the save dialog. */
  save_attachment: command<boolean>()({ id, index: required<number>() }),
  pick_attachments: command<AttachIn[]>()(none),
  file_info: command<AttachIn[]>()({ paths: required<string[]>() }),
  /** The chosen picture as a data URL; null when cancelled. */
  pick_image: command<string | null>()(none),

  // Windows, links and the stash of drafts handed between windows
  /** The key that takes the draft back out once. */
  stash_put: command<string>()({ value: required<DraftInput>() }),
  stash_take: command<DraftInput | null>()({ key: text }),
  open_compose: command<null>()({
    mode: text,
    id: optional<number>(),
    accountId: optional<number>(),
    to: optional<string>(),
    stash: optional<string>(),
  }),
  open_message_window: command<null>()({ id }),
  close_window: command<null>()({ label: text }),
  open_external: command<null>()({ url: text }),

  // Background jobs; the starting ones answer false when a dialog was cancelled
  import_mail: command<boolean>()({ folderId: id }),
  export_mail: command<boolean>()({ folderIds: ids, format: text }),
  /** The chosen backup file; null when cancelled. */
  backup_pick: command<string | null>()(none),
  backup_create: command<boolean>()({ password: text }),
  backup_restore: command<null>()({ password: text }),
  job_status: command<JobProgress | null>()(none),
  job_dismiss: command<null>()(none),
  job_cancel: command<null>()(none),

  // Remote access
  remote_status: command<RemoteStatus>()(none),
  remote_configure: command<RemoteStatus>()({ enabled: required<boolean>(), port: required<number>(), lanOnly: required<boolean>() }),
  remote_disconnect: command<RemoteStatus>()({ deviceId: text }),
  remote_new_certificate: command<RemoteStatus>()(none),

  // Unlocking, quitting and the recovery key
  unlock_store: command<null>()({ code: text }),
  /** The folder the locked mail was set aside in. */
  start_again: command<string>()(none),
  quit_app: command<null>()(none),
  unlock_state: command<UnlockState>()(none),
  recovery_new: command<string>()(none),
  recovery_show: command<string>()(none),
  /** False when the user cancelled the save dialog. */
  recovery_save_file: command<boolean>()(none),
  recovery_saved: command<null>()(none),
  recovery_status: command<RecoveryStatus>()(none),

  // The remote viewer's connection with its Host, and the carrier of the
  // mail commands it forwards there
  /** Null while the viewer has nothing to tell. */
  connection_info: viewerCommand<ConnectionInfo | null>()(none),
  connection_resume: viewerCommand<ConnectionInfo>()(none),
  connection_probe: viewerCommand<ProbeAnswer>()({ host: text, port: required<number>() }),
  connection_login: viewerCommand<ConnectionInfo>()({
    host: text,
    port: required<number>(),
    fingerprint: text,
    email: text,
    password: text,
    remember: required<boolean>(),
  }),
  connection_disconnect: viewerCommand<ConnectionInfo>()(none),
  rpc: viewerCommand<unknown>()({ cmd: text, args: required<object>() }),

  // The calling window, served by the shell
  window_minimize: shellCommand<null>()(none),
  window_toggle_maximize: shellCommand<null>()(none),
  window_close: shellCommand<null>()(none),
  window_destroy: shellCommand<null>()(none),
  window_start_dragging: shellCommand<null>()(none),
  window_set_title: shellCommand<null>()({ title: text }),
  window_hold_close: shellCommand<null>()({ hold: required<boolean>() }),
} satisfies Record<string, CommandSpec>;

type Commands = typeof commands;
export type CommandName = keyof Commands;

type ArgTypes<K extends CommandName> = Commands[K]['args'];
type TypeOf<S> = S extends ArgSpec<infer T> ? T : never;
type KeysWith<A, P extends Presence> = { [k in keyof A]: A[k] extends ArgSpec<unknown, P> ? k : never }[keyof A];
type Flat<T> = { [k in keyof T]: T[k] };

/** The argument object of command `K`: its required keys, and its optional
 *  ones, which may be left out or null. */
export type Args<K extends CommandName> = Flat<
  { [k in KeysWith<ArgTypes<K>, 'required'>]: TypeOf<ArgTypes<K>[k]> } & {
    [k in KeysWith<ArgTypes<K>, 'optional'>]?: TypeOf<ArgTypes<K>[k]> | null;
  }
>;

/** What command `K` answers. */
export type Result<K extends CommandName> = Commands[K] extends { readonly result?: infer R } ? R : never;

/** The arguments of `call`: none for a command that needs none. */
export type ArgsParam<K extends CommandName> = keyof Args<K> extends never
  ? []
  : KeysWith<ArgTypes<K>, 'required'> extends never
    ? [args?: Args<K>]
    : [args: Args<K>];

/** Calls the command `name`; resolves with its answer or rejects with the
 *  user's text (always a string). */
export function call<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<Result<K>> {
  return callCommand(name, args[0] ?? {}) as Promise<Result<K>>;
}
