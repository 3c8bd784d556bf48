import { describe, expect, it } from 'vitest';
import { agoText } from '../src/format/ago';
import { plainText } from '../src/format/plain-text';
import type { RemoteDevice, RemoteStatus } from '../src/records';
import { initialRemotePage, type RemotePageAction, type RemotePageState, remotePageReducer } from '../src/settings/remote-page-state';
import { deviceDetail, deviceName, failureText, otherAddressesText, portNumber, shownFailures } from '../src/settings/remote-texts';

process.env.TZ = 'Europe/Helsinki';

const now = Date.UTC(2024, 5, 12, 10, 0) / 1000;

describe('agoText', () => {
  it.each([
    [0, 'just now'],
    [89, 'just now'],
    [90, '2 minutes ago'],
    [100, '2 minutes ago'],
    [149, '2 minutes ago'],
    [3599, '60 minutes ago'],
    [3600, '1 hours ago'],
    [2 * 3600, '2 hours ago'],
    [172799, '48 hours ago'],
    [-3600, 'just now'],
  ])('%d s ago is "%s"', (s, text) => {
    expect(agoText(now - s, now)).toBe(text);
  });

  it('gives the local date from two days on', () => {
    const t = now - 172800;
    expect(agoText(t, now)).toBe(new Date(t * 1000).toLocaleDateString(undefined, { day: 'numeric', month: 'numeric', year: 'numeric' }));
  });
});

describe('plainText', () => {
  it.each([
    ['a right-to-left override that turns a name around', '\u202Efdp.exe', 'fdp.exe'],
    ['every embedding, override and pop', 'a\u202Ab\u202Bc\u202Cd\u202De\u202Ef', 'abcdef'],
    ['isolates', '\u2066x\u2067y\u2068z\u2069', 'xyz'],
    ['direction marks', 'left\u200Eright\u200Farabic\u061C', 'leftrightarabic'],
    ['C0 controls, escape sequences and line breaks', 'ann\u0000@x\u001b[31m.example\r\nFAKE', 'ann@x[31m.exampleFAKE'],
    ['DEL and C1 controls', 'a\u007Fb\u0085c\u009Bd', 'abcd'],
  ])('removes %s', (_, hostile, shown) => {
    expect(plainText(hostile)).toBe(shown);
  });

  it('keeps markup as text and every other character as it is', () => {
    const text = '<img src=x onerror=alert(1)> Zoë’s 💻 \u200D\u00A0Åsa \u2066';
    expect(plainText(text)).toBe('<img src=x onerror=alert(1)> Zoë’s 💻 \u200D\u00A0Åsa ');
  });
});

describe('the port field', () => {
  it.each([
    ['47900', 47900],
    [' 8443 ', 8443],
    ['1024', 1024],
    ['65535', 65535],
    ['08443', 8443],
    ['1023', null],
    ['80', null],
    ['65536', null],
    ['8080.5', null],
    ['8e3', null],
    ['-2000', null],
    ['+8443', null],
    ['', null],
    ['0x2000', null],
    ['123456', null],
  ])('"%s" is %s', (typed, port) => {
    expect(portNumber(typed)).toBe(port);
  });
});

const device = (extra: Partial<RemoteDevice> = {}): RemoteDevice => ({
  device_id: 'd1',
  name: 'laptop',
  accounts: ['ann@north.example', 'ann@home.example'],
  last_seen: now - 100,
  address: '192.168.1.31',
  connected: false,
  remembered: false,
  ...extra,
});

