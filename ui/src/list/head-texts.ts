// Texts of the list head.
import { folderLabel, roleLabel } from '../format/folders';
import { countedWords, formatNumber } from '../format/numbers';
import type { Account, FolderInfo, ViewChoice } from '../records';
import type { SearchInfo } from './use-list-data';

/** The view's name: "Starred", the folder's label or the role's label. */
export function viewName(view: ViewChoice, folders: readonly FolderInfo[]): string {
  if (view.kind === 'starred') return 'Starred';
  if (view.kind === 'role') return roleLabel(view.role);
  const folder = folders.find((f) => f.id === view.folder_id);
  return folder ? folderLabel(folder) : '';
}

export function accountName(accountId: number | null, accounts: readonly Account[]): string {
  if (accountId === null) return 'All accounts';
  return accounts.find((a) => a.id === accountId)?.name ?? '';
}

/** "under 1 ms" below a millisecond, else the rounded milliseconds. */
export function searchTime(micros: number): string {
  return micros < 1000 ? 'under 1 ms' : `${formatNumber(Math.round(micros / 1000))} ms`;
}

/** The count at the right of the head. */
export function headCount(searchInfo: SearchInfo | null, selected: number, unread: number, total: number): string {
  if (searchInfo) return `${countedWords(searchInfo.total, 'result')} · ${searchTime(searchInfo.micros)}`;
  if (selected > 1) return `${formatNumber(selected)} selected`;
  if (unread > 0) return `${formatNumber(unread)} unread`;
  return countedWords(total, 'message');
}
