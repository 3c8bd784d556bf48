import { viewerBuild } from '../flavour';
import { remoteSenders } from '../format/settings';
import { Icon } from '../icons/icon';
import { platformWords } from '../platform';
import type { Account, FolderInfo, Settings } from '../records';
import { ExportBackupSection } from '../jobs/export-backup-section';
import { EncryptionSection } from '../recovery/encryption-section';
import { ArchiveButtonSection } from './archive-button-section';
import { checkValue, picturesHidden, sendersWithout, turnedOn } from './general-settings';
import { SettingsNote } from './settings-note';
import { Check, Section } from './settings-parts';

interface GeneralPageProps {
  accounts: Account[];
  folders: FolderInfo[];
  settings: Settings;
  /** Stores a setting through the dialog. */
  onChange: (key: string, value: string) => void;
  /** The last failed change's text. */
  note: string;
}

function RemoteSenders({ senders, onChange }: { senders: string[]; onChange: (value: string) => void }) {
  if (senders.length === 0) return null;
  return (
    <div class="remote-senders">
      <p class="settings-text">Pictures always show for</p>
      <ul>
        {senders.map((address) => (
          <li key={address}>
            <span class="selectable">{address}</span>
            <button
              type="button"
              class="icon-button small"
              title={`Hide pictures from ${address} again`}
              onClick={() => onChange(sendersWithout(senders, address))}
            >
              <Icon name="x" size={15} />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** The general settings: reading, the archive button, writing, search,
 *  storage and encryption, with a failed change's note at the end. */
export function GeneralPage({ accounts, folders, settings, onChange, note }: GeneralPageProps) {
  const check = (key: string) => (on: boolean) => onChange(key, checkValue(on));
  return (
    <div class="general-page">
      <Section title="Reading">
        <Check
          label="Hide pictures hosted on the web until I ask"
          small="Stops senders from seeing when and where you open their mail. Pictures inside the message always show."
          checked={picturesHidden(settings)}
          onChange={check('block_remote')}
        />
        <RemoteSenders senders={remoteSenders(settings)} onChange={(value) => onChange('remote_senders', value)} />
      </Section>
      {!viewerBuild && <ArchiveButtonSection accounts={accounts} folders={folders} settings={settings} onChange={onChange} />}
      <Section title="Writing">
        <Check
          label="Open replies and forwards in a separate window"
          small="When off, they open in the reading pane, with a button to move them to their own window. New messages always open in a window."
          checked={turnedOn(settings, 'reply_window')}
          onChange={check('reply_window')}
        />
      </Section>
      <Section title="Search">
        <Check
          label="Also search inside attachments"
          small="Indexes the text of PDF, Word, Excel, PowerPoint and text attachments in the background. Uses more disk space; turn it on once and existing mail is indexed too."
          checked={turnedOn(settings, 'index_attachments')}
          onChange={check('index_attachments')}
        />
      </Section>
      {!viewerBuild && (
        <Section title="Storage">
          <p class="settings-text">
            Mail, the search index and settings are kept on this computer in
            <br />
            <strong class="selectable">{settings.data_dir ?? ''}</strong>
            <br />
            Passwords are kept in {platformWords.secretStore}.
          </p>
        </Section>
      )}
      {!viewerBuild && <EncryptionSection setting={settings.encryption} />}
      {!viewerBuild && <ExportBackupSection accounts={accounts} folders={folders} />}
      {viewerBuild && (
        <p class="muted settings-hint">
          Mail is kept on the Host, not on this computer. Hiding web pictures and searching inside attachments are set for everyone who uses
          the Host; the layout of this window is this computer's own.
        </p>
      )}
      <SettingsNote text={note} />
    </div>
  );
}
