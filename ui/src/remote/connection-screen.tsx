import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { WindowButtons } from '../frame/window-buttons';
import { Icon } from '../icons/icon';
import { SettingsNote } from '../settings/settings-note';
import { windowOps } from '../shell/window';
import { type ConnectionInfo, defaultPort, type ProbeAnswer } from './connection-info';

/** A window with only a drag bar and the window buttons, and `children` in its middle. */
export function ScreenFrame({ children }: { children?: ComponentChildren }) {
  return (
    <div class="connection-view">
      <header class="connection-bar">
        <div class="drag-fill" data-drag-region />
        <WindowButtons />
      </header>
      <main class="connection-main">{children}</main>
    </div>
  );
}

/** The port field's number, or 0 for anything that is not one. */
export function portOf(text: string): number {
  const n = Number(text);
  return text.trim() !== '' && Number.isInteger(n) && n >= 0 && n <= 65535 ? n : 0;
}

type Step = 'address' | 'check' | 'sign-in';

interface ScreenProps {
  info: ConnectionInfo;
  /** Handed over by the gate: why the screen shows. */
  note: string;
  onSignedIn: (info: ConnectionInfo) => void;
}

/** Finding the Host, checking its certificate once, and signing in. */
export function ConnectionScreen({ info, note: handedNote, onSignedIn }: ScreenProps) {
  const [step, setStep] = useState<Step>('address');
  const [address, setAddress] = useState(info.host);
  const [port, setPort] = useState(String(info.port || defaultPort));
  const [probe, setProbe] = useState<ProbeAnswer | null>(null);
  const [email, setEmail] = useState(info.remembered[0] ?? '');
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState(handedNote);
  const host = address.trim();
  const addressField = useRef<HTMLInputElement>(null);
  const passwordField = useRef<HTMLInputElement>(null);
  // Focused as its step is drawn, not through the autofocus attribute: the
  // engine may apply that one late, on a later frame, and take the caret
  // out of a field the person is already typing in.
  useLayoutEffect(() => {
    if (step === 'address') addressField.current?.focus();
    if (step === 'sign-in') passwordField.current?.focus();
  }, [step]);

  const look = async () => {
    setBusy(true);
    try {
      const answer = await call('connection_probe', { host, port: portOf(port) });
      setProbe(answer);
      setNote('');
      setStep(answer.pinned === answer.fingerprint ? 'sign-in' : 'check');
    } catch (e) {
      setNote(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const signIn = async () => {
    setBusy(true);
    try {
      const answer = await call('connection_login', {
        host,
        port: portOf(port),
        fingerprint: probe?.fingerprint ?? '',
        email: email.trim(),
        password,
        remember,
      });
      setPassword('');
      setNote('');
      onSignedIn(answer);
    } catch (e) {
      setNote(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ScreenFrame>
      <div class="connection-card">
        <div class="connection-head">
          <span class="connection-icon">
            <Icon name="monitor" size={26} />
          </span>
          <h1>Tanglewick Remote</h1>
          <p class="muted">Your mail stays on the computer running Tanglewick. This app shows it here.</p>
        </div>
        {step === 'address' && (
          <form
            class="connection-step"
            onSubmit={(e) => {
              e.preventDefault();
              if (!busy && host !== '') void look();
            }}
          >
            <div class="connection-fields">
              <label class="field grow">
                Address of the computer running Tanglewick
                <input ref={addressField} value={address} placeholder="192.168.1.20" spellcheck={false} onInput={(e) => setAddress(e.currentTarget.value)} />
              </label>
              <label class="field port">
                Port
                <input type="number" value={port} onInput={(e) => setPort(e.currentTarget.value)} />
              </label>
            </div>
            <p class="muted settings-hint">
              On that computer, open Tanglewick → Settings → Other computers and turn on "Let Tanglewick Remote on other computers use this mail".
              The address and port are shown there.
            </p>
            <SettingsNote text={note} />
            <div class="connection-actions">
              <button type="button" class="button" onClick={() => windowOps.close()}>
                Quit
              </button>
              <button type="submit" class="button primary" disabled={busy || host === ''}>
                {busy ? 'Looking…' : 'Continue'}
              </button>
            </div>
          </form>
        )}
        {step === 'check' && probe && <CheckStep probe={probe} onBack={() => setStep('address')} onTrust={() => setStep('sign-in')} />}
        {step === 'sign-in' && (
          <form
            class="connection-step"
            onSubmit={(e) => {
              e.preventDefault();
              if (!busy && email.trim() !== '' && password !== '') void signIn();
            }}
          >
            <p class="connection-text">
              Connecting to <strong class="selectable">{host}</strong>. Sign in with one of the email accounts kept there, using that account's
              email password. You can add more accounts later in Settings.
            </p>
            <label class="field">
              Email address
              <input type="email" value={email} spellcheck={false} onInput={(e) => setEmail(e.currentTarget.value)} />
            </label>
            <label class="field">
              Password
              <input ref={passwordField} type="password" value={password} onInput={(e) => setPassword(e.currentTarget.value)} />
            </label>
            <label class="check settings-check">
              <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.currentTarget.checked)} />
              <span>
                Remember this computer
                <small class="muted">Connects by itself next time. The password is not kept; the Host can forget this computer at any time.</small>
              </span>
            </label>
            <SettingsNote text={note} />
            <div class="connection-actions">
              <button type="button" class="button" disabled={busy} onClick={() => setStep('address')}>
                Back
              </button>
              <button type="submit" class="button primary" disabled={busy || email.trim() === '' || password === ''}>
                {busy ? 'Signing in…' : 'Sign in'}
              </button>
            </div>
          </form>
        )}
      </div>
    </ScreenFrame>
  );
}

/** The certificate shown once, to be compared with what the Host shows. */
function CheckStep({ probe, onBack, onTrust }: { probe: ProbeAnswer; onBack: () => void; onTrust: () => void }) {
  const changed = probe.pinned !== null && probe.pinned !== probe.fingerprint;
  return (
    <div class="connection-step">
      {changed ? (
        <p class="settings-note error" role="alert">
          <strong>This Host's certificate has changed.</strong> That is expected only if someone made a new certificate in Tanglewick's Settings
          on the Host. Otherwise, another computer may be pretending to be your Host: go back and do not sign in.
        </p>
      ) : (
        <p class="muted settings-hint">
          Check that this fingerprint matches the one shown on the Host, in Settings → Other computers. This is checked once; after that,
          Tanglewick Remote refuses any other.
        </p>
      )}
      <div class="connection-fingerprints">
        <p class="muted remote-label">{changed ? 'New fingerprint' : 'Fingerprint'}</p>
        <p class="mono selectable remote-fingerprint">{probe.fingerprint}</p>
        {changed && (
          <>
            <p class="muted remote-label">The one you trusted before</p>
            <p class="mono selectable remote-fingerprint">{probe.pinned}</p>
          </>
        )}
      </div>
      <div class="connection-actions">
        <button type="button" class="button" onClick={onBack}>
          Back
        </button>
        <button type="button" class={changed ? 'button danger' : 'button primary'} onClick={onTrust}>
          {changed ? 'Trust the new certificate' : 'It matches'}
        </button>
      </div>
    </div>
  );
}
