import { DialogButtons } from './dialog-buttons';
import { DialogFrame } from './dialog-frame';
import { useRunning } from './use-running';

export interface ConfirmDialogProps {
  title: string;
  text: string;
  /** The confirming button's text. */
  ok: string;
  /** Resolving closes the dialog. */
  run: () => Promise<void>;
  onClose: () => void;
  danger?: boolean;
}

/** Asks the user to confirm one action. */
export function ConfirmDialog({ title, text, ok, run, onClose, danger = false }: ConfirmDialogProps) {
  const { running, error, start } = useRunning(onClose);
  return (
    <DialogFrame
      title={title}
      busy={running}
      onClose={onClose}
      error={error}
      foot={<DialogButtons ok={ok} running={running} disabled={running} danger={danger} onCancel={onClose} onOk={() => void start(run)} />}
    >
      <p class="dialog-text">{text}</p>
    </DialogFrame>
  );
}
