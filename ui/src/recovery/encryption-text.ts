// What the settings say about the encryption of the mail kept here, from the
// store's status text ("on", "on (…)", "encrypting 40%", "off: …").
import type { PlatformWords } from '../platform';

/** A sentence whose first words are bold. */
export interface LeadText {
  bold: string;
  rest: string;
}

/** The status shown before the recovery status has arrived: the
 *  `encryption` setting, "on" when absent. */
export function shownStatus(loaded: string | null, setting: string | undefined): string {
  return loaded ?? setting ?? 'on';
}

function backgroundDetail(status: string): string {
  if (status.startsWith('on (') && status.endsWith(')')) return `: ${status.slice(4, -1)}`;
  // "encrypting 40%": what follows the word and its space.
  if (status.startsWith('encrypting') && status.length > 11) return ` (${status.slice(11)})`;
  return '.';
}

/** The encryption hint for `status`. */
export function encryptionText(status: string, words: PlatformWords): LeadText {
  if (status === 'on') {
    return {
      bold: 'Encrypted.',
      rest: ` Your mail, the search index and settings on this computer are encrypted with a key kept in ${words.secretStore}, which only your ${words.accountWord} account can use.`,
    };
  }
  if (status.startsWith('encrypting') || status.startsWith('on')) {
    return { bold: 'Encrypted.', rest: ` Mail stored by an older Tanglewick is being encrypted in the background${backgroundDetail(status)}` };
  }
  return { bold: 'Not fully encrypted:', rest: ` ${status.replace(/^off:\s*/, '')}` };
}

/** The failure text of a recovery command as the user sees it: nothing for
 *  "cancelled", the user's own dismissal of the system's confirmation. */
export function shownFailure(text: string): string {
  return text === 'cancelled' ? '' : text;
}
