import { useEffect, useRef, useState } from 'preact/hooks';
import { LogoMark } from '../frame/logo';
import { MainView } from '../main/main-view';
import { ConnectionBanner } from './connection-banner';
import { ConnectionScreen, ScreenFrame } from './connection-screen';
import { GateDriver } from './gate-driver';
import { initialGate } from './gate-state';
import remoteStyles from './remote.css?inline';

/** Adds the viewer's own styles to the page: kept out of the shared
 *  stylesheet so that the desktop program's stays as it is. */
export function installViewerStyles() {
  const style = document.createElement('style');
  style.textContent = remoteStyles;
  document.head.append(style);
}

/** The viewer's main window: the connection with a Host first, then the mail
 *  with the banner that reports contact with it. */
export function ConnectionGate() {
  const [state, setState] = useState(initialGate);
  const driver = useRef<GateDriver | null>(null);
  useEffect(() => {
    const gate = new GateDriver(setState);
    driver.current = gate;
    return gate.start();
  }, []);

  if (state.stage === 'starting') return <ScreenFrame />;
  if (state.stage === 'resuming') {
    return (
      <ScreenFrame>
        <div class="connection-card connection-resuming">
          <LogoMark size={40} />
          <p class="connection-connecting">Connecting to {state.info.host}…</p>
          <button type="button" class="button" onClick={() => driver.current?.abandonResume()}>
            Use a different computer
          </button>
        </div>
      </ScreenFrame>
    );
  }
  if (state.stage === 'connect') {
    return <ConnectionScreen info={state.info} note={state.note} onSignedIn={(info) => driver.current?.signedIn(info)} />;
  }
  return (
    <>
      <MainView />
      <ConnectionBanner banner={state.banner} host={state.info.host} />
    </>
  );
}
