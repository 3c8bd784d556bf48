// Moving an unfinished message into a compose window of its own.
import { call } from '../commands';
import type { DraftInput } from '../records';

/** Hands `draft` over through the stash and opens a compose window that takes it. */
export async function popOutDraft(draft: DraftInput): Promise<void> {
  const key = await call('stash_put', { value: draft });
  await call('open_compose', { mode: 'stash', id: null, accountId: null, to: null, stash: key });
}
