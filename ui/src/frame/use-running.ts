import { useState } from 'preact/hooks';
import { errorText } from '../bridge';

/** The run state of a dialog's action: while it runs the dialog shows
 *  "Working…"; success calls `done`, failure keeps its text for the foot. */
export function useRunning(done: () => void) {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const start = async (work: () => Promise<void>) => {
    if (running) return;
    setRunning(true);
    setError('');
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
      setRunning(false);
      return;
    }
    setRunning(false);
    done();
  };
  return { running, error, start };
}
