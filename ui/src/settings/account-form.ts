// The account editor's form: a new or an edited account, the coupling of
// security and port, and what an address fills in by itself.
import { nextAccountColour } from '../format/account-colours';
import type { Account, AccountInput } from '../records';
import { presetFor, type Security } from './provider-presets';

/** An account as `save_account` takes it, with the password; no id for a
 *  new account. */
export type AccountForm = AccountInput;

/** The editor as the user left it: the form, whether the server settings
 *  show, and the provider's note. */
export interface EditorState {
  form: AccountForm;
  /** The edited account's label as stored; empty for a new account. */
  label: string;
  showServers: boolean;
  note: string;
}

export const defaultPorts: Readonly<Record<'imap' | 'smtp', Readonly<Record<Security, number>>>> = {
  imap: { tls: 993, starttls: 143 },
  smtp: { tls: 465, starttls: 587 },
};

/** A blank form for the account that follows `count` accounts. */
export function newAccountForm(count: number): AccountForm {
  return {
    id: null,
    name: '',
    email: '',
    display_name: '',
    color: nextAccountColour(count),
    username: '',
    imap_host: '',
    imap_port: defaultPorts.imap.tls,
    imap_security: 'tls',
    smtp_host: '',
    smtp_port: defaultPorts.smtp.tls,
    smtp_security: 'tls',
    accept_invalid_certs: false,
    password: '',
  };
}

/** The editor of a new account when `count` accounts exist. */
export function newAccountEditor(count: number): EditorState {
  return { form: newAccountForm(count), label: '', showServers: false, note: '' };
}

/** The editor of a stored account: its servers show from the start. */
export function accountEditorOf(a: Account): EditorState {
  return { form: accountFormOf(a), label: a.name, showServers: true, note: '' };
}

/** A stored account to edit; the saved password stays unless one is typed. */
export function accountFormOf(a: Account): AccountForm {
  const { auth_type: _auth, archive: _archive, ...editable } = a;
  return { ...editable, password: '' };
}

function defaultPort(server: 'imap' | 'smtp', security: string): number | undefined {
  return security === 'tls' || security === 'starttls' ? defaultPorts[server][security] : undefined;
}

/** The form after the security of one server changed: a port that was the
 *  old security's default becomes the new one's; a custom port stays. */
export function withSecurity(form: AccountForm, server: 'imap' | 'smtp', security: string): AccountForm {
  const portKey = server === 'imap' ? 'imap_port' : 'smtp_port';
  const securityKey = server === 'imap' ? 'imap_security' : 'smtp_security';
  const wasDefault = form[portKey] === defaultPort(server, form[securityKey]);
  const next = defaultPort(server, security);
  return { ...form, [securityKey]: security, ...(wasDefault && next !== undefined ? { [portKey]: next } : {}) };
}

/** A port field's number; anything that is not a whole number in range is 0. */
export function portOf(text: string): number {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return 0;
  const n = Number(trimmed);
  return n <= 65535 ? n : 0;
}

/** The lower-cased domain of an address: between the first "@" and the next
 *  (or the end); empty when there is none. */
export function domainOf(email: string): string {
  const at = email.indexOf('@');
  if (at < 0) return '';
  return email.slice(at + 1).split('@')[0]!.trim().toLowerCase();
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** What the editor fills in once the address is typed: the provider's note,
 *  the sign-in name and label where empty, and the servers. Null when the
 *  address names no domain. */
export function afterAddress(state: EditorState): EditorState | null {
  const { form } = state;
  const domain = domainOf(form.email);
  if (!domain) return null;
  const preset = presetFor(domain);
  let next: AccountForm = {
    ...form,
    username: form.username === '' ? form.email.trim() : form.username,
    name: form.name === '' ? capitalised(domain.split('.')[0]!) : form.name,
  };
  let showServers = state.showServers;
  if (preset?.servers) {
    next = { ...next, ...preset.servers };
  } else if (!preset) {
    next = {
      ...next,
      imap_host: next.imap_host === '' ? `imap.${domain}` : next.imap_host,
      smtp_host: next.smtp_host === '' ? `smtp.${domain}` : next.smtp_host,
    };
    showServers = true;
  }
  return { ...state, form: next, showServers, note: preset?.note ?? '' };
}

// The form left open when the dialog closed, so that it survives until the
// dialog opens again. Cancel and a successful save clear it.
let kept: EditorState | null = null;

export function keptEditor(): EditorState | null {
  return kept;
}

export function keepEditor(state: EditorState | null): void {
  kept = state;
}
