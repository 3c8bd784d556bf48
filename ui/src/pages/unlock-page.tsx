import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { LogoWide } from '../frame/logo';
import { Icon } from '../icons/icon';
import { platformWords } from '../platform';
import { unlockView } from '../unlock/unlock-state';
import { useUnlockState } from '../unlock/use-unlock-state';

function ErrorNote({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p class="unlock-error" role="alert">
      {text}
    </p>
  );
}

/** First step: the recovery key typed in. */
function KeyStep({ onNoKey }: { onNoKey: () => void }) {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);

  // Shown whenever the state becomes "unlock", and on the way back.
  useLayoutEffect(() => field.current?.focus(), []);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy || code.trim() === '') return;
    setBusy(true);
    setError('');
    try {
      // On success the main window replaces this one, or the state turns to
      // "encrypting": nothing more to do here.
      await call('unlock_store', { code });
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
      field.current?.focus();
    }
  };

  return (
    <form class="unlock-step" onSubmit={(e) => void submit(e)}>
      <h1>Unlock your mail</h1>
      <p>
        The key that unlocks the mail on this computer is missing. That happens when {platformWords.systemName} has been reinstalled, this
        drive has moved to another computer, or you are signed in to a different {platformWords.accountWord} account.
      </p>
      <p>Type the recovery key you saved when you set up Tanglewick.</p>
      <input
        ref={field}
        class="unlock-code mono"
        aria-label="Recovery key"
        placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
        value={code}
        readOnly={busy}
        spellcheck={false}
        autocomplete="off"
        autocapitalize="characters"
        autocorrect="off"
        onInput={(e) => setCode(e.currentTarget.value.toUpperCase())}
      />
      <ErrorNote text={error} />
      <div class="unlock-actions">
        <button type="button" class="button link" onClick={onNoKey}>
          I don't have the recovery key
        </button>
        <button type="submit" class="button primary" disabled={busy || code.trim() === ''}>
          {busy ? 'Unlocking…' : 'Unlock'}
        </button>
      </div>
    </form>
  );
}

/** Second step: starting again with an empty store. */
function StartAgainStep({ onBack }: { onBack: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const startAgain = async () => {
    setBusy(true);
    setError('');
    try {
      await call('start_again');
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };
  return (
    <div class="unlock-step">
      <h1>Start again without the key?</h1>
      <p>Tanglewick starts with nothing on this computer. Add your accounts again and your mail is downloaded again from your email provider.</p>
      <p>
        <strong>Mail kept only on this computer and unsent drafts cannot be read without the recovery key.</strong> They are moved to a folder
        named "Locked mail, set aside…" in Tanglewick's folder, in case the key turns up later.
      </p>
      <ErrorNote text={error} />
      <div class="unlock-actions end">
        <button type="button" class="button" disabled={busy} onClick={onBack}>
          Back
        </button>
        <button type="button" class="button danger" disabled={busy} onClick={() => void startAgain()}>
          {busy ? 'Starting…' : 'Start again'}
        </button>
      </div>
    </div>
  );
}

function Encrypting() {
  return (
    <div class="unlock-step">
      <h1>Encrypting your mail</h1>
      <p>
        Tanglewick now encrypts everything it keeps on this computer. This happens only once, and takes a few seconds, or about a minute for
        a very large mailbox.
      </p>
      <div class="endless-stripe" role="progressbar" aria-label="Encrypting your mail" />
    </div>
  );
}

/** The unlock window: the state the program reports, and the two steps of
 *  unlocking with the recovery key or starting again without it. */
export function UnlockPage() {
  const view = unlockView(useUnlockState());
  const [step, setStep] = useState<'key' | 'start-again'>('key');
  return (
    <div class="unlock-view">
      <header class="unlock-bar">
        <div class="drag-fill" data-drag-region />
        {view.kind !== 'encrypting' && (
          <button
            type="button"
            class="window-button close"
            title="Close Tanglewick"
            onClick={() => void call('quit_app').catch(() => {})}
          >
            <Icon name="x" size={16} />
          </button>
        )}
      </header>
      <main class="unlock-main">
        <div class="unlock-logo">
          <LogoWide size={34} />
        </div>
        {view.kind === 'encrypting' && <Encrypting />}
        {view.kind === 'failed' && (
          <div class="unlock-step">
            <h1>Tanglewick could not open</h1>
            <p class="selectable">{view.text}</p>
          </div>
        )}
        {view.kind === 'unlock' && step === 'key' && <KeyStep onNoKey={() => setStep('start-again')} />}
        {view.kind === 'unlock' && step === 'start-again' && <StartAgainStep onBack={() => setStep('key')} />}
      </main>
    </div>
  );
}
