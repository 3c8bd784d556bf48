// How the settings pages change a setting: the page's own copy at once, so
// the user sees it, then the program.
import { useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';

/** `change` stores a setting; `note` holds the text of the last failure. */
export function useSettingChange(onSetting: (key: string, value: string) => void) {
  const [note, setNote] = useState('');
  const change = (key: string, value: string) => {
    onSetting(key, value);
    setNote('');
    call('set_setting', { key, value }).catch((e) => setNote(errorText(e)));
  };
  return { change, note };
}
