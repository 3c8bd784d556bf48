// What the main window's first frame is drawn from: the start's answers with
// the stored order and the only account's inbox already applied, and the
// first rows of that list when they come in time. Settled before the first
// paint, so that no answer arriving later changes a list the user may
// already have clicked in.
import { errorText } from '../bridge';
import type { Args } from '../commands';
import { callEarly, dropEarly, peekEarly, sendEarly } from '../early-calls';
import { isDefaultSort, parseSort, type Sort } from '../list/columns';
import { pageSize } from '../list/use-list-data';
import { viewWithSort } from '../list/view-sort';
import type { Account, FolderInfo, MessagePage, Settings, SyncStatus, ViewChoice } from '../records';
import { firstListArgs, firstView } from './start-calls';

export interface StartSeed {
  /** Null when they could not be read (the error is among `errors`). */
  accounts: Account[] | null;
  folders: FolderInfo[];
  settings: Settings;
  /** Each account's synchronisation state (empty when they could not be
   *  read: the error is among `errors`); null when they had not come in
   *  time, and the page takes them on their way. */
  statuses: SyncStatus[] | null;
  view: ViewChoice;
  sort: Sort;
  /** The first page of `view` in `sort`; null when it did not come in time
   *  or failed (the list then loads it, taking the call on its way). */
  page: MessagePage | null;
  /** The texts of the start's failed calls, in order. */
  errors: string[];
}

/** The first list: the only account's inbox, else every account's, in the
 *  stored order. */
export function startChoice(accounts: readonly Account[], settings: Settings): { view: ViewChoice; sort: Sort } {
  const sort = parseSort(settings.sort);
  const only = accounts.length === 1 ? accounts[0]! : null;
  return { view: only ? { account_id: only.id, kind: 'role', role: 'inbox' } : firstView, sort };
}

/** True when `answer` settled before `deadline`. */
const settlesBefore = (answer: Promise<unknown>, deadline: Promise<void>) =>
  Promise.race([answer.then(() => true, () => true), deadline.then(() => false)]);

/** The page an early call answered before the deadline, taken; null when it
 *  failed or is still on its way (both left for the list's own load). */
async function takenPage(args: Args<'list_messages'>, deadline: Promise<void>): Promise<MessagePage | null> {
  const answer = peekEarly('list_messages', args);
  if (!answer || !(await settlesBefore(answer, deadline))) return null;
  try {
    const page = await answer;
    callEarly('list_messages', args);
    return page;
  } catch {
    return null;
  }
}

/** The first page of `view` in `sort`. The page asked for before the
 *  settings were known serves when it is that list, or when it is every
 *  account's inbox and all its rows are the only account's (the same rows);
 *  otherwise it is dropped and the right one asked for. */
async function firstPage(view: ViewChoice, sort: Sort, folders: FolderInfo[], deadline: Promise<void>): Promise<MessagePage | null> {
  const guessed = firstListArgs();
  const args = { view: viewWithSort(view, sort, folders), offset: 0, limit: pageSize };
  if (JSON.stringify(args) === JSON.stringify(guessed)) return takenPage(guessed, deadline);
  if (view.account_id !== null && isDefaultSort(sort) && view.kind === 'role' && view.role === 'inbox') {
    const page = await takenPage(guessed, deadline);
    if (page && page.rows.every((r) => r.account_id === view.account_id)) return page;
  }
  dropEarly('list_messages', guessed);
  sendEarly('list_messages', args);
  return takenPage(args, deadline);
}

/** The seed of the main window's first frame once the start's accounts,
 *  folders and settings have answered (failures included); null when they
 *  have not within `limitMs`, and the page then starts as without answers.
 *  The synchronisation states, sent with them, come in it when they have
 *  answered by then too, so that the frame is not drawn again for them. */
export async function mainWindowStart(limitMs: number): Promise<StartSeed | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<void>((done) => {
    timer = setTimeout(done, limitMs);
  });
  try {
    const answers = [peekEarly('get_accounts'), peekEarly('get_folders'), peekEarly('get_settings')];
    if (answers.some((a) => !a) || !(await settlesBefore(Promise.allSettled(answers), deadline))) return null;
    const errors: string[] = [];
    const take = async <T, F>(answer: Promise<T>, fallback: F): Promise<T | F> => {
      try {
        return await answer;
      } catch (e) {
        errors.push(errorText(e));
        return fallback;
      }
    };
    const accounts = await take(callEarly('get_accounts'), null);
    const folders = await take(callEarly('get_folders'), []);
    const settings = await take(callEarly('get_settings'), {});
    const { view, sort } = startChoice(accounts ?? [], settings);
    const page = await firstPage(view, sort, folders, deadline);
    // Still on their way after the wait, the states are left for the page.
    const statusAnswer = peekEarly('get_sync_status');
    const statuses: SyncStatus[] | null =
      statusAnswer && (await settlesBefore(statusAnswer, deadline)) ? await take(callEarly('get_sync_status'), []) : null;
    return { accounts, folders, settings, statuses, view, sort, page, errors };
  } finally {
    clearTimeout(timer);
  }
}
