import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { call } from '../commands';
import { DialogButtons } from '../frame/dialog-buttons';
import { DialogFrame } from '../frame/dialog-frame';
import { useRunning } from '../frame/use-running';
import { backupPasswordNote, backupPasswordReady } from './job-texts';

/** Asks for the backup's password twice, then where to save the backup. */
export function BackupDialog({ onClose }: { onClose: () => void }) {
  const [password, setPassword] = useState('');
  const [again, setAgain] = useState('');
  const first = useRef<HTMLInputElement>(null);
  const { running, error, start } = useRunning(() => {});
  // Focused in the commit that draws it: keys typed the moment it appears land in it.
  useLayoutEffect(() => first.current?.focus(), []);
  const note = backupPasswordNote(password, again);
  const ready = !running && backupPasswordReady(password, again);
  const backUp = () =>
    void start(async () => {
      if (await call('backup_create', { password })) onClose();
    });
  return (
    <div class="job-dialog-layer">
      <DialogFrame
        title="Back up"
        busy={running}
        onClose={onClose}
        error={error}
        foot={<DialogButtons ok="Choose where and back up" running={running} disabled={!ready} onCancel={onClose} onOk={backUp} />}
      >
        <p class="dialog-text">
          Saves what can't be downloaded again into one file: every folder "On this computer" with its mail, your accounts (without
          their passwords) and settings. Mail on your email provider's servers is not included; it downloads again by itself.
          Restore the file on any computer with Tanglewick.
        </p>
        <div class="job-fields">
          <label class="field">
            <span>Password for the backup</span>
            <input ref={first} type="password" autocomplete="new-password" value={password} onInput={(e) => setPassword(e.currentTarget.value)} />
          </label>
          <label class="field">
            <span>The same password again</span>
            <input type="password" autocomplete="new-password" value={again} onInput={(e) => setAgain(e.currentTarget.value)} />
          </label>
        </div>
        <p class="settings-hint muted">Without this password the backup can't be opened, by anyone, including you. It is not the recovery key.</p>
        {note && <p class="job-password-note">{note}</p>}
      </DialogFrame>
    </div>
  );
}
