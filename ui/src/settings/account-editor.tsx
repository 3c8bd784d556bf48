import { useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { accountColours } from '../format/account-colours';
import type { Account } from '../records';
import { afterAddress, type AccountForm, type EditorState, portOf, withSecurity } from './account-form';

interface AccountEditorProps {
  state: EditorState;
  /** The editor changed; the dialog keeps it for the next opening. */
  onChange: (state: EditorState) => void;
  onCancel: () => void;
  onSaved: (account: Account) => void;
}

type TextKey = 'email' | 'password' | 'display_name' | 'name' | 'username' | 'imap_host' | 'smtp_host';

function TextField(props: {
  label: string;
  value: string;
  type?: string;
  placeholder?: string;
  autocomplete?: string;
  onInput: (v: string) => void;
  onBlur?: (v: string) => void;
}) {
  return (
    <label class="field">
      <span>{props.label}</span>
      <input
        type={props.type ?? 'text'}
        value={props.value}
        placeholder={props.placeholder}
        autocomplete={props.autocomplete ?? 'off'}
        spellcheck={false}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        onBlur={(e) => props.onBlur?.(e.currentTarget.value)}
      />
    </label>
  );
}

function ServerFields(props: { title: string; server: 'imap' | 'smtp'; form: AccountForm; set: (f: AccountForm) => void }) {
  const { form, server, set } = props;
  const host = server === 'imap' ? 'imap_host' : 'smtp_host';
  const port = server === 'imap' ? 'imap_port' : 'smtp_port';
  const security = server === 'imap' ? 'imap_security' : 'smtp_security';
  return (
    <fieldset class="server-fields">
      <legend>{props.title}</legend>
      <div class="server-row">
        <TextField label="Server" value={form[host]} onInput={(v) => set({ ...form, [host]: v })} />
        <label class="field">
          <span>Security</span>
          <select value={form[security]} onChange={(e) => set(withSecurity(form, server, e.currentTarget.value))}>
            <option value="tls">SSL/TLS</option>
            <option value="starttls">STARTTLS</option>
          </select>
        </label>
        <label class="field port-field">
          <span>Port</span>
          <input type="text" inputMode="numeric" value={String(form[port])} onInput={(e) => set({ ...form, [port]: portOf(e.currentTarget.value) })} />
        </label>
      </div>
    </fieldset>
  );
}

/** The form that adds an account or changes one. */
export function AccountEditor({ state, onChange, onCancel, onSaved }: AccountEditorProps) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const { form, showServers, note } = state;
  const isNew = form.id === null;
  const set = (f: AccountForm) => onChange({ ...state, form: f });
  const text = (key: TextKey) => (v: string) => set({ ...form, [key]: v });
  // Reads the field itself: its last input may not have been drawn yet.
  const lookUp = (email: string) => {
    if (!isNew) return;
    const next = afterAddress({ ...state, form: { ...form, email } });
    if (next) onChange(next);
  };

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      const account = await call('save_account', { input: form });
      onSaved(account);
    } catch (e) {
      setError(errorText(e));
      onChange({ ...state, showServers: true });
      setSaving(false);
    }
  };
  const disabled = saving || form.email === '' || (isNew && form.password === '');

  return (
    <div class="account-editor">
      <h3 class="settings-heading">{isNew ? 'Add an account' : `Edit ${state.label}`}</h3>
      <div class="editor-columns">
        <TextField label="Email address" type="email" value={form.email} placeholder="you@example.com" onInput={text('email')} onBlur={lookUp} />
        <TextField
          label={isNew ? 'Password' : 'Password (leave empty to keep the saved one)'}
          type="password"
          autocomplete="new-password"
          value={form.password}
          onInput={text('password')}
        />
        <TextField label="Your name, as recipients see it" value={form.display_name} onInput={text('display_name')} />
        <TextField label="Account label in Tanglewick" value={form.name} placeholder="Work, Personal…" onInput={text('name')} />
      </div>
      <div class="field">
        <span>Colour</span>
        <div class="swatches">
          {accountColours.map((c) => (
            <button
              key={c}
              type="button"
              class={form.color === c ? 'swatch chosen' : 'swatch'}
              title={c}
              style={{ background: c }}
              onClick={() => set({ ...form, color: c })}
            />
          ))}
        </div>
      </div>
      {note && <p class="settings-note provider-note">{note}</p>}
      {showServers || !isNew ? (
        <div class="server-settings">
          <ServerFields title="Incoming mail (IMAP)" server="imap" form={form} set={set} />
          <ServerFields title="Outgoing mail (SMTP)" server="smtp" form={form} set={set} />
          <TextField label="Sign-in name (usually your email address)" value={form.username} onInput={text('username')} />
          <label class="check">
            <input type="checkbox" checked={form.accept_invalid_certs} onChange={(e) => set({ ...form, accept_invalid_certs: e.currentTarget.checked })} />
            <span>
              Accept self-signed certificates
              <small class="muted">Only for a server you run yourself. Leave off for any public mail provider.</small>
            </span>
          </label>
        </div>
      ) : (
        <p class="muted server-hint">
          Server details are filled in from your address.{' '}
          <button type="button" class="button link" onClick={() => onChange({ ...state, showServers: true })}>
            Show server settings
          </button>
        </p>
      )}
      {error && (
        <p class="settings-note error" role="alert">
          {error}
        </p>
      )}
      <div class="editor-foot">
        <button type="button" class="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" class="button primary" disabled={disabled} onClick={() => void save()}>
          {saving ? 'Checking the servers…' : isNew ? 'Add account' : 'Save changes'}
        </button>
      </div>
    </div>
  );
}
