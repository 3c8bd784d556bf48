// What the main window asks for before its first paint, and what it can
// draw its first frame from.
import { earlyAnswers, earlyResult, sendEarly } from '../early-calls';
import { defaultSort } from '../list/columns';
import { pageSize } from '../list/use-list-data';
import { viewWithSort } from '../list/view-sort';
import type { Account, FolderInfo, MessagePage, Settings, SyncStatus, ViewChoice } from '../records';
import { type MainData, statusMap } from './use-main-data';

/** The view the main window shows first: every account's inbox. */
export const firstView: ViewChoice = { account_id: null, kind: 'role', role: 'inbox' };

const startCommands = ['get_accounts', 'get_folders', 'get_settings', 'get_sync_status'] as const;

const firstListArgs = () => ({ view: viewWithSort(firstView, defaultSort, []), offset: 0, limit: pageSize });

/** The first page of the first list, then what the main view loads at start.
 *  The list goes first, so that its rows do not wait behind the other
 *  answers for the database. */
export function sendMainWindowCalls(): void {
  sendEarly('list_messages', firstListArgs());
  for (const name of startCommands) sendEarly(name);
}

// The synchronisation states are not needed to draw: the panel shows
// them when they come.
const drawnFrom = () => [['list_messages', firstListArgs()], ['get_accounts'], ['get_folders'], ['get_settings']] as const;

/** Resolves once the first frame's answers are here, or after `limitMs`. */
export function firstFrameAnswers(limitMs: number): Promise<void> {
  return earlyAnswers(drawnFrom(), limitMs);
}

export interface StartAnswers {
  page: MessagePage;
  data: MainData;
}

/** The answers of the start calls when those the first frame is drawn from
 *  have come as results, so that it shows the rows; else null (the page then
 *  loads as it does later). */
export function startAnswers(): StartAnswers | null {
  const page = earlyResult<MessagePage>('list_messages', firstListArgs());
  const accounts = earlyResult<Account[]>('get_accounts');
  const folders = earlyResult<FolderInfo[]>('get_folders');
  const settings = earlyResult<Settings>('get_settings');
  const statuses = earlyResult<SyncStatus[]>('get_sync_status');
  if (!page || !accounts || !folders || !settings) return null;
  // Loaded only with every answer of the start, as when they are loaded later.
  const data = { accounts, folders, settings, syncStatus: statusMap(statuses ?? []), loaded: statuses !== undefined, accountsKnown: true };
  return { page, data };
}
