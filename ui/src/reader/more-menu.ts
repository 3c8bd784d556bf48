// The reader's "More" menu.
import type { MenuItem } from '../frame/context-menu';
import type { MessageDetail } from '../records';

export interface ReaderMoreActions {
  replyAll: () => void;
  markUnread: () => void;
  /** Offered only where folders can be chosen (the main window). */
  moveTo?: () => void;
  moveToRole: (role: 'archive' | 'junk' | 'trash') => void;
}

export function readerMoreItems(message: MessageDetail, act: ReaderMoreActions): MenuItem[] {
  const items: MenuItem[] = [
    { label: 'Reply to all', icon: 'replyAll', action: act.replyAll },
    { label: 'Mark as unread', icon: 'mail', action: act.markUnread },
    {},
  ];
  if (act.moveTo) items.push({ label: 'Move to…', icon: 'folder', action: act.moveTo });
  items.push(
    { label: 'Archive', icon: 'archive', action: () => act.moveToRole('archive') },
    { label: 'Mark as spam', icon: 'spam', action: () => act.moveToRole('junk') },
    {
      label: message.folder_role === 'trash' ? 'Delete forever' : 'Delete',
      icon: 'trash',
      danger: true,
      action: () => act.moveToRole('trash'),
    },
  );
  return items;
}

/** Where the menu opens for the "More" button: 200 px left of the button's
 *  right edge, 6 px below it. */
export function moreMenuAt(button: HTMLElement): { x: number; y: number } {
  const r = button.getBoundingClientRect();
  return { x: r.right - 200, y: r.bottom + 6 };
}
