import { useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { formatNumber } from '../format/numbers';
import { Icon } from '../icons/icon';
import type { Account, FolderInfo } from '../records';
import { AccountEditor } from './account-editor';
import { accountEditorOf, type EditorState, newAccountEditor } from './account-form';
import { SettingsNote } from './settings-note';

interface AccountsPageProps {
  accounts: Account[];
  folders: FolderInfo[];
  /** The open form, or null for the list of accounts. */
  editor: EditorState | null;
  onEditor: (editor: EditorState | null) => void;
  onAccountsChanged: () => void;
}

/** Messages of the account kept only in its folders on this computer. */
export function localMessages(folders: readonly FolderInfo[], accountId: number): number {
  return folders.filter((f) => f.account_id === accountId && f.local).reduce((n, f) => n + f.total, 0);
}

export function keptOnlyHereText(n: number): string {
  return n === 1
    ? '1 message is kept only on this computer, in "On this computer" folders.'
    : `${formatNumber(n)} messages are kept only on this computer, in "On this computer" folders.`;
}

interface CardProps {
  account: Account;
  keptHere: number;
  removing: boolean;
  busy: boolean;
  onEdit: () => void;
  onRemove: () => void;
  onKeep: () => void;
  onDelete: (keepLocal: boolean) => void;
}

function RemovalQuestion({ account, keptHere, busy, onKeep, onDelete }: CardProps) {
  if (!account.archive && keptHere > 0) {
    return (
      <div class="removal">
        <p>{keptOnlyHereText(keptHere)}</p>
        <div class="card-buttons">
          <button type="button" class="button primary" disabled={busy} onClick={() => onDelete(true)}>
            Keep those as an archive
          </button>
          <button type="button" class="button danger" disabled={busy} onClick={() => onDelete(false)}>
            Delete everything
          </button>
          <button type="button" class="button" disabled={busy} onClick={onKeep}>
            Cancel
          </button>
        </div>
      </div>
    );
  }
  return (
    <div class="removal">
      <p>{account.archive ? 'Delete this archive for good?' : 'Remove from this computer?'}</p>
      <div class="card-buttons">
        <button type="button" class="button danger" disabled={busy} onClick={() => onDelete(false)}>
          {account.archive ? 'Delete' : 'Remove'}
        </button>
        <button type="button" class="button" disabled={busy} onClick={onKeep}>
          Keep
        </button>
      </div>
    </div>
  );
}

function AccountCard(props: CardProps) {
  const { account, removing } = props;
  const second = account.archive
    ? `${account.email} · kept on this computer only, not connected to a mail server`
    : `${account.email} · ${account.imap_host}`;
  return (
    <div class={removing ? 'account-card removing' : 'account-card'}>
      <div class="account-card-head">
        <span class="dot" style={{ background: account.color }} />
        <div class="account-card-text">
          <div class="account-card-name">
            {account.name}
            {account.archive && <span class="chip">Archive</span>}
          </div>
          <div class="muted selectable">{second}</div>
        </div>
        {!removing && (
          <div class="card-buttons">
            {!account.archive && (
              <button type="button" class="button" onClick={props.onEdit}>
                Edit
              </button>
            )}
            <button type="button" class="button danger" onClick={props.onRemove}>
              Remove
            </button>
          </div>
        )}
      </div>
      {removing && <RemovalQuestion {...props} />}
    </div>
  );
}

/** The accounts, their removal, and the form that adds or edits one. */
export function AccountsPage({ accounts, folders, editor, onEditor, onAccountsChanged }: AccountsPageProps) {
  const [removing, setRemoving] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState('');

  if (editor) {
    return (
      <AccountEditor
        state={editor}
        onChange={onEditor}
        onCancel={() => onEditor(null)}
        onSaved={() => {
          onEditor(null);
          onAccountsChanged();
        }}
      />
    );
  }

  const remove = async (id: number, keepLocal: boolean) => {
    setBusy(true);
    setNote('');
    try {
      await call('delete_account', { id, keepLocal });
      setRemoving(null);
      onAccountsChanged();
    } catch (e) {
      setNote(errorText(e));
    }
    setBusy(false);
  };

  return (
    <div class="accounts-page">
      <h3 class="settings-heading">Mail accounts</h3>
      {accounts.length === 0 && <p class="muted">No accounts yet.</p>}
      {accounts.map((a) => (
        <AccountCard
          key={a.id}
          account={a}
          keptHere={localMessages(folders, a.id)}
          removing={removing === a.id}
          busy={busy}
          onEdit={() => onEditor(accountEditorOf(a))}
          onRemove={() => {
            setNote('');
            setRemoving(a.id);
          }}
          onKeep={() => setRemoving(null)}
          onDelete={(keepLocal) => void remove(a.id, keepLocal)}
        />
      ))}
      <button type="button" class="button add-account" onClick={() => onEditor(newAccountEditor(accounts.length))}>
        <Icon name="plus" size={16} />
        Add account
      </button>
      <p class="muted settings-hint">
        Removing an account deletes its local copy only. Nothing is deleted from the mail server. Mail in its "On this
        computer" folders can be kept as an archive.
      </p>
      <SettingsNote text={note} />
    </div>
  );
}
