// Once per page life, a quiet moment after start the main window shows the
// recovery key when it was never marked as kept safe.
import { useEffect, useRef } from 'preact/hooks';
import { call } from '../commands';

export const reminderDelayMs = 2500;

/** While `quiet` holds for 2.5 s (page loaded, an account, nothing syncing,
 *  no dialog), asks once whether the key still waits to be saved and hands
 *  it to `show`. Errors are ignored: the reminder is a courtesy. */
export function useRecoveryReminder(quiet: boolean, show: (code: string) => void) {
  const done = useRef(false);
  const latestShow = useRef(show);
  latestShow.current = show;
  const stillQuiet = useRef(quiet);
  stillQuiet.current = quiet;
  useEffect(() => {
    if (!quiet || done.current) return;
    const timer = setTimeout(() => {
      done.current = true;
      void (async () => {
        try {
          const status = await call('recovery_status');
          if (!status.exists || status.saved) return;
          const code = await call('recovery_show');
          // A dialog the user opened while the program answered keeps the
          // screen; the reminder waits for the next quiet moment.
          if (!stillQuiet.current) {
            done.current = false;
            return;
          }
          latestShow.current(code);
        } catch {
          // Asked again at the next start.
        }
      })();
    }, reminderDelayMs);
    return () => clearTimeout(timer);
  }, [quiet]);
}
