// The mock program's unlock window commands: the state the page polls, the
// recovery key that unlocks, and starting again.
import { mockRecoveryCode } from './account-handlers';
import type { Handlers } from './handlers';

export interface UnlockConfig {
  /** The state `unlock_state` answers ("unlock" by default). */
  state?: string;
}

/** The key as the store reads it: case, spaces and the look-alike letters
 *  don't matter. */
function keyOf(text: string): string {
  return text.toUpperCase().replace(/[\s-]/g, '').replace(/[IL]/g, '1').replace(/O/g, '0');
}

export function unlockHandlers(unlock: { state: string; quits: number }): Handlers {
  return {
    unlock_state: () => ({ state: unlock.state, has_data: true }),
    unlock_store: ({ code }) => {
      const typed = keyOf(code);
      if (typed.length !== 28) throw 'A recovery key has 28 letters and numbers, in seven groups of four.';
      if (typed !== keyOf(mockRecoveryCode)) throw 'That recovery key has a typo. Check each character against the one you saved.';
      unlock.state = '';
      return null;
    },
    start_again: () => {
      unlock.state = '';
      return 'Locked mail, set aside 2024-06-12 09.00';
    },
    quit_app: () => {
      unlock.quits += 1;
      return null;
    },
  };
}
