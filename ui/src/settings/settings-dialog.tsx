import { useState } from 'preact/hooks';
import { viewerBuild } from '../flavour';
import { DialogFrame } from '../frame/dialog-frame';
import { Icon, type IconName } from '../icons/icon';
import type { Account, FolderInfo, Settings } from '../records';
import { AccountsPage } from './accounts-page';
import { type EditorState, keepEditor, keptEditor, newAccountEditor } from './account-form';
import { GeneralPage } from './general-page';
import { HostPage } from '../remote/host-page';
import { RemoteAccessPage } from './remote-access-page';
import { useSettingChange } from './use-setting-change';
import { SettingsNote } from './settings-note';

type PageKey = 'accounts' | 'general' | 'remote';

const pages: [PageKey, IconName, string][] = [
  ['accounts', 'users', 'Accounts'],
  ['general', 'settings', 'General'],
  ...(viewerBuild ? [] : [['remote', 'monitor', 'Other computers'] as [PageKey, IconName, string]]),
];

export interface SettingsDialogProps {
  accounts: Account[];
  folders: FolderInfo[];
  settings: Settings;
  /** Open with the form of a new account. */
  add: boolean;
  onClose: () => void;
  onAccountsChanged: () => void;
  /** A setting changed; the page's own copy follows at once. */
  onSetting: (key: string, value: string) => void;
}

/** The editor to show on opening: the one left open last time, or for
 *  `add` a new account's (an edit left open gives way to it). */
function openingEditor(add: boolean, count: number): EditorState | null {
  const kept = keptEditor();
  if (!add) return kept;
  return kept && kept.form.id === null ? kept : newAccountEditor(count);
}

/** The settings: accounts, general choices and access from other computers. */
export function SettingsDialog(props: SettingsDialogProps) {
  const [page, setPage] = useState<PageKey>('accounts');
  const [editor, setEditorState] = useState(() => {
    const first = openingEditor(props.add, props.accounts.length);
    keepEditor(first);
    return first;
  });
  const setting = useSettingChange(props.onSetting);
  const setEditor = (next: EditorState | null) => {
    keepEditor(next);
    setEditorState(next);
  };

  return (
    <DialogFrame title="Settings" wide noFoot onClose={props.onClose}>
      <div class="settings">
        <nav class="settings-nav">
          {pages.map(([key, icon, label]) => (
            <button key={key} type="button" class={page === key ? 'settings-nav-item active' : 'settings-nav-item'} onClick={() => setPage(key)}>
              <Icon name={icon} size={17} />
              <span>{label}</span>
            </button>
          ))}
        </nav>
        <div class="settings-page">
          {page === 'accounts' && viewerBuild && <HostPage accounts={props.accounts} onAccountsChanged={props.onAccountsChanged} />}
          {page === 'accounts' && !viewerBuild && (
            <AccountsPage
              accounts={props.accounts}
              folders={props.folders}
              editor={editor}
              onEditor={setEditor}
              onAccountsChanged={props.onAccountsChanged}
            />
          )}
          {page === 'general' && (
            <GeneralPage
              accounts={props.accounts}
              folders={props.folders}
              settings={props.settings}
              onChange={setting.change}
              note={setting.note}
            />
          )}
          {page === 'remote' && <RemoteAccessPage />}
          {page !== 'general' && <SettingsNote text={setting.note} />}
        </div>
      </div>
    </DialogFrame>
  );
}
