// Every flow test, by area.
import { chromeTests } from './chrome.mjs';
import { componentTests } from './components.mjs';
import { dialogTests } from './dialogs.mjs';
import { dragTests } from './drag.mjs';
import { folderTests } from './folders.mjs';
import { generalTests } from './general.mjs';
import { jobTests } from './jobs.mjs';
import { layerTests } from './layers.mjs';
import { loadTests } from './load.mjs';
import { mainViewTests } from './main-view.mjs';
import { pickerTests } from './picker.mjs';
import { readerTests } from './reader.mjs';
import { remoteAccessTests } from './remote-access.mjs';
import { composeTests } from './compose.mjs';
import { searchTests } from './search.mjs';
import { settingsTests } from './settings.mjs';
import { selectionTests } from './selection.mjs';
import { sortTests } from './sort.mjs';
import { staleTests } from './stale.mjs';
import { typeAheadTests } from './type-ahead.mjs';
import { unlockTests } from './unlock.mjs';
import { viewerTests } from './viewer.mjs';

export const flows = [
  loadTests,
  sortTests,
  selectionTests,
  typeAheadTests,
  dragTests,
  searchTests,
  staleTests,
  pickerTests,
  dialogTests,
  chromeTests,
  componentTests,
  readerTests,
  composeTests,
  folderTests,
  mainViewTests,
  settingsTests,
  generalTests,
  remoteAccessTests,
  unlockTests,
  jobTests,
  layerTests,
  viewerTests,
];
