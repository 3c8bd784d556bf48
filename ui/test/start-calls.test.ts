import { afterEach, describe, expect, it, vi } from 'vitest';
import { callEarly } from '../src/early-calls';
import { sendMainWindowCalls } from '../src/main/send-start-calls';
import { firstListArgs, postMainWindowCallsAhead } from '../src/main/start-calls';
import { answeringShell, removeShell } from './fake-shell';

const startNames = ['list_messages', 'get_accounts', 'get_folders', 'get_settings', 'get_sync_status'];

afterEach(() => {
  removeShell();
  globalThis.__twPostedAhead = undefined;
});

describe("the main window's first calls, posted before the page's script", () => {
  it('are posted once: the page takes each answer over instead of sending the call again', async () => {
    let n = 0;
    const sent = answeringShell(({ cmd }) => `${cmd} ${++n}`);
    postMainWindowCallsAhead('');
    expect(sent.map((c) => c.cmd)).toEqual(startNames);
    expect(sent[0]!.args).toEqual(firstListArgs());
    sendMainWindowCalls();
    expect(sent).toHaveLength(startNames.length);
    await expect(callEarly('list_messages', firstListArgs())).resolves.toBe('list_messages 1');
    await expect(callEarly('get_sync_status')).resolves.toBe('get_sync_status 5');
    await expect(callEarly('get_accounts')).resolves.toBe('get_accounts 2');
    // Taken once: a later same call is sent anew.
    await expect(callEarly('get_accounts')).resolves.toBe('get_accounts 6');
  });

  it.each([
    ['the page script alone, when the first script did not run', null],
    ['nothing ahead for another window', '?view=compose'],
  ])('%s', (_, search) => {
    const sent = answeringShell(({ cmd }) => cmd);
    if (search !== null) postMainWindowCallsAhead(search);
    expect(sent).toHaveLength(0);
    sendMainWindowCalls();
    expect(sent.map((c) => c.cmd)).toEqual(startNames);
  });

  it("hands a call's refusal to the caller that takes it, as the user's text, and none before", async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    answeringShell(({ cmd }) => {
      if (cmd === 'get_settings') throw 'The database is busy';
      return null;
    });
    postMainWindowCallsAhead('');
    sendMainWindowCalls();
    await new Promise((done) => setTimeout(done, 10));
    expect(unhandled).not.toHaveBeenCalled();
    await expect(callEarly('get_settings')).rejects.toBe('The database is busy');
    process.off('unhandledRejection', unhandled);
  });

  it('posts nothing outside the program, and the page then reports it is not running', async () => {
    postMainWindowCallsAhead('');
    expect(globalThis.__twPostedAhead).toBeUndefined();
    sendMainWindowCalls();
    await expect(callEarly('get_accounts')).rejects.toBe('Tanglewick is not running');
  });
});
