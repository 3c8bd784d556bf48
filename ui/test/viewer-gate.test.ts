// The viewer build's page: where its commands go, and the connection gate's
// stages and banner, driven through the page's own bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { call, commands, type CommandName } from '../src/commands';
import { type ConnectionInfo, noConnection } from '../src/remote/connection-info';
import { GateDriver } from '../src/remote/gate-driver';
import { type GateState, signedOutNote } from '../src/remote/gate-state';
import { routedCall } from '../src/remote/routing';
import { answeringShell, removeShell, type SentCall } from './fake-shell';

afterEach(removeShell);

describe('routing in the viewer', () => {
  it.each([
    ['get_message', { id: 7 }, { cmd: 'rpc', args: { cmd: 'get_message', args: { id: 7 } } }],
    ['list_messages', {}, { cmd: 'rpc', args: { cmd: 'list_messages', args: {} } }],
    ['remote_status', {}, { cmd: 'rpc', args: { cmd: 'remote_status', args: {} } }],
    ['open_attachment', { id: 7, index: 0 }, { cmd: 'open_attachment', args: { id: 7, index: 0 } }],
    ['set_setting', { key: 'sort', value: 'date' }, { cmd: 'set_setting', args: { key: 'sort', value: 'date' } }],
    ['connection_probe', { host: 'h', port: 1 }, { cmd: 'connection_probe', args: { host: 'h', port: 1 } }],
    ['connection_anything_new', {}, { cmd: 'connection_anything_new', args: {} }],
    ['window_minimize', {}, { cmd: 'window_minimize', args: {} }],
  ])('%s', (name, args, sent) => {
    expect(routedCall(name, args)).toEqual(sent);
  });

  // A command the shell serves but that is not named "window_…" would travel
  // to the Host and act on nothing here.
  it("keeps every command of the shell and of the viewer on this computer", () => {
    const names = Object.keys(commands) as CommandName[];
    for (const name of names.filter((n) => commands[n].server !== 'program')) expect(routedCall(name, {}).cmd).toBe(name);
  });
});

describe('callCommand in the viewer build', () => {
  // The bridge loaded again for the viewer takes over the page's globals.
  const { __twEmit: emit, tanglewick } = globalThis;
  beforeEach(() => {
    vi.resetModules();
    vi.stubEnv('MODE', 'viewer');
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    Object.assign(globalThis, { __twEmit: emit, tanglewick });
  });

  it("sends mail commands inside rpc and hands back rpc's answer or error", async () => {
    const { callCommand } = await import('../src/bridge');
    const sent = answeringShell(({ cmd, args }) => {
      if (cmd === 'rpc' && (args as { cmd: string }).cmd === 'get_message') return { id: 7, subject: 'Hi' };
      if (cmd === 'rpc') throw 'signed-out';
      return null;
    });
    await expect(callCommand('get_message', { id: 7 })).resolves.toEqual({ id: 7, subject: 'Hi' });
    await expect(callCommand('get_accounts')).rejects.toBe('signed-out');
    await callCommand('open_attachment', { id: 7, index: 1 });
    expect(sent).toEqual([
      { cmd: 'rpc', args: { cmd: 'get_message', args: { id: 7 } } },
      { cmd: 'rpc', args: { cmd: 'get_accounts', args: {} } },
      { cmd: 'open_attachment', args: { id: 7, index: 1 } },
    ]);
  });
});

const info = (over: Partial<ConnectionInfo> = {}): ConnectionInfo => ({ ...noConnection, host: 'mailbox.lan', port: 47900, fingerprint: 'AA:BB', ...over });

/** A gate over a shell answering each command from `answers` (a value, or
 *  a function of the call that may throw the command's error). */
function gateOver(answers: Record<string, unknown>) {
  const states: GateState[] = [];
  const sent: SentCall[] = answeringShell((c) => {
    const a = answers[c.cmd];
    return typeof a === 'function' ? (a as (c: SentCall) => unknown)(c) : a;
  });
  const driver = new GateDriver((s) => states.push(s));
  const stop = driver.start();
  return { driver, states, sent, stop };
}

