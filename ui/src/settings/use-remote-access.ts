// The remote-access page's link to the program: the status asked for while
// the page is shown, and the commands that change remote access.
import { useEffect, useReducer, useRef } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import type { RemoteStatus } from '../records';
import { initialRemotePage, remotePageReducer } from './remote-page-state';
import { portNumber } from './remote-texts';

export const remotePollMs = 5000;

/** What the hook keeps between renders: counters that number the asks and
 *  the commands, and whether an ask or a command is on its way. */
interface Traffic {
  live: boolean;
  asks: number;
  asking: boolean;
  commands: number;
  running: boolean;
}

/** The page's state and its actions. The status is asked for at once and
 *  every 5 s until the page goes; a tick is skipped while an ask or a
 *  command is still on its way. */
export function useRemoteAccess() {
  const [state, dispatch] = useReducer(remotePageReducer, initialRemotePage);
  const traffic = useRef<Traffic>({ live: true, asks: 0, asking: false, commands: 0, running: false }).current;

  useEffect(() => {
    traffic.live = true;
    const ask = () => {
      if (traffic.asking || traffic.running) return;
      traffic.asking = true;
      const number = ++traffic.asks;
      const commands = traffic.commands;
      call('remote_status').then(
        (status) => traffic.live && dispatch({ type: 'polled', status, number, commands }),
        (e) => traffic.live && dispatch({ type: 'poll-failed', text: errorText(e), number, commands }),
      ).finally(() => {
        traffic.asking = false;
      });
    };
    ask();
    const timer = setInterval(ask, remotePollMs);
    return () => {
      traffic.live = false;
      clearInterval(timer);
    };
  }, []);

  /** Runs one command; its answer replaces the status. Answers whether it
   *  succeeded. */
  const run = async (command: () => Promise<RemoteStatus>): Promise<boolean> => {
    if (traffic.running) return false;
    traffic.running = true;
    dispatch({ type: 'command-started', commands: ++traffic.commands });
    try {
      const status = await command();
      if (traffic.live) dispatch({ type: 'command-answered', status });
      return true;
    } catch (e) {
      if (traffic.live) dispatch({ type: 'command-failed', text: errorText(e) });
      return false;
    } finally {
      traffic.running = false;
    }
  };

  /** Stores and applies the settings with the typed port, unless the port
   *  cannot be used. */
  const configure = (enabled: boolean, lanOnly: boolean) => {
    const port = portNumber(state.port);
    if (port === null) {
      dispatch({ type: 'port-refused' });
      return;
    }
    void run(() => call('remote_configure', { enabled, port, lanOnly }));
  };

  const disconnect = (deviceId: string) => void run(() => call('remote_disconnect', { deviceId }));

  const renewCertificate = async () => {
    const renewed = await run(() => call('remote_new_certificate'));
    if (renewed && traffic.live) dispatch({ type: 'renewal-closed' });
  };

  return {
    state,
    configure,
    disconnect,
    renewCertificate: () => void renewCertificate(),
    typePort: (text: string) => dispatch({ type: 'port-typed', text }),
    askRenewal: () => dispatch({ type: 'renewal-asked' }),
    keepCertificate: () => dispatch({ type: 'renewal-closed' }),
  };
}
