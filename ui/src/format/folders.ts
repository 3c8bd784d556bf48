import type { FolderInfo } from '../records';

const roleLabels: Readonly<Record<string, string>> = {
  inbox: 'Inbox',
  starred: 'Starred',
  drafts: 'Drafts',
  sent: 'Sent',
  archive: 'Archive',
  junk: 'Spam',
  trash: 'Bin',
};

/** The name shown for a folder role; an unknown role is shown unchanged. */
export function roleLabel(role: string): string {
  return Object.hasOwn(roleLabels, role) ? roleLabels[role]! : role;
}

type FolderNaming = Pick<FolderInfo, 'role' | 'path' | 'delim'>;

// The store marks the paths of folders kept on this computer so that no
// server mailbox can share one; the user never sees the mark.
const localPathMark = '\u0000local/';

/** A folder path without the local folders' mark. */
export function plainPath(path: string): string {
  return path.startsWith(localPathMark) ? path.slice(localPathMark.length) : path;
}

/** A folder path as the user reads it: without the local folders' mark,
 *  with " › " between its parts. */
export function pathShown(path: string): string {
  return plainPath(path).split('/').join(' › ');
}

/** The last part of the path after the hierarchy delimiter, or the whole
 *  path without one. */
export function leafName(folder: Pick<FolderInfo, 'path' | 'delim'>): string {
  const { path, delim } = folder;
  if (!delim) return path;
  const at = path.lastIndexOf(delim);
  return at < 0 ? path : path.slice(at + delim.length);
}

/** A folder's label: its role's label, else its leaf name. */
export function folderLabel(folder: FolderNaming): string {
  return folder.role ? roleLabel(folder.role) : leafName(folder);
}

export interface TreeFolder {
  folder: FolderInfo;
  leaf: string;
  depth: number;
}

const pathOrder = new Intl.Collator(undefined, { sensitivity: 'base' });

// The proper prefixes of a path, cut at its delimiter: "a/b/c" -> "a", "a/b".
function pathPrefixes(path: string, delim: string | null): string[] {
  if (!delim) return [];
  const prefixes: string[] = [];
  for (let at = path.indexOf(delim); at >= 0; at = path.indexOf(delim, at + delim.length)) {
    prefixes.push(path.slice(0, at));
  }
  return prefixes;
}

/** The folders without a role whose local flag is `local`, of one account
 *  (or all when null), each with its leaf name and its depth: how many of
 *  its path's prefixes are folders of the same account in this set. Sorted
 *  by account, then by path without regard to case or accents. */
export function folderTree(folders: FolderInfo[], accountId: number | null, local: boolean): TreeFolder[] {
  const chosen = folders.filter(
    (f) => !f.role && f.local === local && (accountId === null || f.account_id === accountId),
  );
  const paths = new Set(chosen.map((f) => `${f.account_id}\n${f.path}`));
  return chosen
    .map((folder) => ({
      folder,
      leaf: leafName(folder),
      depth: pathPrefixes(folder.path, folder.delim).filter((p) => paths.has(`${folder.account_id}\n${p}`)).length,
    }))
    .sort((a, b) => a.folder.account_id - b.folder.account_id || pathOrder.compare(a.folder.path, b.folder.path));
}