/** Waits until the gate reaches `stage`. */
const reaches = (driver: GateDriver, stage: string) => vi.waitFor(() => expect(driver.state.stage).toBe(stage));

describe('the connection gate', () => {
  const fail = (text: string) => () => {
    throw text;
  };

  it.each([
    ['connected', { connection_info: info({ connected: true, accounts: [1] }) }, 'mail', ''],
    ['nothing remembered', { connection_info: info() }, 'connect', ''],
    ['remembered but no host', { connection_info: info({ host: '', remembered: ['a@b.c'] }) }, 'connect', ''],
    ['null', { connection_info: null }, 'connect', ''],
    ['failing', { connection_info: fail('Tanglewick is not running') }, 'connect', 'Tanglewick is not running'],
  ])('starts with the info %s', async (_, answers, stage, note) => {
    const { driver, stop } = gateOver(answers);
    await reaches(driver, stage);
    expect(driver.state.note).toBe(note);
    if (answers.connection_info === null) expect(driver.state.info).toEqual(noConnection);
    stop();
  });

  it.each([
    ['succeeds', () => info({ connected: true, accounts: [1] }), 'mail', ''],
    ['finds the device forgotten', fail('signed-out'), 'connect', 'The Host no longer remembers this computer. Sign in again.'],
    ['has nothing to resume', fail('not-remembered'), 'connect', ''],
    ['fails otherwise', fail('Could not reach mailbox.lan'), 'connect', 'Could not reach mailbox.lan'],
  ])('resumes a remembered sign-in that %s', async (_, resume, stage, note) => {
    const { driver, stop } = gateOver({ connection_info: info({ remembered: ['ann@example.org'] }), connection_resume: resume });
    await reaches(driver, stage);
    expect(driver.state.note).toBe(note);
    stop();
  });

  it('ignores the answer of a resume the user abandoned', async () => {
    let answer: (v: unknown) => void = () => {};
    const { driver, states, stop } = gateOver({
      connection_info: info({ remembered: ['ann@example.org'] }),
      connection_resume: () => new Promise((r) => (answer = r)),
    });
    await reaches(driver, 'resuming');
    driver.abandonResume();
    expect(driver.state.stage).toBe('connect');
    const count = states.length;
    answer(info({ connected: true }));
    // The shell answers in order: once a later call is answered, so was the resume.
    await call('connection_info');
    expect(states.length).toBe(count);
    expect(driver.state.stage).toBe('connect');
    stop();
  });
});

describe("the gate's banner", () => {
  afterEach(() => vi.useRealTimers());

  it('shows "back" for 2.5 s after contact returns, then connected', async () => {
    const { driver, stop } = gateOver({ connection_info: info({ connected: true }) });
    await reaches(driver, 'mail');
    vi.useFakeTimers();
    const status = (state: string) => globalThis.__twEmit('remote-status', { state });
    status('connected');
    expect(driver.state.banner).toBe('connected');
    status('lost');
    expect(driver.state.banner).toBe('lost');
    status('connected');
    expect(driver.state.banner).toBe('back');
    vi.advanceTimersByTime(2499);
    expect(driver.state.banner).toBe('back');
    vi.advanceTimersByTime(1);
    expect(driver.state.banner).toBe('connected');
    // Lost again while "back" shows: the old timer must not hide the band.
    status('lost');
    status('connected');
    vi.advanceTimersByTime(1000);
    status('lost');
    vi.advanceTimersByTime(5000);
    expect(driver.state.banner).toBe('lost');
    stop();
  });

  it('returns to the connection screen when signed out, with the addresses still remembered', async () => {
    let calls = 0;
    const { driver, stop } = gateOver({
      connection_info: () => (calls++ === 0 ? info({ connected: true, remembered: ['ann@example.org'] }) : info({ remembered: ['bob@example.org'] })),
    });
    await reaches(driver, 'mail');
    globalThis.__twEmit('remote-status', { state: 'signed-out' });
    expect(driver.state.stage).toBe('connect');
    expect(driver.state.note).toBe(signedOutNote);
    await vi.waitFor(() => expect(driver.state.info.remembered).toEqual(['bob@example.org']));
    expect(driver.state.stage).toBe('connect');
    stop();
  });
});
