import { afterEach, describe, expect, it, vi } from 'vitest';
import { callEarly, sendEarly } from '../src/early-calls';
import type { View } from '../src/records';
import { answeringShell, removeShell } from './fake-shell';

const view: View = { account_id: null, kind: 'role', role: 'inbox', folder_id: null, sort: 'date', desc: true };
// Any name and arguments, as the cases below mix them.
const callAny = callEarly as (name: string, args?: object) => Promise<unknown>;

afterEach(removeShell);

describe('calls sent early', () => {
  it('gives the early answer to the first same call only, and sends later ones anew', async () => {
    let n = 0;
    const sent = answeringShell(() => ++n);
    sendEarly('list_messages', { view, offset: 0, limit: 200 });
    await expect(callEarly('list_messages', { view, offset: 0, limit: 200 })).resolves.toBe(1);
    await expect(callEarly('list_messages', { view, offset: 0, limit: 200 })).resolves.toBe(2);
    expect(sent).toHaveLength(2);
  });

  it.each([
    ['other arguments', 'get_message', { id: 2 }],
    ['another command', 'get_accounts', {}],
  ])('does not hand an early answer to a call with %s', async (_, name, args) => {
    const sent = answeringShell(({ cmd }) => cmd);
    sendEarly('get_message', { id: 1 });
    await expect(callAny(name, args)).resolves.toBe(name);
    expect(sent).toEqual([
      { cmd: 'get_message', args: { id: 1 } },
      { cmd: name, args },
    ]);
    await expect(callEarly('get_message', { id: 1 })).resolves.toBe('get_message');
  });

  it('hands a failure to the caller that takes it, and none before', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    answeringShell(() => {
      throw 'The store is locked';
    });
    sendEarly('get_settings');
    await new Promise((done) => setTimeout(done, 10));
    expect(unhandled).not.toHaveBeenCalled();
    await expect(callEarly('get_settings')).rejects.toBe('The store is locked');
    process.off('unhandledRejection', unhandled);
  });
});
