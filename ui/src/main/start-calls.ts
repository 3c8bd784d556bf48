// What the main window asks for before its first paint.
import { sendEarly } from '../early-calls';
import { defaultSort } from '../list/columns';
import { pageSize } from '../list/use-list-data';
import { viewWithSort } from '../list/view-sort';
import type { ViewChoice } from '../records';

/** The view the main window shows first: every account's inbox. */
export const firstView: ViewChoice = { account_id: null, kind: 'role', role: 'inbox' };

const startCommands = ['get_accounts', 'get_folders', 'get_settings', 'get_sync_status'] as const;

/** The arguments of the first list asked for, before the settings are known. */
export const firstListArgs = () => ({ view: viewWithSort(firstView, defaultSort, []), offset: 0, limit: pageSize });

/** The first page of the first list, then what the main view loads at start.
 *  The list goes first, so that its rows do not wait behind the other
 *  answers for the database. */
export function sendMainWindowCalls(): void {
  sendEarly('list_messages', firstListArgs());
  for (const name of startCommands) sendEarly(name);
}
