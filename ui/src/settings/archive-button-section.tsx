import type { Account, FolderInfo, Settings } from '../records';
import { archiveChoices } from './general-settings';

interface ArchiveButtonSectionProps {
  accounts: Account[];
  folders: FolderInfo[];
  settings: Settings;
  onChange: (key: string, value: string) => void;
}

/** Where the Archive button of each account with folders on this computer
 *  moves mail. Nothing when no account has such folders. */
export function ArchiveButtonSection({ accounts, folders, settings, onChange }: ArchiveButtonSectionProps) {
  const choices = archiveChoices(accounts, folders);
  if (choices.length === 0) return null;
  return (
    <section class="settings-section">
      <h3 class="settings-heading">Archive button</h3>
      {choices.map((choice) => (
        <label key={choice.key} class="field archive-choice">
          <span>{choice.label}</span>
          {/* A value no option carries (an archive account not set yet)
              shows an empty choice rather than one the program won't use. */}
          <select value={settings[choice.key] ?? ''} onChange={(e) => onChange(choice.key, e.currentTarget.value)}>
            {choice.options.map(([value, text]) => (
              <option key={value} value={value}>
                {text}
              </option>
            ))}
          </select>
        </label>
      ))}
    </section>
  );
}
