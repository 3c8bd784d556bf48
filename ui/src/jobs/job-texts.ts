// What the job bar and the job dialogs say: headings, progress and the
// summary of a finished job.
import { pathShown, roleLabel } from '../format/folders';
import { countedWords, formatNumber } from '../format/numbers';
import type { FolderInfo, JobProgress } from '../records';

export type JobKind = 'export' | 'backup' | 'restore' | 'import';

const headings: Record<JobKind, string> = { export: 'Exporting', backup: 'Backing up', restore: 'Restoring', import: 'Importing' };
const nouns: Record<JobKind, string> = { export: 'Export', backup: 'Backup', restore: 'Restore', import: 'Import' };

const isKind = (kind: string): kind is JobKind => Object.hasOwn(headings, kind);

/** "Exporting" and so on; a kind this page does not know is shown as it is. */
export function jobHeading(kind: string): string {
  return isKind(kind) ? headings[kind] : kind;
}

export function jobNoun(kind: string): string {
  return isKind(kind) ? nouns[kind] : kind;
}

/** The progress bar's width in percent: whole, at most 100, 0 without a total. */
export function progressPercent(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.round((done * 100) / total));
}

// A result's fields arrive from the program; a missing or odd one reads as
// nothing rather than "undefined" or "NaN".
const numberOf = (result: Record<string, unknown>, key: string): number => {
  const n = result[key];
  return typeof n === 'number' && Number.isFinite(n) ? n : 0;
};
const textOf = (result: Record<string, unknown>, key: string): string => {
  const t = result[key];
  return typeof t === 'string' ? t : '';
};
const textsOf = (result: Record<string, unknown>, key: string): string[] => {
  const list = result[key];
  return Array.isArray(list) ? list.filter((t): t is string => typeof t === 'string') : [];
};


function resultText(kind: string, result: Record<string, unknown>): string {
  const messages = countedWords(numberOf(result, 'messages'), 'message');
  switch (kind) {
    case 'export': {
      const missing = numberOf(result, 'missing');
      const lost = missing > 0 ? ` ${countedWords(missing, 'message')} could not be read.` : '';
      return `Exported ${messages} from ${countedWords(numberOf(result, 'folders'), 'folder')} to ${textOf(result, 'folder')}.${lost}`;
    }
    case 'backup':
      return `Backed up ${messages} from ${countedWords(numberOf(result, 'folders'), 'folder')} on this computer, and ${countedWords(numberOf(result, 'accounts'), 'account')}, to ${textOf(result, 'file')}.`;
    case 'restore': {
      const here = numberOf(result, 'already_here');
      const names = textsOf(result, 'need_password');
      let text = `Restored ${messages}`;
      if (here !== 0) text += ` (${formatNumber(here)} were already here)`;
      text += '.';
      if (names.length > 0) text += ` Add the password for ${names.join(', ')} in Settings → Accounts → Edit.`;
      return text;
    }
    case 'import': {
      const here = numberOf(result, 'already_here');
      const unreadable = textsOf(result, 'unreadable');
      let text = `Imported ${messages} into ${pathShown(textOf(result, 'folder'))}`;
      if (here !== 0) text += ` (${formatNumber(here)} were already there)`;
      text += '.';
      if (unreadable.length > 0) text += ` Could not read: ${unreadable.join(', ')}.`;
      return text;
    }
    default:
      return `${jobNoun(kind)} finished.`;
  }
}

/** What a finished job did, or why it stopped. */
export function jobSummary(job: JobProgress): string {
  if (job.error === 'Cancelled') return `${jobNoun(job.kind)} cancelled.`;
  if (job.error !== null) return `${jobNoun(job.kind)} failed: ${job.error}`;
  return resultText(job.kind, job.result ?? {});
}

/** The name of a folder in the export dialog: a folder on this computer as
 *  "On this computer › Projects › 2024", a folder with a role by the role's
 *  label, any other by its path. */
export function exportFolderName(folder: Pick<FolderInfo, 'path' | 'name' | 'role' | 'local'>): string {
  if (folder.local) return `On this computer › ${pathShown(folder.path)}`;
  return folder.role ? roleLabel(folder.role) : folder.path;
}

const roleRank = ['inbox', 'starred', 'drafts', 'sent', 'archive', 'junk', 'trash'];

// Folders with a role first, in the sidebar's order, then the other server
// folders, then those kept on this computer.
function exportRank(folder: Pick<FolderInfo, 'role' | 'local'>): number {
  if (folder.local) return roleRank.length + 1;
  const at = roleRank.indexOf(folder.role);
  return at < 0 ? roleRank.length : at;
}

/** The folders that can be exported (those that can be opened, and every
 *  folder on this computer), in the export dialog's order: by account as
 *  given, then by kind, then by path. */
export function exportableFolders<F extends Pick<FolderInfo, 'account_id' | 'path' | 'role' | 'local' | 'selectable'>>(folders: readonly F[]): F[] {
  return folders
    .filter((f) => f.local || f.selectable)
    .sort((a, b) => exportRank(a) - exportRank(b) || a.path.localeCompare(b.path));
}

/** Characters as the user counts them (and as the program checks them):
 *  code points, not UTF-16 units. */
export function characterCount(text: string): number {
  return [...text].length;
}

export const minimumPasswordLength = 8;

/** The note under the backup's password fields, or '' when all is well. */
export function backupPasswordNote(password: string, again: string): string {
  const n = characterCount(password);
  if (n >= 1 && n < minimumPasswordLength) return 'At least 8 characters.';
  if (again !== '' && again !== password) return 'The two passwords are different.';
  return '';
}

/** Whether the two passwords may be used for a backup. */
export function backupPasswordReady(password: string, again: string): boolean {
  return characterCount(password) >= minimumPasswordLength && again === password;
}
