// The unlock window's state as the program reports it.

/** The page's view of `unlock_state`'s state text. */
export type UnlockView =
  | { kind: 'unlock' }
  | { kind: 'encrypting' }
  | { kind: 'failed'; text: string }
  /** Before the first answer, and while the program moves on. */
  | { kind: 'waiting' };

export function unlockView(state: string | null): UnlockView {
  if (state === 'unlock') return { kind: 'unlock' };
  if (state === 'encrypting') return { kind: 'encrypting' };
  if (state?.startsWith('failed')) return { kind: 'failed', text: state.replace(/^failed:?\s*/, '') };
  return { kind: 'waiting' };
}
