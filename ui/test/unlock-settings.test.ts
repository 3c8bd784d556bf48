import { describe, expect, it } from 'vitest';
import { platformWordsFor } from '../src/platform';
import { encryptionText, shownFailure, shownStatus } from '../src/recovery/encryption-text';
import type { Account, FolderInfo } from '../src/records';
import { pathShown, plainPath } from '../src/format/folders';
import { archiveChoices, sendersWithout } from '../src/settings/general-settings';
import { unlockView } from '../src/unlock/unlock-state';

const linux = platformWordsFor('Mozilla/5.0 (X11; Linux x86_64)');
const windows = platformWordsFor('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
const background = ' Mail stored by an older Tanglewick is being encrypted in the background';

describe('the encryption hint for a status', () => {
  it.each([
    ['on', 'Encrypted.', " Your mail, the search index and settings on this computer are encrypted with a key kept in your desktop's keyring, which only your user account can use."],
    ['encrypting 40%', 'Encrypted.', `${background} (40%)`],
    ['encrypting', 'Encrypted.', `${background}.`],
    ['on (3 files could not be encrypted)', 'Encrypted.', `${background}: 3 files could not be encrypted`],
    ['on (', 'Encrypted.', `${background}.`],
    ['off: the database could not be encrypted (disk full)', 'Not fully encrypted:', ' the database could not be encrypted (disk full)'],
    ['off:', 'Not fully encrypted:', ' '],
    ['the key file is damaged', 'Not fully encrypted:', ' the key file is damaged'],
  ])('%s', (status, bold, rest) => {
    expect(encryptionText(status, linux)).toEqual({ bold, rest });
  });

  it('names the secret store and account of the system', () => {
    expect(encryptionText('on', windows).rest).toContain('kept in Windows Credential Manager, which only your Windows account can use.');
  });

  it('shows the loaded status, else the setting, else "on"', () => {
    expect(shownStatus('encrypting 5%', 'on')).toBe('encrypting 5%');
    expect(shownStatus(null, 'off: no key')).toBe('off: no key');
    expect(shownStatus(null, undefined)).toBe('on');
  });

  it('hides only the dismissed confirmation', () => {
    expect(shownFailure('cancelled')).toBe('');
    expect(shownFailure('Cancelled')).toBe('Cancelled');
    expect(shownFailure('The recovery key is not on this computer any more. Make a new one.')).toBe(
      'The recovery key is not on this computer any more. Make a new one.',
    );
  });
});

describe('the unlock window state', () => {
  it.each([
    ['unlock', { kind: 'unlock' }],
    ['encrypting', { kind: 'encrypting' }],
    ['failed: could not read the key file', { kind: 'failed', text: 'could not read the key file' }],
    ['failed:   two  spaces kept inside', { kind: 'failed', text: 'two  spaces kept inside' }],
    ['failed', { kind: 'failed', text: '' }],
    ['', { kind: 'waiting' }],
    [null, { kind: 'waiting' }],
  ])('%s', (state, view) => {
    expect(unlockView(state)).toEqual(view);
  });
});

const account = (id: number, name: string, archive = false) => ({ id, name, archive }) as Account;
const folder = (id: number, accountId: number, path: string, local: boolean) =>
  ({ id, account_id: accountId, path, name: path, delim: '/', role: '', selectable: true, unread: 0, total: 1, local }) as FolderInfo;

describe('the archive button choices', () => {
  const folders = [folder(1, 1, 'INBOX', false), folder(2, 1, 'Old/2019/Spring', true), folder(3, 2, 'Letters', true), folder(4, 3, 'Trips', false)];

  it('offers the server and each folder kept here, per account with such folders', () => {
    expect(archiveChoices([account(1, 'Work')], folders)).toEqual([
      {
        account: account(1, 'Work'),
        key: 'archive_local_1',
        label: 'Archive moves mail to',
        options: [
          ['', 'The Archive folder on the mail server'],
          ['2', 'Old › 2019 › Spring (on this computer)'],
        ],
      },
    ]);
  });

  it('names the account when there are several accounts, even with one such account', () => {
    const labels = (accounts: Account[]) => archiveChoices(accounts, folders).map((c) => c.label);
    expect(labels([account(1, 'Work'), account(3, 'Studio')])).toEqual(['Work: archive moves mail to']);
    expect(labels([account(1, 'Work'), account(2, 'Home')])).toEqual(['Work: archive moves mail to', 'Home: archive moves mail to']);
    expect(labels([account(3, 'Studio')])).toEqual([]);
  });

  it('offers no server for an archive account', () => {
    expect(archiveChoices([account(2, 'Old mail', true)], folders)[0]!.options).toEqual([['3', 'Letters (on this computer)']]);
  });

  it('shows a path with its separators', () => {
    expect(pathShown('a/b')).toBe('a › b');
    expect(pathShown('plain')).toBe('plain');
    expect(pathShown('\u0000local/Projects/2024')).toBe('Projects › 2024');
    expect(plainPath('\u0000local/Projects/2024')).toBe('Projects/2024');
    expect(plainPath('Projects/local/2024')).toBe('Projects/local/2024');
  });
});

describe('the senders whose pictures show', () => {
  it('loses one address and keeps the order of the rest', () => {
    expect(sendersWithout(['a@x.example', 'b@x.example', 'c@x.example'], 'b@x.example')).toBe('a@x.example\nc@x.example');
    expect(sendersWithout(['a@x.example'], 'a@x.example')).toBe('');
  });
});
