import { describe, expect, it } from 'vitest';
import { initialPageState, layerOpen, type PageAction, type PageState, pageReducer } from '../src/main/page-state';
import type { Account, FolderInfo, MessageDetail, SyncStatus } from '../src/records';

const account = (id: number) => ({ id, name: `A${id}`, email: `a${id}@example.com` }) as Account;
const folder = (id: number, accountId = 1) => ({ id, account_id: accountId, path: `F${id}`, role: '', local: false }) as FolderInfo;
const message = (id: number, extra: Partial<MessageDetail> = {}) => ({ id, account_id: 1, seen: false, flagged: false, ...extra }) as MessageDetail;
const status = (accountId: number, state: string): SyncStatus => ({ account_id: accountId, state, text: '' });

const fresh = () => initialPageState(null);
const after = (state: PageState, ...actions: PageAction[]) => actions.reduce(pageReducer, state);

const seeded = (statuses: SyncStatus[] | null) =>
  initialPageState({
    accounts: [account(7)],
    folders: [folder(3, 7)],
    settings: { layout: 'stack', list_stack: '250', columns: 'date,subject' },
    statuses,
    view: { account_id: 7, kind: 'role', role: 'inbox' },
    sort: { key: 'size', desc: false },
    page: null,
    errors: [],
  });

describe('the first state of the main view', () => {
  it('takes the view, the order and the look from a seed, and its synchronisation states when they came with it', () => {
    const s = seeded(null);
    expect(s).toMatchObject({ view: { account_id: 7 }, sort: { key: 'size', desc: false }, layout: 'stack', columns: ['date', 'subject'], accountsKnown: true, loaded: false });
    expect(s.listSize).toEqual({ side: 600, stack: 250 });
    expect(s.ctx.folders.get(3)?.account_id).toBe(7);
    const withStates = seeded([status(7, 'syncing')]);
    expect(withStates.loaded).toBe(true);
    expect(withStates.syncStatus.get(7)?.state).toBe('syncing');
  });

  it('without a seed shows every inbox by date, newest first, until the answers come', () => {
    expect(fresh()).toMatchObject({ view: { account_id: null, kind: 'role', role: 'inbox' }, sort: { key: 'date', desc: true }, layout: 'side', accountsKnown: false });
  });
});

describe("what the program tells the main view", () => {
  it('keeps the start answers and counts accounts that could not be read as unknown', () => {
    const started = after(fresh(), { type: 'started', accounts: null, folders: [folder(1)], settings: { a: '1' }, statuses: [status(1, 'syncing')] });
    expect(started).toMatchObject({ accounts: [], folders: [folder(1)], settings: { a: '1' }, loaded: true, accountsKnown: false });
    expect(started.syncStatus.get(1)?.state).toBe('syncing');
    expect(started.ctx.folders.has(1)).toBe(true);
  });

  it('keeps what it showed of a reload that failed, and knows the accounts once read', () => {
    const s = after(fresh(), { type: 'started', accounts: [account(1)], folders: [folder(1)], settings: {}, statuses: [] });
    const accountsFailed = after(s, { type: 'accountsReloaded', accounts: null, folders: [folder(2)] });
    expect(accountsFailed).toMatchObject({ accounts: [account(1)], folders: [folder(2)], accountsKnown: true });
    expect([...accountsFailed.ctx.folders.keys()]).toEqual([2]);
    const foldersFailed = after(s, { type: 'accountsReloaded', accounts: [account(1), account(2)], folders: null });
    expect(foldersFailed).toMatchObject({ accounts: [account(1), account(2)], folders: [folder(1)] });
    expect(foldersFailed.ctx.accounts.has(2)).toBe(true);
  });

  it("replaces one account's synchronisation state and keeps the others", () => {
    const s = after(fresh(), { type: 'syncStatusesLoaded', statuses: [status(1, 'idle'), status(2, 'idle')] }, { type: 'syncStatusChanged', status: status(2, 'error') });
    expect(s.loaded).toBe(true);
    expect([...s.syncStatus.values()].map((x) => x.state)).toEqual(['idle', 'error']);
  });

  it('changes a setting in the page at once', () => {
    expect(after(fresh(), { type: 'settingChanged', key: 'layout', value: 'stack' }).settings).toEqual({ layout: 'stack' });
  });
});

