import { useState } from 'preact/hooks';
import type { Account, FolderInfo } from '../records';
import { BackupDialog } from './backup-dialog';
import { ExportDialog } from './export-dialog';
import { RestoreDialog } from './restore-dialog';

type Open = 'export' | 'backup' | 'restore' | null;

/** The general settings' section that keeps mail kept only here safe:
 *  export, backup and restore, each in its own dialog over the settings. */
export function ExportBackupSection({ accounts, folders }: { accounts: Account[]; folders: FolderInfo[] }) {
  const [open, setOpen] = useState<Open>(null);
  const close = () => setOpen(null);
  return (
    <section class="settings-section export-backup-section">
      <h3 class="settings-heading">Export and backup</h3>
      <p class="settings-hint muted">
        Mail kept only on this computer exists nowhere else. Back it up from time to time, or export it to files any email app can open.
      </p>
      <div class="card-buttons">
        <button type="button" class="button" onClick={() => setOpen('export')}>
          Export mail…
        </button>
        <button type="button" class="button" onClick={() => setOpen('backup')}>
          Back up…
        </button>
        <button type="button" class="button" onClick={() => setOpen('restore')}>
          Restore a backup…
        </button>
      </div>
      {open === 'export' && <ExportDialog accounts={accounts} folders={folders} onClose={close} />}
      {open === 'backup' && <BackupDialog onClose={close} />}
      {open === 'restore' && <RestoreDialog onClose={close} />}
    </section>
  );
}
