// The mock remote viewer's own commands: its connection with a Host, which
// signs in whoever gives a password other than "wrong". Mail commands come
// wrapped in "rpc" and are answered by the mock program's handlers.
import type { ConnectionInfo, ProbeAnswer } from '../../src/remote/connection-info';
import type { Handlers } from './handlers';

export interface ViewerConfig {
  /** What connection_info answers at start; null answers null. */
  info?: Partial<ConnectionInfo> | null;
  /** The error of connection_resume; absent, it succeeds. */
  resumeError?: string;
  /** The Host's certificate and the one pinned for it. */
  probe?: ProbeAnswer;
}

export const hostFingerprint = 'AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89';

export function viewerHandlers(config: ViewerConfig, emit: (name: string, payload: unknown) => void) {
  const info: ConnectionInfo = {
    connected: false,
    accounts: [],
    host: '',
    port: 47900,
    fingerprint: '',
    remembered: [],
    device_name: 'desk',
    ...config.info,
  };
  const answer = () => ({ ...info, accounts: [...info.accounts], remembered: [...info.remembered] });
  const handlers: Handlers = {
    connection_info: () => (config.info === null ? null : answer()),
    connection_resume: () => {
      if (config.resumeError !== undefined) throw config.resumeError;
      info.connected = true;
      return answer();
    },
    connection_probe: ({ host }) => {
      if (host === 'nowhere.lan') throw 'Could not reach nowhere.lan';
      return config.probe ?? { fingerprint: hostFingerprint, pinned: null };
    },
    connection_login: ({ host, port, fingerprint, email, password, remember }) => {
      if (password === 'wrong') throw 'Wrong email address or password';
      Object.assign(info, { connected: true, host, port, fingerprint });
      const address = email.toLowerCase();
      if (remember && !info.remembered.includes(address)) info.remembered.push(address);
      return answer();
    },
    connection_disconnect: () => {
      Object.assign(info, { connected: false, accounts: [], remembered: [] });
      emit('remote-status', { state: 'signed-out' });
      return answer();
    },
  };
  return { handlers, info };
}
