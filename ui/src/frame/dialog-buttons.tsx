/** The foot buttons of a dialog that runs one action: "Cancel", and the
 *  action's button, which reads "Working…" while it runs. */
export function DialogButtons(props: {
  ok: string;
  running: boolean;
  disabled: boolean;
  danger?: boolean;
  onCancel: () => void;
  onOk: () => void;
}) {
  return (
    <>
      <button type="button" class="button" onClick={props.onCancel}>
        Cancel
      </button>
      <button type="button" class={props.danger ? 'button danger' : 'button primary'} disabled={props.disabled} onClick={props.onOk}>
        {props.running ? 'Working…' : props.ok}
      </button>
    </>
  );
}
