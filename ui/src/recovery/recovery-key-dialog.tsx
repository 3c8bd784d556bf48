import { useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { DialogFrame } from '../frame/dialog-frame';
import { useRunning } from '../frame/use-running';
import { Icon } from '../icons/icon';
import { platformWords } from '../platform';

interface RecoveryKeyDialogProps {
  code: string;
  /** Shown unasked: the way out reads "Remind me later". */
  firstTime: boolean;
  onClose: () => void;
  /** The user said the key is kept safe, and the program knows it. */
  onSaved: () => void;
}

/** Shows the recovery key with ways to keep it: a file, paper, the clipboard. */
export function RecoveryKeyDialog({ code, firstTime, onClose, onSaved }: RecoveryKeyDialogProps) {
  // One line under the buttons: what the last action did, or its failure.
  const [hint, setHint] = useState<{ text: string; failed: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  // Marking the key saved fails in the dialog's foot; the other actions
  // tell how they went under the buttons.
  const marking = useRunning(onSaved);
  const attempt = async (work: () => Promise<string | null>) => {
    setBusy(true);
    try {
      const text = await work();
      if (text !== null) setHint({ text, failed: false });
    } catch (e) {
      setHint({ text: errorText(e), failed: true });
    }
    setBusy(false);
  };
  const saveToFile = () =>
    attempt(async () =>
      (await call('recovery_save_file')) ? 'Saved. Keep the file somewhere other than this computer, such as a USB stick.' : null,
    );
  const copy = () =>
    attempt(async () => {
      await navigator.clipboard.writeText(code);
      return 'Copied. Paste it somewhere safe, such as a password manager.';
    });
  const saved = () => marking.start(async () => void (await call('recovery_saved')));
  const working = busy || marking.running;
  const system = platformWords.systemName;
  return (
    <div class="recovery-layer">
      <DialogFrame
        title="Your recovery key"
        onClose={onClose}
        error={marking.error}
        foot={
          <>
            <button type="button" class="button" onClick={onClose}>
              {firstTime ? 'Remind me later' : 'Close'}
            </button>
            <button type="button" class="button primary" disabled={working} onClick={() => void saved()}>
              I've saved it
            </button>
          </>
        }
      >
        <p class="dialog-text">
          Tanglewick encrypts the mail it keeps on this computer. If {system} is reinstalled or this drive moves to another computer,
          you'll need this key to read mail that is kept only here. Mail on your email provider's servers can always be downloaded
          again.
        </p>
        <p class="recovery-code mono selectable">{code}</p>
        <div class="card-buttons recovery-buttons">
          <button type="button" class="button" disabled={working} onClick={() => void saveToFile()}>
            <Icon name="download" size={16} />
            Save to a file
          </button>
          <button type="button" class="button" onClick={() => window.print()}>
            <Icon name="printer" size={16} />
            Print
          </button>
          <button type="button" class="button" disabled={working} onClick={() => void copy()}>
            <Icon name="copy" size={16} />
            Copy
          </button>
        </div>
        {hint && (
          <p class={hint.failed ? 'recovery-hint failed' : 'muted recovery-hint'} role={hint.failed ? 'alert' : undefined}>
            {hint.text}
          </p>
        )}
      </DialogFrame>
      <div class="print-sheet">
        <h1>Tanglewick recovery key</h1>
        <p class="print-code">{code}</p>
        <p>
          Tanglewick asks for this key if {system} is reinstalled or the drive moves to another computer, to unlock mail kept only
          on that computer. Keep it somewhere safe, away from the computer itself.
        </p>
      </div>
    </div>
  );
}
