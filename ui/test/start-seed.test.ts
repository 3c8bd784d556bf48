import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Args } from '../src/commands';
import { callEarly, peekEarly } from '../src/early-calls';
import { sendMainWindowCalls } from '../src/main/send-start-calls';
import { mainWindowStart } from '../src/main/start-seed';
import { answeringShell, removeShell } from './fake-shell';

const account = (id: number) => ({ id, label: `A${id}` });
const row = (id: number, accountId: number) => ({ id, account_id: accountId });
const page = (rows: unknown[]) => ({ rows, total: rows.length, unread: 0 });
const listArgs = (args: Record<string, unknown>) => args as unknown as Args<'list_messages'>;

afterEach(() => {
  removeShell();
  vi.useRealTimers();
});

describe("the main window's first frame", () => {
  it.each([
    {
      name: 'several accounts in the stored default order take the list asked first',
      accounts: [account(1), account(2)],
      settings: {},
      firstRows: [row(10, 1), row(11, 2)],
      view: { account_id: null, kind: 'role', role: 'inbox' },
      lists: [{ account_id: null, sort: 'date', desc: true }],
    },
    {
      name: "one account whose rows are all its own takes every account's inbox as its own",
      accounts: [account(7)],
      settings: {},
      firstRows: [row(10, 7), row(11, 7)],
      view: { account_id: 7, kind: 'role', role: 'inbox' },
      lists: [{ account_id: null, sort: 'date', desc: true }],
    },
    {
      name: "one account beside a row of another asks for the account's own inbox",
      accounts: [account(7)],
      settings: {},
      firstRows: [row(10, 7), row(11, 8)],
      view: { account_id: 7, kind: 'role', role: 'inbox' },
      lists: [
        { account_id: null, sort: 'date', desc: true },
        { account_id: 7, sort: 'date', desc: true },
      ],
    },
    {
      name: 'a stored order asks for the list in that order',
      accounts: [account(1), account(2)],
      settings: { sort: 'size:asc' },
      firstRows: [row(10, 1)],
      view: { account_id: null, kind: 'role', role: 'inbox' },
      lists: [
        { account_id: null, sort: 'date', desc: true },
        { account_id: null, sort: 'size', desc: false },
      ],
    },
  ])('$name', async ({ accounts, settings, firstRows, view, lists }) => {
    const sent = answeringShell(({ cmd, args }) => {
      if (cmd === 'get_accounts') return accounts;
      if (cmd === 'get_folders') return [];
      if (cmd === 'get_settings') return settings;
      if (cmd === 'get_sync_status') return [];
      const v = args.view as { account_id: number | null; sort: string };
      return v.account_id === null && v.sort === 'date' ? page(firstRows) : page([row(99, 7)]);
    });
    sendMainWindowCalls();
    const seed = await mainWindowStart(60_000);
    expect(seed?.view).toEqual(view);
    const listCalls = sent.filter((s) => s.cmd === 'list_messages').map((s) => s.args.view as Record<string, unknown>);
    expect(listCalls.map(({ account_id, sort, desc }) => ({ account_id, sort, desc }))).toEqual(lists);
    expect(seed?.page?.rows).toEqual(lists.length === 1 ? firstRows : [row(99, 7)]);
    // Nothing is left behind for a later list of the same arguments.
    for (const call of sent.filter((s) => s.cmd === 'list_messages')) expect(peekEarly('list_messages', listArgs(call.args))).toBeUndefined();
  });

  it("start answers' failures are kept for the toast, in order, and the rest still seeds the frame", async () => {
    answeringShell(({ cmd }) => {
      if (cmd === 'get_accounts') throw 'The accounts could not be read';
      if (cmd === 'get_sync_status') throw 'The states could not be read';
      if (cmd === 'list_messages') return page([row(1, 1)]);
      return cmd === 'get_settings' ? {} : [];
    });
    sendMainWindowCalls();
    const seed = await mainWindowStart(60_000);
    expect(seed).toMatchObject({ accounts: null, statuses: [], errors: ['The accounts could not be read', 'The states could not be read'], page: { total: 1 } });
    // Taken by the seed: the page asks for none of them again.
    for (const name of ['get_accounts', 'get_folders', 'get_settings', 'get_sync_status'] as const) expect(peekEarly(name)).toBeUndefined();
  });

  it('a list that fails or has not come is left for the list to take, not sent again', async () => {
    let failList = true;
    const sent = answeringShell(({ cmd }) => {
      if (cmd === 'list_messages') {
        if (failList) throw 'The database is busy';
        return new Promise(() => undefined);
      }
      return cmd === 'get_accounts' ? [account(1), account(2)] : cmd === 'get_settings' ? {} : [];
    });
    sendMainWindowCalls();
    const seed = await mainWindowStart(60_000);
    expect(seed?.page).toBeNull();
    const [listCall] = sent.filter((s) => s.cmd === 'list_messages');
    await expect(callEarly('list_messages', listArgs(listCall!.args))).rejects.toBe('The database is busy');
    expect(sent.filter((s) => s.cmd === 'list_messages')).toHaveLength(1);

    failList = false;
    vi.useFakeTimers();
    sendMainWindowCalls();
    const late = mainWindowStart(1500);
    await vi.advanceTimersByTimeAsync(1500);
    expect((await late)?.page).toBeNull();
    expect(peekEarly('list_messages', listArgs(listCall!.args))).toBeDefined();
    callEarly('list_messages', listArgs(listCall!.args)).catch(() => undefined);
  });

  it('synchronisation states that have not come within the wait are left for the page; the seed holds the rest', async () => {
    vi.useFakeTimers();
    answeringShell(({ cmd }) => {
      if (cmd === 'get_sync_status') return new Promise(() => undefined);
      if (cmd === 'list_messages') return page([row(1, 1)]);
      return cmd === 'get_settings' ? {} : [];
    });
    sendMainWindowCalls();
    const start = mainWindowStart(1500);
    await vi.advanceTimersByTimeAsync(1500);
    expect(await start).toMatchObject({ statuses: null, errors: [], page: { total: 1 } });
    expect(peekEarly('get_sync_status')).toBeDefined();
    for (const name of ['get_accounts', 'get_folders', 'get_settings'] as const) expect(peekEarly(name)).toBeUndefined();
    callEarly('get_sync_status').catch(() => undefined);
  });

  it('start answers that have not come within the wait give no seed and stay for the page', async () => {
    vi.useFakeTimers();
    answeringShell(({ cmd }) => (cmd === 'get_settings' ? new Promise(() => undefined) : cmd === 'get_accounts' ? [] : []));
    sendMainWindowCalls();
    const start = mainWindowStart(1500);
    await vi.advanceTimersByTimeAsync(1500);
    await expect(start).resolves.toBeNull();
    for (const name of ['get_accounts', 'get_folders', 'get_settings', 'get_sync_status'] as const) expect(peekEarly(name)).toBeDefined();
  });
});
