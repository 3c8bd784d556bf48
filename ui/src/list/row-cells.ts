// What each cell of a message row says, for showing and for the type-ahead.
import { formatListDate } from '../format/dates';
import { folderLabel } from '../format/folders';
import { formatSize } from '../format/size';
import type { Account, FolderInfo, MessageRow } from '../records';
import type { ColumnKey } from './columns';
import { showsRecipients } from './view-sort';

/** Lookups the cells need, made once per change of accounts or folders. */
export interface RowContext {
  folders: ReadonlyMap<number, FolderInfo>;
  accounts: ReadonlyMap<number, Account>;
}

export function rowContext(folders: readonly FolderInfo[], accounts: readonly Account[]): RowContext {
  return {
    folders: new Map(folders.map((f) => [f.id, f])),
    accounts: new Map(accounts.map((a) => [a.id, a])),
  };
}

/** The recipients text with every "<…>" part removed: names, and the
 *  addresses of recipients without one. */
export function recipientNames(toText: string): string {
  return toText
    .replace(/<[^>]*>/g, '')
    .replace(/\s+/g, ' ')
    .replace(/ ,/g, ',')
    .trim();
}

/** The sender column: recipients in sent and drafts folders, else the
 *  sender; with its tooltip. */
export function fromCell(row: MessageRow): { text: string; tooltip: string } {
  if (showsRecipients(row.folder_role)) {
    const names = recipientNames(row.to_text);
    const text = names ? `To: ${names}` : row.draft ? 'Draft' : '(no recipient)';
    return { text, tooltip: row.to_text };
  }
  return { text: row.from_name || row.from_addr || '(unknown sender)', tooltip: row.from_addr };
}

export function subjectText(row: MessageRow): string {
  return row.subject || '(no subject)';
}

/** The folder chip: the label of the row's folder as the folder list knows
 *  it, else from the row's own folder name and role. */
export function folderChipText(row: MessageRow, ctx: RowContext): string {
  const folder = ctx.folders.get(row.folder_id);
  if (folder) return folderLabel(folder);
  return folderLabel({ role: row.folder_role, path: row.folder_name, delim: null });
}

export function accountOf(row: MessageRow, ctx: RowContext): Account | undefined {
  return ctx.accounts.get(row.account_id);
}

/** The text a typed prefix is matched against in `column`. */
export function typeAheadText(row: MessageRow, column: ColumnKey, ctx: RowContext): string {
  switch (column) {
    case 'from':
      return showsRecipients(row.folder_role) ? recipientNames(row.to_text) : row.from_name || row.from_addr;
    case 'subject':
      return row.subject;
    case 'preview':
      return row.preview;
    case 'folder':
      return folderChipText(row, ctx);
    case 'account':
      return accountOf(row, ctx)?.name ?? '';
    case 'date':
      return formatListDate(row.date);
    case 'size':
      return formatSize(row.size);
    default:
      return '';
  }
}
