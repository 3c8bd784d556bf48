import { afterEach, describe, expect, it, vi } from 'vitest';
import { callCommand, errorText, listenEvent } from '../src/bridge';
import { installShell, removeShell } from './fake-shell';

afterEach(removeShell);

describe('callCommand', () => {
  it('sends the command name and arguments as one JSON text', async () => {
    const post = installShell(async () => '{"ok": null}');
    await callCommand('list_messages', { offset: 0, limit: 50, view: { kind: 'role' } });
    await callCommand('get_accounts');
    expect(post.mock.calls.map(([m]) => JSON.parse(m))).toEqual([
      { cmd: 'list_messages', args: { offset: 0, limit: 50, view: { kind: 'role' } } },
      { cmd: 'get_accounts', args: {} },
    ]);
  });

  it.each([
    ['an object', '{"ok": {"id": 7, "label": "Work"}}', { id: 7, label: 'Work' }],
    ['a list', '{"ok": [1, 2, 3]}', [1, 2, 3]],
    ['null', '{"ok": null}', null],
    ['false', '{"ok": false}', false],
    ['zero', '{"ok": 0}', 0],
    ['an empty text', '{"ok": ""}', ''],
  ])('resolves with the result when it is %s', async (_, answer, result) => {
    installShell(async () => answer);
    await expect(callCommand('any')).resolves.toEqual(result);
  });

  const unreadable = 'Tanglewick sent an answer that could not be read';
  it.each([
    ['the error of an error answer', async () => '{"error": "Account not found"}', 'Account not found'],
    ['the error even when a result comes with it', async () => '{"ok": 1, "error": "No message selected"}', 'No message selected'],
    ['the message of a failed native call', async () => Promise.reject(new Error('Handler went away')), 'Handler went away'],
    ['the text of a failed native call', async () => Promise.reject('cancelled'), 'cancelled'],
    ['unreadable for text that is not JSON', async () => 'not json', unreadable],
    ['unreadable for an answer that is not text', async () => ({ ok: 1 }), unreadable],
    ['unreadable for no answer', async () => undefined, unreadable],
    ['unreadable for JSON without ok or error', async () => '{"result": 1}', unreadable],
    ['unreadable for a JSON list', async () => '["ok"]', unreadable],
    ['unreadable for JSON null', async () => 'null', unreadable],
  ])('rejects with %s', async (_, answer, text) => {
    installShell(answer);
    await expect(callCommand('any')).rejects.toBe(text);
  });

  it.each([
    ['no webkit object', undefined],
    ['no message handlers', {}],
    ['no tw handler', { messageHandlers: {} }],
  ])('rejects outside the shell (%s)', async (_, webkit) => {
    globalThis.webkit = webkit;
    await expect(callCommand('get_accounts')).rejects.toBe('Tanglewick is not running');
  });

  it('rejects arguments that cannot be sent, without calling the shell', async () => {
    const post = installShell(async () => '{"ok": null}');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(callCommand('any', cyclic)).rejects.toBeTypeOf('string');
    expect(post).not.toHaveBeenCalled();
  });
});

describe('events', () => {
  it('calls every subscriber of the event with the payload, and no other', () => {
    const changed = vi.fn();
    const alsoChanged = vi.fn();
    const status = vi.fn();
    const offs = [
      listenEvent('mail-changed', changed),
      listenEvent('mail-changed', alsoChanged),
      listenEvent('sync-status', status),
    ];
    globalThis.__twEmit('mail-changed', { account_id: 3 });
    expect(changed).toHaveBeenCalledExactlyOnceWith({ account_id: 3 });
    expect(alsoChanged).toHaveBeenCalledExactlyOnceWith({ account_id: 3 });
    expect(status).not.toHaveBeenCalled();
    offs.forEach((off) => off());
  });

  it('stops calling a handler once its subscription ends, and only that one', () => {
    const handler = vi.fn();
    const first = listenEvent('folders-changed', handler);
    const second = listenEvent('folders-changed', handler);
    globalThis.__twEmit('folders-changed', 1);
    first();
    first();
    globalThis.__twEmit('folders-changed', 2);
    second();
    globalThis.__twEmit('folders-changed', 3);
    expect(handler.mock.calls).toEqual([[1], [1], [2]]);
  });

  it('does not call a handler whose subscription an earlier handler ended', () => {
    const later = vi.fn();
    let offLater = () => {};
    const offFirst = listenEvent('new-mail', () => offLater());
    offLater = listenEvent('new-mail', later);
    globalThis.__twEmit('new-mail', null);
    expect(later).not.toHaveBeenCalled();
    offFirst();
  });

  it('still reaches the other handlers when one throws', () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    const offs = [
      listenEvent('job-progress', () => {
        throw new Error('broken page');
      }),
      listenEvent('job-progress', after),
    ];
    expect(() => globalThis.__twEmit('job-progress', { done: 1 })).not.toThrow();
    expect(after).toHaveBeenCalledExactlyOnceWith({ done: 1 });
    expect(quiet).toHaveBeenCalledOnce();
    offs.forEach((off) => off());
    quiet.mockRestore();
  });

  it('ignores an event nobody listens to', () => {
    expect(() => globalThis.__twEmit('remote-status', { state: 'lost' })).not.toThrow();
  });
});

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    ['a text unchanged', 'That is not available', 'That is not available'],
    ['an empty text unchanged', '', ''],
    ['the message of an Error', new Error('Account not found'), 'Account not found'],
    ['the message of a plain object', { message: 'No message selected' }, 'No message selected'],
    ['a message that is not text as text', { message: 42 }, '42'],
    ['an object without message as its text form', { code: 1 }, '[object Object]'],
    ['a number as text', 404, '404'],
    ['null as text', null, 'null'],
    ['undefined as text', undefined, 'undefined'],
  ])('gives %s', (_, value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe('page API', () => {
  it('is reachable from the window for the shell and the inspector', () => {
    expect(globalThis.tanglewick.callCommand).toBe(callCommand);
    expect(globalThis.tanglewick.listenEvent).toBe(listenEvent);
  });
});
