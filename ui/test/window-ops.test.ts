import { afterEach, describe, expect, it, vi } from 'vitest';
import { onCloseRequested, onFilesDropped } from '../src/shell/window-commands';
import { answeringShell, removeShell } from './fake-shell';

// The shell answering every call with null, the calls noted.
const fakeShell = () => answeringShell(() => null);

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(removeShell);

describe('the close request', () => {
  it('is held while subscribed; a refusal keeps the window, an agreement destroys it', async () => {
    const calls = fakeShell();
    let refuse = true;
    const handler = vi.fn(() => refuse);
    const stop = onCloseRequested(handler);
    globalThis.__twEmit('window-close-requested', null);
    refuse = false;
    globalThis.__twEmit('window-close-requested', null);
    stop();
    globalThis.__twEmit('window-close-requested', null);
    await settle();
    expect(handler).toHaveBeenCalledTimes(2);
    expect(calls).toEqual([
      { cmd: 'window_hold_close', args: { hold: true } },
      { cmd: 'window_destroy', args: {} },
      { cmd: 'window_hold_close', args: { hold: false } },
    ]);
  });
});

describe('dropped files', () => {
  it.each([
    ['paths of a drop', { type: 'drop', paths: ['/home/a/report.pdf', '/tmp/b c.txt'] }, [['/home/a/report.pdf', '/tmp/b c.txt']]],
    ['only the texts among the paths', { type: 'drop', paths: ['/x', 7, null] }, [['/x']]],
    ['nothing for an empty drop', { type: 'drop', paths: [] }, []],
    ['nothing for another type', { type: 'over', paths: ['/x'] }, []],
    ['nothing without paths', { type: 'drop' }, []],
    ['nothing for null', null, []],
  ])('hands on %s', (_, payload, expected) => {
    const handler = vi.fn();
    const stop = onFilesDropped(handler);
    globalThis.__twEmit('file-drop', payload);
    stop();
    globalThis.__twEmit('file-drop', { type: 'drop', paths: ['/after'] });
    expect(handler.mock.calls).toEqual(expected.map((paths) => [paths]));
  });
});