describe('the list and the open message', () => {
  const reading = after(
    fresh(),
    { type: 'searchTyped', text: 'plans' },
    { type: 'searchApplied', query: 'plans' },
    { type: 'rowsSelected', selection: new Set([4, 5]), anchor: 5 },
    { type: 'messageOpening', id: 5 },
    { type: 'messageLoaded', id: 5, message: message(5) },
  );

  it('a new view ends the search and closes what was open', () => {
    const s = after(reading, { type: 'viewChosen', view: { account_id: 2, kind: 'starred' } });
    expect(s).toMatchObject({ view: { account_id: 2, kind: 'starred' }, searchText: '', query: '', anchor: null, open: null, openMessage: null });
    expect(s.selection.size).toBe(0);
  });

  it('clearing the open message also clears the selection and the anchor', () => {
    expect(after(reading, { type: 'openCleared' })).toMatchObject({ selection: new Set(), anchor: null, open: null, openMessage: null, query: 'plans' });
  });

  it('drops the answer for a message that is no longer the open one', () => {
    const opened = after(reading, { type: 'messageOpening', id: 6 });
    expect(opened.openMessage).toBeNull();
    expect(after(opened, { type: 'messageLoaded', id: 5, message: message(5) })).toBe(opened);
    expect(after(opened, { type: 'messageLoaded', id: 6, message: message(6) }).openMessage?.id).toBe(6);
  });

  it.each<[string, number[], 'seen' | 'flagged', Partial<MessageDetail> | null]>([
    ['marks the open message', [4, 5], 'flagged', { flagged: true }],
    ['marks it read', [5], 'seen', { seen: true }],
    ['leaves it when it is not among the targets', [4], 'seen', null],
  ])('a flag change %s', (_, ids, flag, changed) => {
    const s = after(reading, { type: 'flagSet', ids, flag, value: true });
    if (changed === null) expect(s).toBe(reading);
    else expect(s.openMessage).toEqual({ ...message(5), ...changed });
  });

  it('selecting every row keeps the anchor of shift ranges', () => {
    const s = after(reading, { type: 'allSelected', ids: [1, 2, 3] });
    expect([...s.selection]).toEqual([1, 2, 3]);
    expect(s.anchor).toBe(5);
  });

  it('sizes the list of the layout shown', () => {
    const side = after(fresh(), { type: 'listResized', size: 480 });
    const stack = after(side, { type: 'layoutChanged', layout: 'stack' }, { type: 'listResized', size: 220 });
    expect(stack.listSize).toEqual({ side: 480, stack: 220 });
  });

  it('restores the stored look and order', () => {
    const look = { layout: 'stack' as const, listSize: { side: 700, stack: 200 }, columns: ['from' as const] };
    expect(after(fresh(), { type: 'lookRestored', look, sort: { key: 'from', desc: false } })).toMatchObject({ ...look, sort: { key: 'from', desc: false } });
  });
});

describe('menus and dialogs over the main view', () => {
  it('the column picker opens and closes from its button', () => {
    const open = after(fresh(), { type: 'pickerToggled', at: { x: 10, y: 20 } });
    expect(open.picker).toEqual({ x: 10, y: 20 });
    expect(after(open, { type: 'pickerToggled', at: { x: 30, y: 40 } }).picker).toBeNull();
  });

  it.each<[string, PageState['dialog'], PageState['dialog']]>([
    ['the settings opened for a new account go on with the list of accounts', { kind: 'settings', add: true }, { kind: 'settings', add: false }],
    ['another dialog stays', { kind: 'move', ids: [1], accountId: 1 }, { kind: 'move', ids: [1], accountId: 1 }],
    ['no dialog stays none', null, null],
  ])('when accounts changed, %s', (_, before, expected) => {
    const s = before ? after(fresh(), { type: 'dialogOpened', dialog: before }) : fresh();
    expect(after(s, { type: 'accountsListShown' }).dialog).toEqual(expected);
  });

  it.each<[string, PageAction | null, boolean]>([
    ['nothing', null, false],
    ['the column picker', { type: 'pickerToggled', at: { x: 0, y: 0 } }, false],
    ['a menu', { type: 'menuOpened', menu: { x: 0, y: 0, items: [] } }, true],
    ['a dialog', { type: 'dialogOpened', dialog: { kind: 'settings', add: false } }, true],
    ['the export dialog', { type: 'exportOpened', folderIds: [1] }, true],
    ['the recovery key', { type: 'recoveryKeyShown', code: 'K' }, true],
  ])('with %s open, a layer takes the keys: %s', (_, action, taken) => {
    expect(layerOpen(action ? after(fresh(), action) : fresh())).toBe(taken);
  });
});
