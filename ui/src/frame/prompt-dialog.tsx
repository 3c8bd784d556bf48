import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { DialogButtons } from './dialog-buttons';
import { DialogFrame } from './dialog-frame';
import { useRunning } from './use-running';

export interface PromptDialogProps {
  title: string;
  label: string;
  value: string;
  /** The OK button's text. */
  ok: string;
  /** Gets the trimmed value; resolving closes the dialog. */
  run: (value: string) => Promise<void>;
  onClose: () => void;
}

/** Asks for one line of text. */
export function PromptDialog({ title, label, value, ok, run, onClose }: PromptDialogProps) {
  const [text, setText] = useState(value);
  const field = useRef<HTMLInputElement>(null);
  const { running, error, start } = useRunning(onClose);
  // Focused in the commit that draws it: keys typed the moment it appears land in it.
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const disabled = running || text.trim() === '';
  const submit = () => {
    if (!disabled) void start(() => run(text.trim()));
  };
  return (
    <DialogFrame
      title={title}
      busy={running}
      onClose={onClose}
      error={error}
      foot={<DialogButtons ok={ok} running={running} disabled={disabled} onCancel={onClose} onOk={submit} />}
    >
      <label class="field">
        <span>{label}</span>
        <input
          ref={field}
          type="text"
          value={text}
          onInput={(e) => setText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              submit();
            }
          }}
        />
      </label>
    </DialogFrame>
  );
}
