import { useEffect, useRef, useState } from 'preact/hooks';
import { call } from '../commands';
import { DialogButtons } from '../frame/dialog-buttons';
import { DialogFrame } from '../frame/dialog-frame';
import { useRunning } from '../frame/use-running';
import { formatNumber } from '../format/numbers';
import type { Account, FolderInfo } from '../records';
import { exportableFolders, exportFolderName } from './job-texts';

interface ExportDialogProps {
  accounts: Account[];
  folders: FolderInfo[];
  /** The folders checked at the start; all of them when absent. */
  folderIds?: readonly number[];
  onClose: () => void;
}

type Format = 'mbox' | 'eml';

/** Chooses folders of any account and a file format, then asks the program
 *  where to write them; the job bar shows the rest. */
export function ExportDialog({ accounts, folders, folderIds, onClose }: ExportDialogProps) {
  const exportable = exportableFolders(folders);
  const [checked, setChecked] = useState<ReadonlySet<number>>(
    () => new Set(folderIds ? exportable.filter((f) => folderIds.includes(f.id)).map((f) => f.id) : exportable.map((f) => f.id)),
  );
  const [format, setFormat] = useState<Format>('mbox');
  const { running, error, start } = useRunning(() => {});
  const list = useRef<HTMLDivElement>(null);
  // A folder chosen in its menu may lie far down the list: it is shown.
  useEffect(() => list.current?.querySelector('input:checked')?.closest('label')?.scrollIntoView({ block: 'nearest' }), []);
  const groups = accounts
    .map((account) => ({ account, folders: exportable.filter((f) => f.account_id === account.id) }))
    .filter((g) => g.folders.length > 0);

  const setAll = (ids: number[], on: boolean) =>
    setChecked((c) => {
      const next = new Set(c);
      for (const id of ids) {
        if (on) next.add(id);
        else next.delete(id);
      }
      return next;
    });

  // In the order shown, so that the export's folders come out in that order.
  const chosen = groups.flatMap((g) => g.folders.filter((f) => checked.has(f.id)).map((f) => f.id));
  const exportNow = () =>
    void start(async () => {
      // false: the user cancelled the folder dialog, and may choose again.
      if (await call('export_mail', { folderIds: chosen, format })) onClose();
    });

  return (
    <div class="job-dialog-layer">
      <DialogFrame
        title="Export mail"
        busy={running}
        onClose={onClose}
        error={error}
        foot={
          <DialogButtons ok="Choose where and export" running={running} disabled={running || chosen.length === 0} onCancel={onClose} onOk={exportNow} />
        }
      >
        <p class="dialog-text">
          Writes standard files that any email app can open: one <b>.mbox</b> file per folder (Thunderbird, Apple Mail and most
          others import these), or one <b>.eml</b> file per message.
        </p>
        <div class="export-list" ref={list}>
          {groups.map(({ account, folders: own }) => {
            const ids = own.map((f) => f.id);
            const all = ids.every((id) => checked.has(id));
            return (
              <div class="export-account" key={account.id}>
                <label class="check export-account-check">
                  <input type="checkbox" checked={all} onChange={() => setAll(ids, !all)} />
                  <span class="dot" style={{ background: account.color }} />
                  <span>{account.name}</span>
                </label>
                {own.map((f) => (
                  <label class="check export-folder" key={f.id}>
                    <input type="checkbox" checked={checked.has(f.id)} onChange={() => setAll([f.id], !checked.has(f.id))} />
                    <span class="export-folder-name">{exportFolderName(f)}</span>
                    <small class="muted">{formatNumber(f.total)}</small>
                  </label>
                ))}
              </div>
            );
          })}
        </div>
        <div class="export-formats" role="radiogroup">
          <label class="check">
            <input type="radio" name="export-format" checked={format === 'mbox'} onChange={() => setFormat('mbox')} />
            One .mbox file per folder
          </label>
          <label class="check">
            <input type="radio" name="export-format" checked={format === 'eml'} onChange={() => setFormat('eml')} />
            One .eml file per message
          </label>
        </div>
        <p class="settings-note">These files are not encrypted. Anyone who can open them can read your mail.</p>
      </DialogFrame>
    </div>
  );
}
