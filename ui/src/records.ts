// The records the page receives from the commands and sends back, with the
// keys exactly as they travel.

export interface Account {
  id: number;
  name: string;
  email: string;
  display_name: string;
  color: string;
  auth_type: string;
  username: string;
  imap_host: string;
  imap_port: number;
  imap_security: string;
  smtp_host: string;
  smtp_port: number;
  smtp_security: string;
  accept_invalid_certs: boolean;
  archive: boolean;
}

export interface FolderInfo {
  id: number;
  account_id: number;
  path: string;
  name: string;
  delim: string | null;
  role: string;
  selectable: boolean;
  unread: number;
  total: number;
  local: boolean;
}

export interface MessageRow {
  id: number;
  account_id: number;
  folder_id: number;
  folder_name: string;
  folder_role: string;
  from_name: string;
  from_addr: string;
  to_text: string;
  subject: string;
  preview: string;
  date: number;
  seen: boolean;
  flagged: boolean;
  answered: boolean;
  draft: boolean;
  has_attach: boolean;
  size: number;
  snippet: string | null;
}

export interface MessagePage {
  rows: MessageRow[];
  total: number;
  unread: number;
}

export interface SearchPage {
  rows: MessageRow[];
  total: number;
  micros: number;
}

export interface Address {
  name: string;
  addr: string;
}

export interface Attachment {
  index: number;
  name: string;
  mime: string;
  size: number;
}

export interface MessageDetail {
  id: number;
  account_id: number;
  folder_id: number;
  folder_role: string;
  subject: string;
  from: Address[];
  to: Address[];
  cc: Address[];
  date: number;
  html: string;
  has_remote: boolean;
  attachments: Attachment[];
  seen: boolean;
  flagged: boolean;
  draft: boolean;
}

export interface SyncStatus {
  account_id: number;
  state: 'syncing' | 'idle' | 'error' | string;
  text: string;
}

/** Which list the page shows, without its order. */
export type ViewChoice =
  | { account_id: number | null; kind: 'role'; role: string }
  | { account_id: number | null; kind: 'folder'; folder_id: number }
  | { account_id: number | null; kind: 'starred' };

/** The `View` record as the list commands take it. */
export interface View {
  account_id: number | null;
  kind: string;
  role: string | null;
  folder_id: number | null;
  sort: string;
  desc: boolean;
}

export type Settings = Record<string, string>;

/** A file to attach, as the composer keeps it. */
export interface AttachIn {
  path: string;
  name: string;
  size: number;
}

/** A message being composed, as the compose commands take and give it. */
export interface DraftInput {
  account_id: number | null;
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  html: string;
  attachments: AttachIn[];
  in_reply_to: string | null;
  references: string | null;
  reply_to_id: number | null;
  draft_id: number | null;
}

/** An account as the page sends it to be saved: no id for a new account,
 *  an empty password to keep the stored one. */
export type AccountInput = Omit<Account, 'id' | 'auth_type' | 'archive'> & { id: number | null; password: string };

/** What a send that went out left undone (its copy in Sent, the draft's
 *  removal); a send with nothing left undone answers null instead. */
export interface SendReport {
  warnings: string[];
}

/** The state of the running or last background job, as "job-progress" and
 *  `job_status` carry it. */
export interface JobProgress {
  kind: string;
  done: number;
  total: number;
  text: string;
  finished: boolean;
  error: string | null;
  result: Record<string, unknown> | null;
}

/** Whether a recovery key exists and was marked kept safe, and the store's
 *  encryption status text. */
export interface RecoveryStatus {
  exists: boolean;
  saved: boolean;
  status: string;
}

/** What the unlock window shows: the state text ("" once the mail is
 *  open) and whether there is mail to unlock. */
export interface UnlockState {
  has_data: boolean;
  state: string;
}

export interface HostAddress {
  address: string;
  name: string;
}

export interface RemoteDevice {
  device_id: string;
  name: string;
  accounts: string[];
  last_seen: number;
  address: string;
  connected: boolean;
  remembered: boolean;
}

export interface FailedSignIn {
  at: number;
  addr: string;
  email: string;
}

/** Remote access as the settings show it. */
export interface RemoteStatus {
  enabled: boolean;
  running: boolean;
  port: number;
  lan_only: boolean;
  fingerprint: string | null;
  error: string | null;
  addresses: HostAddress[];
  devices: RemoteDevice[];
  failures: FailedSignIn[];
}
