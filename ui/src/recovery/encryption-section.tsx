import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { ConfirmDialog } from '../frame/confirm-dialog';
import { platformWords } from '../platform';
import type { RecoveryStatus } from '../records';
import { encryptionText, shownFailure, shownStatus } from './encryption-text';
import { RecoveryKeyDialog } from './recovery-key-dialog';

/** The settings' word on encryption and the recovery key: its state, and
 *  showing or renewing the key. `setting` is the `encryption` setting,
 *  shown until the recovery status has arrived. */
export function EncryptionSection({ setting }: { setting: string | undefined }) {
  const [recovery, setRecovery] = useState<RecoveryStatus | null>(null);
  const [failure, setFailure] = useState('');
  const [code, setCode] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);

  const load = () =>
    call('recovery_status').then(setRecovery, (e) => setFailure(errorText(e)));
  useEffect(() => void load(), []);

  // The key's commands may first ask the system to confirm the user; a
  // dismissed confirmation ("cancelled") is no failure to show.
  const keyCommand = async (name: 'recovery_show' | 'recovery_new') => {
    setBusy(true);
    setFailure('');
    try {
      setCode(await call(name));
      if (name === 'recovery_new') void load();
    } catch (e) {
      setFailure(shownFailure(errorText(e)));
    }
    setBusy(false);
  };

  const text = encryptionText(shownStatus(recovery?.status ?? null, setting), platformWords);
  return (
    <section class="settings-section">
      <h3 class="settings-heading">Encryption</h3>
      <p class="settings-text encryption-status">
        <strong>{text.bold}</strong>
        {text.rest}
      </p>
      {recovery?.exists && !recovery.saved && (
        <p class="settings-note">
          You haven't saved your recovery key yet. Without it, mail kept only on this computer can't be read if {platformWords.systemName} is
          reinstalled.
        </p>
      )}
      {recovery?.saved && (
        <p class="muted settings-small">Your recovery key is saved. Showing it again asks for your {platformWords.signInWord} first.</p>
      )}
      <div class="card-buttons settings-buttons">
        <button type="button" class="button" disabled={busy} onClick={() => void keyCommand('recovery_show')}>
          Show recovery key
        </button>
        <button type="button" class="button" disabled={busy} onClick={() => setConfirming(true)}>
          Make a new recovery key
        </button>
      </div>
      {failure && (
        <p class="settings-small failed" role="alert">
          {failure}
        </p>
      )}
      {confirming && (
        <ConfirmDialog
          title="Make a new recovery key?"
          text="The recovery key you saved before stops working. Save the new one in its place."
          ok="Make a new key"
          run={() => keyCommand('recovery_new')}
          onClose={() => setConfirming(false)}
        />
      )}
      {code !== null && (
        <RecoveryKeyDialog
          code={code}
          firstTime={false}
          onClose={() => setCode(null)}
          onSaved={() => {
            setCode(null);
            void load();
          }}
        />
      )}
    </section>
  );
}
