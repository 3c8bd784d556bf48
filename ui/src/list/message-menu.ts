// The menu of a right click on a message row. It acts on the selection;
// what it offers depends on the clicked row.
import type { MenuItem } from '../frame/context-menu';
import type { MessageRow } from '../records';

export type ComposeMode = 'new' | 'reply' | 'reply_all' | 'forward' | 'draft';

export interface MessageActions {
  compose: (mode: ComposeMode, id: number | null) => void;
  openInWindow: (id: number) => void;
  setFlag: (ids: number[], flag: 'seen' | 'flagged', value: boolean) => void;
  chooseFolder: (ids: number[]) => void;
  moveToRole: (ids: number[], role: 'archive' | 'junk' | 'trash') => void;
}

const separator: MenuItem = {};

export function messageMenuItems(clicked: MessageRow, ids: number[], act: MessageActions): MenuItem[] {
  const items: MenuItem[] = [];
  if (ids.length === 1) {
    const id = ids[0]!;
    if (clicked.draft) {
      items.push({ label: 'Edit draft', icon: 'edit', action: () => act.compose('draft', id) });
    } else {
      items.push(
        { label: 'Reply', icon: 'reply', action: () => act.compose('reply', id) },
        { label: 'Reply to all', icon: 'replyAll', action: () => act.compose('reply_all', id) },
        { label: 'Forward', icon: 'forward', action: () => act.compose('forward', id) },
      );
    }
    items.push({ label: 'Open in new window', icon: 'popout', action: () => act.openInWindow(id) }, separator);
  }
  items.push(
    clicked.seen
      ? { label: 'Mark as unread', icon: 'mail', action: () => act.setFlag(ids, 'seen', false) }
      : { label: 'Mark as read', icon: 'mailOpen', action: () => act.setFlag(ids, 'seen', true) },
    clicked.flagged
      ? { label: 'Remove star', icon: 'star', action: () => act.setFlag(ids, 'flagged', false) }
      : { label: 'Add star', icon: 'star', action: () => act.setFlag(ids, 'flagged', true) },
    separator,
    { label: 'Move to…', icon: 'folder', action: () => act.chooseFolder(ids) },
  );
  if (clicked.folder_role !== 'archive') items.push({ label: 'Archive', icon: 'archive', action: () => act.moveToRole(ids, 'archive') });
  if (clicked.folder_role !== 'junk') items.push({ label: 'Mark as spam', icon: 'spam', action: () => act.moveToRole(ids, 'junk') });
  items.push({
    label: clicked.folder_role === 'trash' ? 'Delete forever' : 'Delete',
    icon: 'trash',
    danger: true,
    action: () => act.moveToRole(ids, 'trash'),
  });
  return items;
}
