import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { ActivityBars } from '../frame/activity-bars';
import { viewerBuild } from '../flavour';
import { folderTree, plainPath, roleLabel, type TreeFolder } from '../format/folders';
import { formatNumber } from '../format/numbers';
import { Icon, type IconName } from '../icons/icon';
import { JobBar } from '../jobs/job-bar';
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
  onFolderMenu: (folder: FolderInfo, x: number, y: number) => void;
  /** The "New folder" button or item, clicked at (x, y). */
  onNewFolderMenu: (x: number, y: number) => void;
  onNewLocalFolder: () => void;
  onSettings: () => void;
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
  faint?: boolean;
  onClick: (e: MouseEvent) => void;
  onMenu?: (e: MouseEvent) => void;
  onDrop?: ((ids: number[]) => void) | null;
  children?: ComponentChildren;
}

function Item({ icon, dot, label, title, count = 0, active = false, disabled = false, faint = false, indent = 0, onClick, onMenu, onDrop = null }: ItemProps) {
  const drop = useDropTarget(disabled ? null : onDrop);
  let className = 'side-item';
  if (active) className += ' active';
  if (faint) className += ' faint';
  if (drop.over) className += ' drop-over';
  return (
    <button
      type="button"
      class={className}
      title={title}
      disabled={disabled}
      style={indent ? { paddingLeft: `${indent}px` } : undefined}
      onClick={onClick}
      onContextMenu={
        onMenu &&
        ((e: MouseEvent) => {
          e.preventDefault();
          onMenu(e);
        })
      }
      {...drop.handlers}
    >
      {icon && <Icon name={icon} size={17} />}
      {dot && <span class="dot" style={{ background: dot }} />}
      <span class="side-label">{label}</span>
      {count > 0 && <span class="counter">{formatNumber(count)}</span>}
    </button>
  );
}

interface HeadProps {
  label: string;
  title?: string;
  collapsed?: boolean;
  onCollapse?: () => void;
  children?: ComponentChildren;
}

/** A section's head: its name, its own buttons, and the collapse button. */
function Head({ label, title, collapsed = false, onCollapse, children }: HeadProps) {
  return (
    <div class="side-head" title={title}>
      <span>{label}</span>
      <span class="side-head-tools">
        {children}
        {onCollapse && (
          <button type="button" class="icon-button small" title={collapsed ? 'Expand' : 'Collapse'} onClick={onCollapse}>
            <Icon name={collapsed ? 'chevDown' : 'chevUp'} size={15} />
          </button>
        )}
      </span>
    </div>
  );
}

type Section = 'folders' | 'projects' | 'local';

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
  const [collapsed, setCollapsed] = useState<ReadonlySet<Section>>(new Set());
  const isOpen = (section: Section) => !collapsed.has(section);
  const toggle = (section: Section) => () =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (!next.delete(section)) next.add(section);
      return next;
    });
  const shownSyncing = [...syncStatus.values()].some((s) => s.state === 'syncing' && labelOf.has(s.account_id));

  const roleDrop = (role: string): ((ids: number[]) => void) | null => {
    if (role === 'archive' || role === 'junk' || role === 'trash') return (ids) => props.onDropToRole(ids, role);
    const inboxes = inScope.filter((f) => f.role === 'inbox');
    if (role === 'inbox' && inboxes.length === 1) return (ids) => props.onDropToFolder(ids, inboxes[0]!.id);
    return null;
  };

  const treeItem = ({ folder, leaf, depth }: TreeFolder, local: boolean) => {
    const path = plainPath(folder.path);
    const where = several ? `${path} — ${labelOf.get(folder.account_id) ?? ''}` : path;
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
        onMenu={(e) => props.onFolderMenu(folder, e.clientX, e.clientY)}
        {...(accountId === null && several ? { dot: colourOf.get(folder.account_id) ?? '' } : {})}
      />
    );
  };
  const serverTree = folderTree(folders, accountId, false);
  const localTree = folderTree(folders, accountId, true);

  return (
    <nav class="sidebar">
      <div class="side-scroll">
        <Head label="Accounts">
          <ActivityBars active={shownSyncing} />
        </Head>
        {several && (
          <Item icon="users" label="All accounts" active={!searching && accountId === null} onClick={() => chooseAccount(null)} />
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
        <Head label="Folders" collapsed={!isOpen('folders')} onCollapse={toggle('folders')} />
        {isOpen('folders') && roleOrder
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
        <Head label="Projects" collapsed={!isOpen('projects')} onCollapse={toggle('projects')}>
          <button type="button" class="icon-button small" title="New folder" onClick={(e) => props.onNewFolderMenu(e.clientX, e.clientY)}>
            <Icon name="plus" size={15} />
          </button>
        </Head>
        {isOpen('projects') && serverTree.map((t) => treeItem(t, false))}
        {isOpen('projects') && serverTree.length === 0 && (
          <Item icon="plus" label="New folder" faint onClick={(e) => props.onNewFolderMenu(e.clientX, e.clientY)} />
        )}
        {localTree.length > 0 && (
          <>
            <Head
              label="On this computer"
              title="Folders kept only in Tanglewick on this computer, not on the mail server"
              collapsed={!isOpen('local')}
              onCollapse={toggle('local')}
            >
              <button type="button" class="icon-button small" title="New folder on this computer" onClick={props.onNewLocalFolder}>
                <Icon name="plus" size={15} />
              </button>
            </Head>
            {isOpen('local') && localTree.map((t) => treeItem(t, true))}
          </>
        )}
      </div>
      {!viewerBuild && <JobBar />}
      <SyncPanel accounts={accounts} syncStatus={syncStatus} onSyncNow={props.onSyncNow} />
      <div class="side-foot">
        <Item icon="settings" label="Settings" onClick={props.onSettings} />
      </div>
    </nav>
  );
}
