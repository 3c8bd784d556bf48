import { useCallback, useEffect, useRef, useState } from 'preact/hooks';

export const toastMs = 6000;

interface ToastState {
  text: string;
  serial: number;
}

/** A page's toast: `show` replaces the current text at once; with `timed`
 *  the text goes 6 s after it was shown unless a newer one replaced it. */
export function useToast(timed = true) {
  const [toast, setToast] = useState<ToastState | null>(null);
  const serial = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback(
    (text: string) => {
      const mine = ++serial.current;
      setToast({ text, serial: mine });
      if (timer.current) clearTimeout(timer.current);
      if (timed) {
        timer.current = setTimeout(() => {
          if (serial.current === mine) setToast(null);
        }, toastMs);
      }
    },
    [timed],
  );
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return { toast: toast?.text ?? null, showToast: show };
}

/** The toast at the bottom centre of the window. */
export function Toast({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div class="toast" role="status" aria-live="polite">
      {text}
    </div>
  );
}
