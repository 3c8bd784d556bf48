import type { ComponentChildren } from 'preact';
import { ActivityBars } from '../frame/activity-bars';
import { folderTree, roleLabel, type TreeFolder } from '../format/folders';
import { formatNumber } from '../format/numbers';
import { Icon, type IconName } from '../icons/icon';
import type { Account, FolderInfo, SyncStatus, ViewChoice } from '../records';
import { useDropTarget } from './drop-target';
import { SyncPanel } from './sync-panel';

const roleOrder = ['inbox', 'starred', 'drafts', 'sent', 'archive', 'junk', 'trash'] as const;
const roleIcons: Record<(typeof roleOrder)[number], IconName> = {
  inbox: 'inbox',
  starred: 'star',
  drafts: 'file',
  sent: 'send',
  archive: 'archive',
  junk: 'spam',
  trash: 'trash',
};

export interface SidebarProps {
  accounts: Account[];
  folders: FolderInfo[];
  view: ViewChoice;
  searching: boolean;
  syncStatus: ReadonlyMap<number, SyncStatus>;
  onChoose: (view: ViewChoice) => void;
  onDropToFolder: (ids: number[], folderId: number) => void;
  onDropToRole: (ids: number[], role: 'archive' | 'junk' | 'trash') => void;
  onSyncNow: () => void;
}

interface ItemProps {
  icon?: IconName;
  dot?: string;
  label: string;
  title?: string;
  count?: number;
  active?: boolean;
  disabled?: boolean;
  indent?: number;
  onClick: () => void;
  onDrop?: ((ids: number[]) => void) | null;
  children?: ComponentChildren;
}

function Item({ icon, dot, label, title, count = 0, active = false, disabled = false, indent = 0, onClick, onDrop = null }: ItemProps) {
  const drop = useDropTarget(disabled ? null : onDrop);
  let className = 'side-item';
  if (active) className += ' active';
  if (drop.over) className += ' drop-over';
  return (
    <button
      type="button"
      class={className}
      title={title}
      disabled={disabled}
      style={indent ? { paddingLeft: `${indent}px` } : undefined}
      onClick={onClick}
      {...drop.handlers}
    >
      {icon && <Icon name={icon} size={17} />}
      {dot && <span class="dot" style={{ background: dot }} />}
      <span class="side-label">{label}</span>
      {count > 0 && <span class="counter">{formatNumber(count)}</span>}
    </button>
  );
}

function isShown(view: ViewChoice, kind: string, roleOrFolder: string | number): boolean {
  if (view.kind === 'starred') return kind === 'starred';
  if (view.kind === 'role') return kind === 'role' && view.role === roleOrFolder;
  return kind === 'folder' && view.folder_id === roleOrFolder;
}

/** Accounts, folders and the synchronisation panel at the left. */
export function Sidebar(props: SidebarProps) {
  const { accounts, folders, view, searching, syncStatus, onChoose } = props;
  const accountId = view.account_id;
  const inScope = folders.filter((f) => accountId === null || f.account_id === accountId);
  const several = accounts.length > 1;
  const colourOf = new Map(accounts.map((a) => [a.id, a.color]));
  const labelOf = new Map(accounts.map((a) => [a.id, a.name]));
  const unreadInbox = (id: number | null) =>
    folders.filter((f) => f.role === 'inbox' && (id === null || f.account_id === id)).reduce((n, f) => n + f.unread, 0);
  const chooseAccount = (id: number | null) =>
    onChoose(view.kind === 'folder' ? { account_id: id, kind: 'role', role: 'inbox' } : { ...view, account_id: id });
  const active = (kind: string, key: string | number) => !searching && isShown(view, kind, key);
  const shownSyncing = [...syncStatus.values()].some((s) => s.state === 'syncing' && labelOf.has(s.account_id));

  const roleDrop = (role: string): ((ids: number[]) => void) | null => {
    if (role === 'archive' || role === 'junk' || role === 'trash') return (ids) => props.onDropToRole(ids, role);
    const inboxes = inScope.filter((f) => f.role === 'inbox');
    if (role === 'inbox' && inboxes.length === 1) return (ids) => props.onDropToFolder(ids, inboxes[0]!.id);
    return null;
  };

  const treeItem = ({ folder, leaf, depth }: TreeFolder, local: boolean) => {
    const where = several ? `${folder.path} — ${labelOf.get(folder.account_id) ?? ''}` : folder.path;
    return (
      <Item
        key={folder.id}
        icon={local ? 'monitor' : 'folder'}
        label={leaf}
        title={local ? `${where}, on this computer` : where}
        count={folder.unread}
        indent={18 + 18 * depth}
        disabled={!local && !folder.selectable}
        active={active('folder', folder.id)}
        onClick={() => onChoose({ account_id: accountId, kind: 'folder', folder_id: folder.id })}
        onDrop={local || folder.selectable ? (ids) => props.onDropToFolder(ids, folder.id) : null}
        {...(accountId === null && several ? { dot: colourOf.get(folder.account_id) ?? '' } : {})}
      />
    );
  };
  const serverTree = folderTree(folders, accountId, false);
  const localTree = folderTree(folders, accountId, true);

  return (
    <nav class="sidebar">
      <div class="side-scroll">
        <div class="side-head">
          <span>Accounts</span>
          <ActivityBars active={shownSyncing} />
        </div>
        {several && (
          <Item icon="users" label="All accounts" count={unreadInbox(null)} active={!searching && accountId === null} onClick={() => chooseAccount(null)} />
        )}
        {accounts.map((a) => (
          <Item
            key={a.id}
            dot={a.color}
            label={a.name}
            title={a.email}
            count={unreadInbox(a.id)}
            active={!searching && accountId === a.id}
            onClick={() => chooseAccount(a.id)}
          />
        ))}
        <div class="side-head">
          <span>Folders</span>
        </div>
        {roleOrder
          .filter((role) => role === 'inbox' || role === 'starred' || inScope.some((f) => f.role === role))
          .map((role) => {
            const ofRole = inScope.filter((f) => f.role === role);
            const count = role === 'inbox' ? ofRole.reduce((n, f) => n + f.unread, 0) : role === 'drafts' ? ofRole.reduce((n, f) => n + f.total, 0) : 0;
            const choice: ViewChoice = role === 'starred' ? { account_id: accountId, kind: 'starred' } : { account_id: accountId, kind: 'role', role };
            return (
              <Item
                key={role}
                icon={roleIcons[role]}
                label={roleLabel(role)}
                count={count}
                active={active(role === 'starred' ? 'starred' : 'role', role)}
                onClick={() => onChoose(choice)}
                onDrop={roleDrop(role)}
              />
            );
          })}
        <div class="side-head">
          <span>Projects</span>
        </div>
        {serverTree.map((t) => treeItem(t, false))}
        {localTree.length > 0 && (
          <>
            <div class="side-head" title="Folders kept only in Tanglewick on this computer, not on the mail server">
              <span>On this computer</span>
            </div>
            {localTree.map((t) => treeItem(t, true))}
          </>
        )}
      </div>
      <SyncPanel accounts={accounts} syncStatus={syncStatus} onSyncNow={props.onSyncNow} />
      <div class="side-foot">
        <Item icon="settings" label="Settings" onClick={() => {}} />
      </div>
    </nav>
  );
}
