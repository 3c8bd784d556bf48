// The list commands' `View`: the page's view plus its order. In a sent or
// drafts view the sender column lists recipients, so "from" sorts by "to".
import type { FolderInfo, View, ViewChoice } from '../records';
import type { Sort } from './columns';

const recipientRoles: readonly string[] = ['sent', 'drafts'];

export function showsRecipients(role: string): boolean {
  return recipientRoles.includes(role);
}

/** True when the view shows a sent or drafts folder (by role or by its
 *  folder's role). */
export function isRecipientView(view: ViewChoice, folders: readonly FolderInfo[]): boolean {
  if (view.kind === 'role') return showsRecipients(view.role);
  if (view.kind === 'folder') return showsRecipients(folders.find((f) => f.id === view.folder_id)?.role ?? '');
  return false;
}

export function viewWithSort(view: ViewChoice, sort: Sort, folders: readonly FolderInfo[]): View {
  return {
    account_id: view.account_id,
    kind: view.kind,
    role: view.kind === 'role' ? view.role : null,
    folder_id: view.kind === 'folder' ? view.folder_id : null,
    sort: sort.key === 'from' && isRecipientView(view, folders) ? 'to' : sort.key,
    desc: sort.desc,
  };
}

export function sameView(a: ViewChoice, b: ViewChoice): boolean {
  if (a.account_id !== b.account_id || a.kind !== b.kind) return false;
  if (a.kind === 'role' && b.kind === 'role') return a.role === b.role;
  if (a.kind === 'folder' && b.kind === 'folder') return a.folder_id === b.folder_id;
  return true;
}
