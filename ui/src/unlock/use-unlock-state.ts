// The unlock window follows the program's unlock state by asking for it.
import { useEffect, useState } from 'preact/hooks';
import { call } from '../commands';

export const unlockPollMs = 700;

/** The latest state text (null until the first answer), asked at once and
 *  every 700 ms while the page lives. A failed ask changes nothing; an
 *  answer older than one already shown is dropped. */
export function useUnlockState(): string | null {
  const [state, setState] = useState<string | null>(null);
  useEffect(() => {
    let asked = 0;
    let shown = 0;
    let live = true;
    const ask = () => {
      const number = ++asked;
      call('unlock_state').then(
        (answer) => {
          if (!live || number < shown) return;
          shown = number;
          setState(answer.state);
        },
        () => {},
      );
    };
    ask();
    const timer = setInterval(ask, unlockPollMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return state;
}
