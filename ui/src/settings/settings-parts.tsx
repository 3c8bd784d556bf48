// Pieces the settings pages share.
import type { ComponentChildren } from 'preact';

export interface CheckProps {
  label: string;
  small: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}

/** A check box with its label and a small explaining text under it. */
export function Check(props: CheckProps) {
  return (
    <label class="check settings-check">
      <input type="checkbox" checked={props.checked} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.checked)} />
      <span>
        {props.label}
        <small class="muted">{props.small}</small>
      </span>
    </label>
  );
}

/** A titled part of a settings page. */
export function Section({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="settings-section">
      <h3 class="settings-heading">{title}</h3>
      {children}
    </section>
  );
}
