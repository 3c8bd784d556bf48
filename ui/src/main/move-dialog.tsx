import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { DialogFrame } from '../frame/dialog-frame';
import { plainPath, roleLabel } from '../format/folders';
import { Icon, type IconName } from '../icons/icon';
import type { Account, FolderInfo } from '../records';

const roleRank = ['inbox', 'starred', 'drafts', 'sent', 'archive', 'junk', 'trash'];
const roleIcons: Record<string, IconName> = {
  inbox: 'inbox',
  drafts: 'file',
  sent: 'send',
  archive: 'archive',
  junk: 'spam',
  trash: 'trash',
};

function rank(f: FolderInfo): number {
  const at = roleRank.indexOf(f.role);
  return at < 0 ? roleRank.length : at;
}

/** The folders messages of `accountId` can move to, in the dialog's order,
 *  kept by the filter text (label or path, any case). */
export function moveChoices(folders: readonly FolderInfo[], accountId: number | null, filter: string): FolderInfo[] {
  const text = filter.trim().toLowerCase();
  return folders
    .filter((f) => f.account_id === accountId && f.selectable)
    .filter((f) => !text || roleLabel(f.role).toLowerCase().includes(text) || plainPath(f.path).toLowerCase().includes(text))
    .sort((a, b) => rank(a) - rank(b) || a.path.localeCompare(b.path));
}

interface MoveDialogProps {
  accounts: Account[];
  folders: FolderInfo[];
  accountId: number | null;
  onMove: (folderId: number) => void;
  onClose: () => void;
}

/** Chooses the folder that messages move to. */
export function MoveDialog({ accounts, folders, accountId, onMove, onClose }: MoveDialogProps) {
  const [account, setAccount] = useState(accountId ?? accounts[0]?.id ?? null);
  const [filter, setFilter] = useState('');
  const find = useRef<HTMLInputElement>(null);
  // Focused in the commit that draws it: keys typed the moment it appears land in it.
  useLayoutEffect(() => find.current?.focus(), []);
  const choices = moveChoices(folders, account, filter);
  const pick = (f: FolderInfo) => {
    onClose();
    onMove(f.id);
  };
  return (
    <DialogFrame title="Move to folder" onClose={onClose}>
      {accounts.length > 1 && (
        <label class="field">
          <span>Account</span>
          <select value={String(account)} onChange={(e) => setAccount(Number(e.currentTarget.value))}>
            {accounts.map((a) => (
              <option key={a.id} value={String(a.id)}>
                {a.name}
              </option>
            ))}
          </select>
        </label>
      )}
      <input
        ref={find}
        class="find-field"
        type="text"
        placeholder="Find a folder"
        value={filter}
        onInput={(e) => setFilter(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && filter.trim() && choices[0]) pick(choices[0]);
        }}
      />
      <div class="move-list">
        {choices.length === 0 && <p class="muted">No folder matches.</p>}
        {choices.map((f, i) => (
          <button
            type="button"
            key={f.id}
            class={i === 0 && filter.trim() ? 'move-item highlighted' : 'move-item'}
            onClick={() => pick(f)}
          >
            <Icon name={f.local ? 'monitor' : (roleIcons[f.role] ?? 'folder')} size={17} />
            <span>{f.role ? roleLabel(f.role) : plainPath(f.path)}</span>
            {f.local && <span class="muted"> · on this computer</span>}
          </button>
        ))}
      </div>
    </DialogFrame>
  );
}
