// How the general settings page reads and writes its settings.
import { pathShown } from '../format/folders';
import type { Account, FolderInfo, Settings } from '../records';

/** A check box's setting value. */
export const checkValue = (on: boolean): string => (on ? '1' : '0');

/** Web pictures stay hidden unless the setting is "0". */
export const picturesHidden = (settings: Settings): boolean => settings.block_remote !== '0';

/** Settings that are off unless "1". */
export const turnedOn = (settings: Settings, key: string): boolean => settings[key] === '1';

/** The `remote_senders` value without `address`. */
export function sendersWithout(senders: readonly string[], address: string): string {
  return senders.filter((s) => s !== address).join('\n');
}

/** A path shown with " › " between its parts. */

export interface ArchiveChoice {
  account: Account;
  key: string;
  label: string;
  /** [value, text] */
  options: [string, string][];
}

/** One choice per account that has folders on this computer: where its
 *  Archive action moves mail. An archive account has no mail server to
 *  offer. */
export function archiveChoices(accounts: readonly Account[], folders: readonly FolderInfo[]): ArchiveChoice[] {
  const withLocal = accounts.filter((a) => folders.some((f) => f.account_id === a.id && f.local));
  const named = accounts.length > 1;
  return withLocal.map((account) => ({
    account,
    key: `archive_local_${account.id}`,
    label: named ? `${account.name}: archive moves mail to` : 'Archive moves mail to',
    options: [
      ...(account.archive ? [] : [['', 'The Archive folder on the mail server'] as [string, string]]),
      ...folders
        .filter((f) => f.account_id === account.id && f.local)
        .map((f): [string, string] => [String(f.id), `${pathShown(f.path)} (on this computer)`]),
    ],
  }));
}
