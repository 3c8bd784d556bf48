// The mock program's remote access: its three settings, a server that runs
// while they say so (or fails to start, when a test makes it), the devices
// that signed in and the failed sign-ins, answered as the program's status.
import type { FailedSignIn, HostAddress, RemoteDevice, RemoteStatus } from '../../src/records';
import type { Handlers } from './handlers';

export interface RemoteConfig {
  enabled?: boolean;
  port?: number;
  lan_only?: boolean;
  addresses?: HostAddress[];
  devices?: RemoteDevice[];
  /** Newest first. */
  failures?: FailedSignIn[];
}

export interface RemoteControl {
  enabled: boolean;
  port: number;
  lan_only: boolean;
  /** The port the running server bound; null while it is stopped. */
  running: number | null;
  lastError: string | null;
  /** Bumped by every new certificate. */
  certificate: number;
  addresses: HostAddress[];
  devices: RemoteDevice[];
  failures: FailedSignIn[];
  /** Ports another program holds: a start on one of them fails. */
  takenPorts: number[];
  /** While true, a start neither runs nor fails: the server is still starting. */
  startsLater: boolean;
  /** The status the program would answer now. */
  status(): RemoteStatus;
}

const defaultPort = 47900;

/** A certificate's fingerprint: 16 groups of 4 upper-case hex digits. */
function fingerprintOf(certificate: number): string {
  const groups: string[] = [];
  let x = (0x9e3779b9 * (certificate + 1)) >>> 0;
  for (let i = 0; i < 16; i++) {
    x = (Math.imul(x ^ (x >>> 13), 0x5bd1e995) + i) >>> 0;
    groups.push((x & 0xffff).toString(16).toUpperCase().padStart(4, '0'));
  }
  return groups.join(' ');
}

/** The program's refusal of a port that is no unsigned 16-bit number. */
function checkedPort(port: number): number {
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    const text = `invalid args \`port\` for command \`remote_configure\`: invalid value: ${port}, expected u16`;
    console.error(`The page sent remote_configure a port the program refuses: ${text}`);
    throw text;
  }
  if (port < 1024) throw 'Choose a port number from 1024 to 65535';
  return port;
}

export function remoteHandlers(config: RemoteConfig = {}): { handlers: Handlers; control: RemoteControl } {
  const control: RemoteControl = {
    enabled: config.enabled ?? false,
    port: config.port ?? defaultPort,
    lan_only: config.lan_only ?? true,
    running: null,
    lastError: null,
    certificate: 0,
    addresses: config.addresses ?? [{ address: '192.168.1.20', name: 'wlp2s0' }],
    devices: config.devices ?? [],
    failures: config.failures ?? [],
    takenPorts: [],
    startsLater: false,
    status: () => status(),
  };

  // Every start stops first; a failed one keeps its text for the status.
  const start = () => {
    control.running = null;
    control.lastError = null;
    if (!control.enabled) return;
    if (control.takenPorts.includes(control.port)) {
      control.lastError = `Port ${control.port} is already in use by another program. Choose another port.`;
      return;
    }
    if (control.startsLater) return;
    control.running = control.port;
  };

  function status(): RemoteStatus {
    return {
      enabled: control.enabled,
      running: control.running !== null,
      port: control.running ?? control.port,
      lan_only: control.lan_only,
      fingerprint: control.running !== null || control.enabled ? fingerprintOf(control.certificate) : null,
      error: control.lastError,
      addresses: control.addresses.map((a) => ({ ...a })),
      devices: control.devices.map((d) => ({ ...d, accounts: [...d.accounts] })),
      failures: control.failures.map((f) => ({ ...f })),
    };
  }

  start();
  const handlers: Handlers = {
    remote_status: status,
    remote_configure: ({ enabled, port, lanOnly }) => {
      control.port = checkedPort(port);
      control.enabled = enabled;
      control.lan_only = lanOnly;
      start();
      return status();
    },
    remote_disconnect: ({ deviceId }) => {
      control.devices = control.devices.filter((d) => d.device_id !== deviceId);
      return status();
    },
    // Every session ends; remembered devices stay, no longer connected.
    remote_new_certificate: () => {
      control.certificate += 1;
      control.devices = control.devices.filter((d) => d.remembered).map((d) => ({ ...d, connected: false }));
      start();
      return status();
    },
  };
  return { handlers, control };
}
