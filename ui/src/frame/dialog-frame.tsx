import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { Icon } from '../icons/icon';

interface DialogFrameProps {
  title: string;
  /** 760 x 600 instead of 420 px wide. */
  wide?: boolean;
  onClose: () => void;
  /** Shown in red at the left of the foot row. */
  error?: string;
  /** The foot row's buttons. */
  foot?: ComponentChildren;
  /** A dialog whose pages carry their own buttons and notes: no foot row. */
  noFoot?: boolean;
  /** The dialog's action runs: Escape leaves it open. */
  busy?: boolean;
  children?: ComponentChildren;
}

/** A dialog centred over a dimmed window: head with title and close button,
 *  the body, and a foot row with the dialog's error and its buttons. */
export function DialogFrame({ title, wide = false, onClose, error = '', foot, noFoot = false, busy = false, children }: DialogFrameProps) {
  const overlay = useRef<HTMLDivElement>(null);
  useEscapeOnTop(overlay, busy ? null : onClose);
  return (
    <div class="dialog-overlay" ref={overlay}>
      <div class={wide ? 'dialog dialog-wide' : 'dialog'} role="dialog" aria-modal="true" aria-label={title}>
        <header class="dialog-head">
          <h2>{title}</h2>
          <button type="button" class="icon-button" title="Close" onClick={onClose}>
            <Icon name="x" />
          </button>
        </header>
        <div class="dialog-body">{children}</div>
        {!noFoot && <DialogFoot error={error}>{foot}</DialogFoot>}
      </div>
    </div>
  );
}

/** A dialog's foot row: its error at the left, its buttons kept together at
 *  the right, and the error on a line of its own above them when the row
 *  leaves it too little room. */
export function DialogFoot({ error, children }: { error: string; children?: ComponentChildren }) {
  return (
    <footer class="dialog-foot">
      <p class="dialog-error" role={error ? 'alert' : undefined}>
        {error}
      </p>
      <div class="dialog-foot-buttons">{children}</div>
    </footer>
  );
}

/** The dialog drawn last is the one on top: dialogs opened from a dialog
 *  are drawn inside it or after it. */
function isTopmost(overlay: HTMLElement): boolean {
  const all = document.querySelectorAll('.dialog-overlay');
  return all[all.length - 1] === overlay;
}

/** Escape closes only the topmost dialog, and only when `close` is given.
 *  The key is taken before the page's own key handling sees it, so that
 *  the dialogs and the page under the top one stay as they are. */
function useEscapeOnTop(overlay: { current: HTMLElement | null }, close: (() => void) | null) {
  const latest = useRef(close);
  latest.current = close;
  // Attached in the same commit that draws the dialog: an Escape pressed the
  // moment it appears must not reach a dialog that no longer counts as top.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.isComposing || !overlay.current || !isTopmost(overlay.current)) return;
      e.preventDefault();
      e.stopPropagation();
      latest.current?.();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}
