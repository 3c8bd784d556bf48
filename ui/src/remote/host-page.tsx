import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { DialogFrame } from '../frame/dialog-frame';
import { Icon } from '../icons/icon';
import type { Account } from '../records';
import { SettingsNote } from '../settings/settings-note';
import { type ConnectionInfo, isRemembered } from './connection-info';

interface AddProps {
  info: ConnectionInfo;
  onClose: () => void;
  onAdded: (info: ConnectionInfo) => void;
}

/** Signing in to one more account of the same Host. */
function AddAccountDialog({ info, onClose, onAdded }: AddProps) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const emailField = useRef<HTMLInputElement>(null);
  // Not the autofocus attribute, which the engine may apply a frame late.
  useLayoutEffect(() => emailField.current?.focus(), []);
  const ready = !busy && email.trim() !== '' && password !== '';
  const add = async () => {
    setBusy(true);
    setError('');
    try {
      const { host, port, fingerprint } = info;
      onAdded(await call('connection_login', { host, port, fingerprint, email: email.trim(), password, remember }));
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  const foot = (
    <>
      <button type="button" class="button" onClick={onClose}>
        Cancel
      </button>
      <button type="button" class="button primary" disabled={!ready} onClick={() => void add()}>
        {busy ? 'Signing in…' : 'Add account'}
      </button>
    </>
  );
  return (
    <DialogFrame title="Add another account on this Host" onClose={onClose} error={error} foot={foot} busy={busy}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (ready) void add();
        }}
      >
        <label class="field">
          Email address
          <input ref={emailField} type="email" value={email} spellcheck={false} onInput={(e) => setEmail(e.currentTarget.value)} />
        </label>
        <label class="field">
          Password
          <input type="password" value={password} onInput={(e) => setPassword(e.currentTarget.value)} />
        </label>
        <label class="check">
          <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.currentTarget.checked)} />
          <span>Remember this computer for this account</span>
        </label>
        <button type="submit" hidden />
      </form>
    </DialogFrame>
  );
}

function HostBox({ info }: { info: ConnectionInfo }) {
  return (
    <div class="remote-address host-box">
      <p class="muted remote-label">Connected to</p>
      <p class="remote-address-line">
        <strong class="selectable">{info.host}</strong> · port {info.port}
      </p>
      <p class="muted remote-label">Certificate fingerprint</p>
      <p class="mono selectable remote-fingerprint">{info.fingerprint}</p>
    </div>
  );
}

function Disconnect({ onNote }: { onNote: (text: string) => void }) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const disconnect = async () => {
    setBusy(true);
    try {
      // The viewer then reports "signed-out" and the gate shows its screen.
      await call('connection_disconnect');
    } catch (e) {
      onNote(errorText(e));
      setBusy(false);
    }
  };
  if (!asking) {
    return (
      <button type="button" class="button" onClick={() => setAsking(true)}>
        Disconnect from this Host…
      </button>
    );
  }
  return (
    <div class="remote-renewal">
      <p>Sign out of every account here and forget this computer?</p>
      <div class="card-buttons">
        <button type="button" class="button danger" disabled={busy} onClick={() => void disconnect()}>
          Disconnect
        </button>
        <button type="button" class="button" disabled={busy} onClick={() => setAsking(false)}>
          Stay
        </button>
      </div>
    </div>
  );
}

/** The viewer's accounts page: the Host it is connected to and the accounts
 *  signed in to there. */
export function HostPage({ accounts, onAccountsChanged }: { accounts: Account[]; onAccountsChanged: () => void }) {
  const [info, setInfo] = useState<ConnectionInfo | null>(null);
  const [note, setNote] = useState('');
  const [adding, setAdding] = useState(false);
  useEffect(() => {
    call('connection_info').then(setInfo, (e) => setNote(errorText(e)));
  }, []);
  return (
    <div class="accounts-page host-page">
      <h3 class="settings-heading">Host</h3>
      {info && <HostBox info={info} />}
      <h3 class="settings-heading host-accounts-heading">Mail accounts on this computer</h3>
      {accounts.map((account) => (
        <div key={account.id} class="account-card">
          <div class="account-card-head">
            <span class="dot" style={{ background: account.color }} />
            <div class="account-card-text">
              <div class="account-card-name">{account.name}</div>
              <div class="muted selectable">
                {account.email}
                {info && isRemembered(info, account.email) ? ' · remembered' : ''}
              </div>
            </div>
          </div>
        </div>
      ))}
      <button type="button" class="button primary add-account" disabled={!info} onClick={() => setAdding(true)}>
        <Icon name="plus" size={16} />
        <span>Add another account</span>
      </button>
      <p class="muted settings-hint">
        Accounts are added and changed on the Host itself. Here you sign in to them with their email passwords, and see only those.
      </p>
      <h3 class="settings-heading host-accounts-heading">Disconnect</h3>
      <Disconnect onNote={setNote} />
      <SettingsNote text={note} />
      {adding && info && (
        <AddAccountDialog
          info={info}
          onClose={() => setAdding(false)}
          onAdded={(next) => {
            setInfo(next);
            setAdding(false);
            onAccountsChanged();
          }}
        />
      )}
    </div>
  );
}
