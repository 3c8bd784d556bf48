import type { ComponentChildren } from 'preact';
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
  children?: ComponentChildren;
}

/** A dialog centred over a dimmed window: head with title and close button,
 *  the body, and a foot row with the dialog's error and its buttons. */
export function DialogFrame({ title, wide = false, onClose, error = '', foot, noFoot = false, children }: DialogFrameProps) {
  return (
    <div class="dialog-overlay">
      <div class={wide ? 'dialog dialog-wide' : 'dialog'} role="dialog" aria-modal="true" aria-label={title}>
        <header class="dialog-head">
          <h2>{title}</h2>
          <button type="button" class="icon-button" title="Close" onClick={onClose}>
            <Icon name="x" />
          </button>
        </header>
        <div class="dialog-body">{children}</div>
        {!noFoot && (
          <footer class="dialog-foot">
            <p class="dialog-error" role={error ? 'alert' : undefined}>
              {error}
            </p>
            {foot}
          </footer>
        )}
      </div>
    </div>
  );
}
