// What the main window asks for before its first paint. The small script
// that runs before the page's own posts these same calls (start-script.ts),
// and the page takes their answers over, so both are made from here.
import { defaultSort } from '../list/columns';
import { pageSize } from '../list/page-size';
import { viewWithSort } from '../list/view-sort';
import { pageViewOf } from '../page-views';
import { postAhead } from '../posted-ahead';
import type { ViewChoice } from '../records';

/** The view the main window shows first: every account's inbox. */
export const firstView: ViewChoice = { account_id: null, kind: 'role', role: 'inbox' };

export const startCommands = ['get_accounts', 'get_folders', 'get_settings', 'get_sync_status'] as const;

/** The arguments of the first list asked for, before the settings are known. */
export const firstListArgs = () => ({ view: viewWithSort(firstView, defaultSort, []), offset: 0, limit: pageSize });

/** In the window whose URL query is `search`, when it shows the main view:
 *  posts the first page of the first list, then what the main view loads at
 *  start. The list goes first, so that its rows do not wait behind the
 *  other answers for the database. */
export function postMainWindowCallsAhead(search: string): void {
  if (pageViewOf(search) !== null) return;
  postAhead('list_messages', firstListArgs());
  for (const name of startCommands) postAhead(name);
}
