// The composer's red line: a check of the draft that failed, or a command
// that failed. Each kind goes when its cause does, so that the line never
// reports a problem the user has already put right.
import type { DraftInput } from '../records';
import { hasRecipient } from './compose-args';

/** What the user tried when a command failed. */
export type Attempt = 'start' | 'save' | 'send' | 'attach' | 'picture';

export type ComposerError =
  | null
  | { kind: 'no-account' }
  | { kind: 'no-recipient' }
  | { kind: 'failed'; attempt: Attempt; text: string };

export const noAccountText = 'Choose an account to send from.';
export const noRecipientText = 'Add at least one recipient.';

/** The text the red line shows; '' for none. */
export function errorLine(error: ComposerError): string {
  if (error === null) return '';
  if (error.kind === 'no-account') return noAccountText;
  if (error.kind === 'no-recipient') return noRecipientText;
  return error.text;
}

/** What remains of `error` once the draft's fields read `fields`: a failed
 *  check goes as soon as what it asked for is there. A command's failure
 *  stays, because its text is what the user needs while putting it right
 *  (a refused address, say); it goes with the next attempt. */
export function afterFieldChange(error: ComposerError, fields: { fromId: number | null } & Pick<DraftInput, 'to' | 'cc' | 'bcc'>): ComposerError {
  if (error?.kind === 'no-account' && fields.fromId !== null) return null;
  if (error?.kind === 'no-recipient' && hasRecipient(fields)) return null;
  return error;
}

/** What remains of `error` when `attempt` is tried again: its own earlier
 *  failure goes, whatever the new try brings. */
export function afterRetry(error: ComposerError, attempt: Attempt): ComposerError {
  return error?.kind === 'failed' && error.attempt === attempt ? null : error;
}
