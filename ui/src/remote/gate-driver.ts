// Runs the connection gate: asks the viewer for its connection, tries the
// remembered sign-in, follows "remote-status" and times the "back" banner.
// Kept apart from the page so that its steps can be driven one by one.
import { errorText, listenEvent } from '../bridge';
import { call } from '../commands';
import type { ConnectionInfo } from './connection-info';
import { backShownMs, type GateAction, gateReducer, type GateState, initialGate } from './gate-state';

export class GateDriver {
  state: GateState = initialGate;
  private backTimer: ReturnType<typeof setTimeout> | undefined;
  private stopped = false;

  constructor(private readonly onChange: (state: GateState) => void) {}

  /** Starts the gate; the returned function ends it. */
  start(): () => void {
    const stop = listenEvent('remote-status', (payload) => this.onStatus(payload));
    void this.load();
    return () => {
      this.stopped = true;
      stop();
      clearTimeout(this.backTimer);
    };
  }

  /** "Use a different computer": the remembered sign-in's answer no longer counts. */
  abandonResume() {
    this.dispatch({ type: 'resumeAbandoned' });
  }

  signedIn(info: ConnectionInfo) {
    this.dispatch({ type: 'signedIn', info });
  }

  private async load() {
    try {
      this.dispatch({ type: 'infoLoaded', info: await call('connection_info') });
    } catch (e) {
      this.dispatch({ type: 'infoLoaded', info: null, failure: errorText(e) });
    }
  }

  private onStatus(payload: unknown) {
    const state = (payload as { state?: unknown } | null)?.state;
    if (typeof state !== 'string') return;
    this.dispatch({ type: 'status', state });
    if (state !== 'signed-out') return;
    // The screen offers the addresses the viewer still remembers.
    call('connection_info').then(
      (info) => this.dispatch({ type: 'infoReloaded', info }),
      () => undefined,
    );
  }

  private async resume(attempt: number) {
    try {
      this.dispatch({ type: 'resumed', attempt, info: await call('connection_resume') });
    } catch (e) {
      this.dispatch({ type: 'resumeFailed', attempt, text: errorText(e) });
    }
  }

  private dispatch(action: GateAction) {
    if (this.stopped) return;
    const before = this.state;
    this.state = gateReducer(before, action);
    if (this.state === before) return;
    if (this.state.stage === 'resuming' && before.stage !== 'resuming') void this.resume(this.state.attempt);
    if (this.state.banner !== before.banner) {
      clearTimeout(this.backTimer);
      if (this.state.banner === 'back') this.backTimer = setTimeout(() => this.dispatch({ type: 'backEnded' }), backShownMs);
    }
    this.onChange(this.state);
  }
}
