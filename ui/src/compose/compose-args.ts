// What a composer is started with, and the record it sends.
import type { AttachIn, DraftInput, SendReport } from '../records';

export type ComposeMode = 'new' | 'reply' | 'reply_all' | 'forward' | 'draft' | 'stash';

export interface ComposeArgs {
  mode: ComposeMode | string;
  id: number | null;
  accountId: number | null;
  to: string | null;
  stash: string | null;
}

function numberOrNull(text: string | null): number | null {
  if (text === null || text.trim() === '') return null;
  const n = Number(text);
  return Number.isSafeInteger(n) ? n : null;
}

/** The arguments of a compose window from its address's query. */
export function composeArgsFromQuery(search: string): ComposeArgs {
  const q = new URLSearchParams(search);
  return {
    mode: q.get('mode') || 'new',
    id: numberOrNull(q.get('id')),
    accountId: numberOrNull(q.get('account')),
    to: q.get('to'),
    stash: q.get('stash'),
  };
}

/** Whether the caret goes into the text first (a reply is written above the
 *  quotation) rather than into To. */
export function editorFirst(mode: string, to: string): boolean {
  return to.trim() !== '' || mode === 'draft' || mode === 'stash';
}

export function hasRecipient(d: Pick<DraftInput, 'to' | 'cc' | 'bcc'>): boolean {
  return [d.to, d.cc, d.bcc].some((t) => t.trim() !== '');
}

/** `current` with the files of `added` whose paths are not attached yet. */
export function mergeAttachments(current: AttachIn[], added: AttachIn[]): AttachIn[] {
  const paths = new Set(current.map((a) => a.path));
  const merged = [...current];
  for (const a of added) {
    if (paths.has(a.path)) continue;
    paths.add(a.path);
    merged.push(a);
  }
  return merged;
}

/** The text of what a send that went out left undone (its copy in Sent,
 *  the draft's removal); null when nothing was. Read with care: the answer
 *  comes from the other side of the bridge. */
export function sendWarning(answer: SendReport | null): string | null {
  if (typeof answer !== 'object' || answer === null || !('warnings' in answer)) return null;
  const warnings: unknown = answer.warnings;
  if (!Array.isArray(warnings)) return null;
  const texts = warnings.filter((w): w is string => typeof w === 'string' && w.trim() !== '');
  return texts.length > 0 ? texts.join(' ') : null;
}

/** "Draft saved at HH:MM" (24-hour). */
export function savedNote(at: Date): string {
  const hh = String(at.getHours()).padStart(2, '0');
  const mm = String(at.getMinutes()).padStart(2, '0');
  return `Draft saved at ${hh}:${mm}`;
}