describe('the device cards and failed sign-ins', () => {
  it.each([
    [device(), 'ann@north.example, ann@home.example · last seen 2 minutes ago · 192.168.1.31'],
    [device({ connected: true, remembered: true }), 'ann@north.example, ann@home.example · connected · 192.168.1.31 · remembered'],
    [device({ accounts: [], address: '', last_seen: now - 7200 }), 'last seen 2 hours ago'],
    [device({ address: '10.0.0.4\u202E', accounts: ['a@x.example\u2066'] }), 'a@x.example · last seen 2 minutes ago · 10.0.0.4'],
  ])('%o reads "%s"', (d, line) => {
    expect(deviceDetail(d, now)).toBe(line);
  });

  it.each([
    ['laptop', 'laptop'],
    ['', 'Unnamed computer'],
    ['   ', 'Unnamed computer'],
    ['\u202E\u2066\u0000\t', 'Unnamed computer'],
    [' \u202Eann’s pc ', 'ann’s pc'],
  ])('the name %j shows as "%s"', (name, shown) => {
    expect(deviceName(device({ name }))).toBe(shown);
  });

  it('lists a failed sign-in cleaned, with its age, and only the newest eight', () => {
    expect(failureText({ at: now - 30, addr: '203.0.113.5\u202E', email: 'admin\u0000@x.example\u200F' }, now)).toBe('admin@x.example from 203.0.113.5, just now');
    const ten = Array.from({ length: 10 }, (_, i) => ({ at: now - i, addr: `a${i}`, email: `e${i}` }));
    expect(shownFailures(ten).map((f) => f.addr)).toEqual(['a0', 'a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'a7']);
  });

  it('offers the other addresses after the first one\'s interface', () => {
    expect(otherAddressesText([])).toBeNull();
    expect(otherAddressesText([{ address: '10.0.0.5', name: 'eth0' }])).toBeNull();
    expect(
      otherAddressesText([
        { address: '10.0.0.5', name: 'eth0' },
        { address: '100.100.1.1', name: 'tailscale0' },
        { address: '192.168.7.2', name: 'ppp0' },
      ]),
    ).toBe('eth0. If that does not work, this computer also has: 100.100.1.1 (tailscale0), 192.168.7.2 (ppp0)');
  });
});

const status = (extra: Partial<RemoteStatus> = {}): RemoteStatus => ({
  enabled: false,
  running: false,
  port: 47900,
  lan_only: true,
  fingerprint: null,
  error: null,
  addresses: [],
  devices: [],
  failures: [],
  ...extra,
});

const run = (actions: RemotePageAction[], from: RemotePageState = initialRemotePage) => actions.reduce(remotePageReducer, from);

describe('the remote page state', () => {
  it('fills the port field from the first status only', () => {
    const first = run([{ type: 'polled', status: status(), number: 1, commands: 0 }]);
    expect(first.port).toBe('47900');
    const typed = run([{ type: 'port-typed', text: '9000' }, { type: 'polled', status: status({ port: 8443 }), number: 2, commands: 0 }], first);
    expect([typed.port, typed.status?.port]).toEqual(['9000', 8443]);
    const cleared = run([{ type: 'port-typed', text: '' }, { type: 'polled', status: status({ port: 8443 }), number: 3, commands: 0 }], first);
    expect(cleared.port).toBe('');
  });

  it('keeps a command\'s answer over a status asked before or while it ran', () => {
    const on = status({ enabled: true, running: true });
    const state = run([
      { type: 'polled', status: status(), number: 1, commands: 0 },
      { type: 'command-started', commands: 1 },
      { type: 'polled', status: status(), number: 2, commands: 0 },
      { type: 'command-answered', status: on },
      { type: 'polled', status: status(), number: 3, commands: 0 },
      { type: 'poll-failed', text: 'busy', number: 4, commands: 0 },
    ]);
    expect([state.status, state.note, state.busy]).toEqual([on, '', false]);
    expect(run([{ type: 'polled', status: status({ port: 1234 }), number: 5, commands: 1 }], state).status?.port).toBe(1234);
  });

  it('drops a status older than the one shown', () => {
    const state = run([
      { type: 'polled', status: status({ port: 2000 }), number: 2, commands: 0 },
      { type: 'polled', status: status({ port: 1000 }), number: 1, commands: 0 },
    ]);
    expect(state.status?.port).toBe(2000);
  });

  it('clears a failed ask\'s note with the next status, but keeps a failed command\'s', () => {
    const polled = run([
      { type: 'poll-failed', text: 'This command is not available yet', number: 1, commands: 0 },
      { type: 'polled', status: status(), number: 2, commands: 0 },
    ]);
    expect(polled.note).toBe('');
    const commanded = run([
      { type: 'command-started', commands: 1 },
      { type: 'command-failed', text: 'The database is busy' },
      { type: 'polled', status: status(), number: 3, commands: 1 },
    ], polled);
    expect([commanded.note, commanded.busy]).toEqual(['The database is busy', false]);
    expect(run([{ type: 'port-refused' }, { type: 'polled', status: status(), number: 4, commands: 1 }], commanded).note).toBe(
      'Choose a port number from 1024 to 65535',
    );
    expect(run([{ type: 'command-started', commands: 2 }], commanded).note).toBe('');
  });
});
