import { describe, expect, it } from 'vitest';
import { droppedIds } from '../src/main/drop-target';
import { moveChoices } from '../src/main/move-dialog';
import { syncLine } from '../src/main/sync-panel';
import { nextAfterRemoval } from '../src/main/use-mail-actions';
import type { Account, FolderInfo, SyncStatus } from '../src/records';
import { rows } from './rows';

describe('the row to open after rows left the list', () => {
  const list = rows(6);
  it.each([
    ['the next row after the last removed', [2, 3], 4],
    ['the next row that stays', [2, 4], 5],
    ['the row before the removed end', [6], 5],
    ['the nearest earlier row that stays', [5, 6, 3], 4],
    ['nothing when all left', [1, 2, 3, 4, 5, 6], null],
    ['nothing when none of them was shown', [99], null],
  ])('%s', (_, removed, next) => {
    expect(nextAfterRemoval(list, new Set(removed))).toBe(next);
  });
});

describe('dropped rows', () => {
  it.each([
    ['[1,2,3]', [1, 2, 3]],
    ['[]', []],
    ['not json', null],
    ['{"ids":[1]}', null],
    ['[1.5]', null],
    ['["1"]', null],
    ['[9007199254740993]', null],
  ])('%s reads as %j', (data, ids) => {
    expect(droppedIds(data)).toEqual(ids);
  });
});

describe('the move dialog’s folders', () => {
  const f = (id: number, path: string, role = '', extra: Partial<FolderInfo> = {}) =>
    ({ id, account_id: 1, path, name: path, delim: '/', role, selectable: true, unread: 0, total: 0, local: false, ...extra }) as FolderInfo;
  const folders = [f(1, 'Zeta'), f(2, 'Trash', 'trash'), f(3, 'INBOX', 'inbox'), f(4, 'Alpha'), f(5, 'Group', '', { selectable: false }), f(6, 'Other', '', { account_id: 2 }), f(7, 'Sent', 'sent')];
  it('orders roles first and filters by label or path', () => {
    expect(moveChoices(folders, 1, '').map((x) => x.id)).toEqual([3, 7, 2, 4, 1]);
    expect(moveChoices(folders, 1, ' BIN').map((x) => x.id)).toEqual([2]);
    expect(moveChoices(folders, 1, 'a').map((x) => x.id)).toEqual([2, 4, 1]);
    expect(moveChoices(folders, 2, '').map((x) => x.id)).toEqual([6]);
  });
});

describe('the synchronisation line', () => {
  const accounts = [{ id: 1, name: 'Work' }, { id: 2, name: 'Home' }] as Account[];
  const statuses = (...list: [number, string, string][]) => new Map(list.map(([id, state, text]) => [id, { account_id: id, state, text } as SyncStatus]));
  it.each([
    ['all well', statuses([1, 'idle', ''], [2, 'idle', '']), 'idle', 'All systems nominal'],
    ['syncing without a text', statuses([1, 'idle', ''], [2, 'syncing', '']), 'syncing', 'Syncing Home'],
    ['syncing with a text', statuses([1, 'syncing', 'INBOX 40/200']), 'syncing', 'Syncing Work · INBOX 40/200'],
    ['an error before syncing', statuses([1, 'syncing', ''], [2, 'error', 'Login refused']), 'error', 'Home: Login refused'],
    ['an account not shown', statuses([9, 'error', 'gone']), 'idle', 'All systems nominal'],
  ])('%s', (_, map, tone, text) => {
    expect(syncLine(accounts, map)).toEqual({ tone, text });
  });
});
