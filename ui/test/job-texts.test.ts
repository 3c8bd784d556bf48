import { describe, expect, it } from 'vitest';
import {
  backupPasswordNote,
  backupPasswordReady,
  exportableFolders,
  exportFolderName,
  jobSummary,
  progressPercent,
} from '../src/jobs/job-texts';
import type { JobProgress } from '../src/records';

const done = (kind: string, result: Record<string, unknown> | null, error: string | null = null): JobProgress => ({
  kind,
  done: 0,
  total: 0,
  text: '',
  finished: true,
  error,
  result,
});

describe('jobSummary', () => {
  it.each([
    // One of everything reads in the singular.
    [done('backup', { accounts: 1, file: '/b', folders: 1, messages: 1 }), 'Backed up 1 message from 1 folder on this computer, and 1 account, to /b.'],
    [done('export', { folder: '/x', folders: 2, messages: 0, missing: 0 }), 'Exported 0 messages from 2 folders to /x.'],
    [done('export', { folder: '/x', folders: 1, messages: 4, missing: 1 }), 'Exported 4 messages from 1 folder to /x. 1 message could not be read.'],
    [done('restore', { already_here: 1, messages: 0, need_password: ['Work'] }), 'Restored 0 messages (1 were already here). Add the password for Work in Settings → Accounts → Edit.'],
    [done('import', { already_here: 0, folder: 'A/B/C', messages: 2, unreadable: ['x.eml'] }), 'Imported 2 messages into A › B › C. Could not read: x.eml.'],
    // An error wins over a result, and only "Cancelled" reads as a cancel.
    [done('export', { folder: '/x', folders: 1, messages: 1, missing: 0 }, 'Cancelled'), 'Export cancelled.'],
    [done('import', null, 'cancelled'), 'Import failed: cancelled'],
    [done('backup', null, 'message 12 could not be read'), 'Backup failed: message 12 could not be read'],
  ])('%#: %s', (job, text) => {
    expect(jobSummary(job)).toBe(text);
  });

  it('reads missing or odd result fields as nothing rather than "undefined" or "NaN"', () => {
    expect(jobSummary(done('restore', { messages: 'many', need_password: 'Work' }))).toBe('Restored 0 messages.');
    expect(jobSummary(done('import', null))).toBe('Imported 0 messages into .');
  });
});

describe('progressPercent', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [1, 200, 1],
    [1, 201, 0],
    [10, 10, 100],
    [11, 10, 100],
    // Above 2^53 / 100 the product loses precision but stays in range.
    [2 ** 60, 2 ** 61, 50],
  ])('%d of %d is %d %%', (d, t, percent) => {
    expect(progressPercent(d, t)).toBe(percent);
  });
});

describe('exportFolderName', () => {
  it.each([
    [{ path: 'INBOX', name: 'INBOX', role: 'inbox', local: false }, 'Inbox'],
    [{ path: '[Gmail]/All Mail', name: 'All Mail', role: '', local: false }, '[Gmail]/All Mail'],
    // The program's paths of folders kept here begin with NUL and "local/".
    [{ path: '\u0000local/Projects/2024', name: 'Projects/2024', role: '', local: true }, 'On this computer › Projects › 2024'],
    [{ path: 'Old projects', name: 'Old projects', role: '', local: true }, 'On this computer › Old projects'],
  ])('%#: %s', (folder, name) => {
    expect(exportFolderName(folder)).toBe(name);
  });
});

describe('exportableFolders', () => {
  const folder = (path: string, role = '', local = false, selectable = true) => ({ account_id: 1, path, role, local, selectable });
  it('keeps the folders that can be opened and every folder kept here; roles first, then server, then local folders', () => {
    const folders = [
      folder('\u0000local/Old projects/2019', '', true),
      folder('Archive', 'archive'),
      folder('Clients', '', false, false),
      folder('Clients/Aurora'),
      folder('INBOX', 'inbox'),
      folder('\u0000local/Old projects', '', true),
      folder('Trash', 'trash'),
      folder('Drafts', 'drafts'),
    ];
    expect(exportableFolders(folders).map((f) => f.path)).toEqual([
      'INBOX', 'Drafts', 'Archive', 'Trash', 'Clients/Aurora', '\u0000local/Old projects', '\u0000local/Old projects/2019',
    ]);
  });
});

describe('backup password', () => {
  it.each([
    ['', '', '', false],
    ['1234567', '', 'At least 8 characters.', false],
    ['1234567', '1234568', 'At least 8 characters.', false],
    ['12345678', '', '', false],
    ['12345678', '1234567', 'The two passwords are different.', false],
    ['12345678', '12345678', '', true],
    // Characters, not bytes nor UTF-16 units: the program counts the same.
    ['ääääääää', 'ääääääää', '', true],
    ['🔑🔑🔑🔑', '🔑🔑🔑🔑', 'At least 8 characters.', false],
    ['🔑🔑🔑🔑🔑🔑🔑🔑', '🔑🔑🔑🔑🔑🔑🔑🔑', '', true],
  ])('%j / %j', (first, second, note, ready) => {
    expect(backupPasswordNote(first, second)).toBe(note);
    expect(backupPasswordReady(first, second)).toBe(ready);
  });
});
