import { useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { DialogButtons } from '../frame/dialog-buttons';
import { DialogFrame } from '../frame/dialog-frame';
import { useRunning } from '../frame/use-running';
import { Icon } from '../icons/icon';

/** Chooses a backup file and its password, then starts the restore; the
 *  job bar shows how it goes. */
export function RestoreDialog({ onClose }: { onClose: () => void }) {
  const [path, setPath] = useState<string | null>(null);
  const [password, setPassword] = useState('');
  const [pickError, setPickError] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const { running, error, start } = useRunning(onClose);
  const pick = async () => {
    setPickError('');
    try {
      const chosen = await call('backup_pick');
      if (chosen === null) return;
      setPath(chosen);
      // The field appears with the path; it takes the focus once drawn.
      requestAnimationFrame(() => field.current?.focus());
    } catch (e) {
      setPickError(errorText(e));
    }
  };
  const disabled = running || path === null || password === '';
  const restore = () => {
    if (!disabled) void start(async () => void (await call('backup_restore', { password })));
  };
  return (
    <div class="job-dialog-layer">
      <DialogFrame
        title="Restore a backup"
        busy={running}
        onClose={onClose}
        error={error || pickError}
        foot={<DialogButtons ok="Restore" running={running} disabled={disabled} onCancel={onClose} onOk={restore} />}
      >
        <p class="dialog-text">
          The backup's folders "On this computer" and their mail are added to this Tanglewick, and its accounts are added if they are
          not here already. Nothing here is removed. Accounts that are new here need their password typed again.
        </p>
        <div class="restore-pick">
          <button type="button" class="button" disabled={running} onClick={() => void pick()}>
            <Icon name="file" size={17} />
            {path === null ? 'Choose the backup file' : 'Choose another file'}
          </button>
          {path !== null && <span class="restore-path selectable">{path}</span>}
        </div>
        {path !== null && (
          <label class="field">
            <span>The backup's password</span>
            <input
              ref={field}
              type="password"
              autocomplete="off"
              value={password}
              onInput={(e) => setPassword(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  restore();
                }
              }}
            />
          </label>
        )}
      </DialogFrame>
    </div>
  );
}
