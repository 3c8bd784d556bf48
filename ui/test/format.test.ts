import { describe, expect, it } from 'vitest';
import { accountColours, nextAccountColour } from '../src/format/account-colours';
import { clockTime, formatListDate, formatReaderDate, listDateSamples } from '../src/format/dates';
import { folderLabel, folderTree, leafName, roleLabel } from '../src/format/folders';
import { initialsOf } from '../src/format/initials';
import { countedWords } from '../src/format/numbers';
import { remoteSenders } from '../src/format/settings';
import { formatSize } from '../src/format/size';
import { highlightSnippet, snippetParts } from '../src/format/snippet';
import { platformWordsFor } from '../src/platform';
import type { FolderInfo } from '../src/records';

// Local time of a place where daylight saving time starts on 31 March 2024
// and ends on 27 October 2024; set before any date below is made.
process.env.TZ = 'Europe/Helsinki';

const at = (y: number, mo: number, d: number, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;
const weekday = (t: number) => new Date(t * 1000).toLocaleDateString(undefined, { weekday: 'short' });
const dayMonth = (t: number) => new Date(t * 1000).toLocaleDateString(undefined, { day: 'numeric', month: 'short' });

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10239, '10.0 KB'],
    [10240, '10 KB'],
    [1048575, `${(1024).toLocaleString()} KB`],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
  ])('%d bytes is "%s"', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });

  it('groups the digits of large sizes as the locale does', () => {
    expect(formatSize(5_000_000_000)).toBe(`${(4768.4).toLocaleString(undefined, { minimumFractionDigits: 1 })} MB`);
  });
});

describe('formatListDate', () => {
  const now = new Date(at(2024, 4, 3, 15, 30) * 1000);
  it.each([
    ['nothing for null', null, ''],
    ['nothing for 0', 0, ''],
    ['the time earlier today', at(2024, 4, 3, 9, 5), '09:05'],
    ['the time at midnight', at(2024, 4, 3, 0, 0), '00:00'],
    ['the time for later today', at(2024, 4, 3, 23, 59), '23:59'],
    ['the time for a date in the future', at(2024, 4, 9, 8, 0), '08:00'],
    ['"Yesterday" just before midnight', at(2024, 4, 2, 23, 59), 'Yesterday'],
    ['"Yesterday" just after midnight', at(2024, 4, 2, 0, 1), 'Yesterday'],
  ])('gives %s', (_, t, text) => {
    expect(formatListDate(t, now)).toBe(text);
  });

  it('gives the weekday for two to six days back, then the day and month', () => {
    expect(formatListDate(at(2024, 4, 1), now)).toBe(weekday(at(2024, 4, 1)));
    expect(formatListDate(at(2024, 3, 28), now)).toBe(weekday(at(2024, 3, 28)));
    expect(formatListDate(at(2024, 3, 27), now)).toBe(dayMonth(at(2024, 3, 27)));
    expect(formatListDate(at(2024, 1, 1, 0, 5), now)).toBe(dayMonth(at(2024, 1, 1)));
  });

  it('counts days by midnights, so a night that loses an hour is still one day', () => {
    expect(formatListDate(at(2024, 3, 30, 23, 0), new Date(at(2024, 3, 31, 22, 0) * 1000))).toBe('Yesterday');
    expect(formatListDate(at(2024, 10, 26, 1, 0), new Date(at(2024, 10, 27, 23, 0) * 1000))).toBe('Yesterday');
  });

  it('gives the date in numbers for another year', () => {
    const t = at(2023, 12, 31, 22, 0);
    expect(formatListDate(t, now)).toBe(new Date(t * 1000).toLocaleDateString(undefined, { day: 'numeric', month: 'numeric', year: 'numeric' }));
  });
});

describe('listDateSamples', () => {
  // A sample covers a date when only its digits differ and it has at least
  // as many in each run, so that it is drawn at least as wide.
  const digitRuns = (text: string) => (text.match(/\d+/g) ?? []).map((run) => run.length);
  const shape = (text: string) => text.replace(/\d+/g, '#');
  const covers = (sample: string, text: string) =>
    shape(sample) === shape(text) && digitRuns(sample).every((n, i) => n >= digitRuns(text)[i]);

  it('has a sample at least as wide as every date the list shows over three years', () => {
    const samples = listDateSamples(2024);
    const uncovered = new Set<string>();
    const check = (now: Date, back: number) => {
      const text = formatListDate(at(now.getFullYear(), now.getMonth() + 1, now.getDate() - back, 8, 5), now);
      if (!samples.some((sample) => covers(sample, text))) uncovered.add(text);
    };
    // Each weekday once two to six days back, then every day of three years.
    for (let today = 1; today <= 7; today++) for (let back = 2; back <= 6; back++) check(new Date(2024, 3, today), back);
    for (let back = -1; back < 3 * 366; back++) check(new Date(2024, 3, 3, 15, 30), back);
    expect([...uncovered]).toEqual([]);
  }, 30_000);
});

describe('formatReaderDate', () => {
  const now = new Date(at(2024, 4, 3, 15, 30) * 1000);
  it('says today and yesterday with the time, else the whole date', () => {
    expect(formatReaderDate(at(2024, 4, 3, 7, 4), now)).toBe('Today at 07:04');
    expect(formatReaderDate(at(2024, 4, 2, 21, 45), now)).toBe('Yesterday at 21:45');
    const t = at(2024, 3, 29, 18, 2);
    const day = new Date(t * 1000).toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });
    expect(formatReaderDate(t, now)).toBe(`${day} at 18:02`);
    expect(formatReaderDate(null, now)).toBe('');
  });

  it('writes the time with two digits in 24-hour form', () => {
    expect(clockTime(new Date(2024, 0, 1, 0, 7))).toBe('00:07');
    expect(clockTime(new Date(2024, 0, 1, 13, 0))).toBe('13:00');
  });
});

describe('initialsOf', () => {
  it.each([
    ['"Ann Lee" <ann@example.com>', 'AL'],
    ['bob', 'BO'],
    ['', '?'],
    ['   ', '?'],
    ['<>', '?'],
    ['"\'"', '?'],
    ['x', 'X'],
    ['ann.lee@example.com', 'AL'],
    ['mary-jane_smith', 'MJ'],
    ["O'Brien", 'OB'],
    ['élodie', 'ÉL'],
    ['  ...@@__  zoë  ', 'ZO'],
    ['😀 Smile', '😀S'],
    ['<bob@example.com>', 'BE'],
  ])('%j gives %j', (text, initials) => {
    expect(initialsOf(text)).toBe(initials);
  });
});

const folder = (id: number, path: string, extra: Partial<FolderInfo> = {}): FolderInfo => ({
  id,
  account_id: 1,
  path,
  name: path,
  delim: '/',
  role: '',
  selectable: true,
  unread: 0,
  total: 0,
  local: false,
  ...extra,
});

describe('folder names', () => {
  it.each([
    ['inbox', 'Inbox'],
    ['starred', 'Starred'],
    ['drafts', 'Drafts'],
    ['sent', 'Sent'],
    ['archive', 'Archive'],
    ['junk', 'Spam'],
    ['trash', 'Bin'],
    ['outbox', 'outbox'],
    ['toString', 'toString'],
  ])('role %s is "%s"', (role, label) => {
    expect(roleLabel(role)).toBe(label);
  });

  it.each<[string, Partial<FolderInfo>, string]>([
    ['a role', { path: 'INBOX', role: 'inbox' }, 'Inbox'],
    ['the last part of the path', { path: 'Clients/Beacon/Invoices' }, 'Invoices'],
    ['the whole path without a delimiter', { path: 'Clients/Beacon', delim: null }, 'Clients/Beacon'],
    ['the whole path when the delimiter does not occur', { path: 'Clients/Beacon', delim: '.' }, 'Clients/Beacon'],
    ['a trailing delimiter as an empty leaf', { path: 'Clients/' }, ''],
    ['a delimiter of two characters', { path: 'a::b', delim: '::' }, 'b'],
  ])('folderLabel gives %s', (_, extra, label) => {
    expect(folderLabel(folder(1, 'x', extra))).toBe(label);
  });

  it('leafName ignores the role', () => {
    expect(leafName({ path: 'Archive/2020', delim: '/' })).toBe('2020');
  });
});

describe('folderTree', () => {
  const folders = [
    folder(1, 'INBOX', { role: 'inbox' }),
    folder(2, 'Clients'),
    folder(3, 'Clients/Beacon'),
    folder(4, 'Clients/Beacon/Invoices'),
    folder(5, 'Loose/Orphan'),
    folder(6, 'beta'),
    folder(7, 'Émile'),
    folder(8, 'Alpha'),
    folder(9, 'Kept', { local: true }),
    folder(10, 'Kept/Old', { local: true }),
    folder(11, 'Clients', { account_id: 2 }),
    folder(12, 'Clients/Beacon/Deep', { account_id: 2 }),
  ];
  const tree = (accountId: number | null, local: boolean) =>
    folderTree(folders, accountId, local).map((t) => [t.folder.id, t.leaf, t.depth]);

  it('indents by the ancestors that are folders of the same account', () => {
    expect(tree(1, false)).toEqual([
      [8, 'Alpha', 0],
      [6, 'beta', 0],
      [2, 'Clients', 0],
      [3, 'Beacon', 1],
      [4, 'Invoices', 2],
      [7, 'Émile', 0],
      [5, 'Orphan', 0],
    ]);
  });

  it('keeps local folders apart, and all accounts in order when none is chosen', () => {
    expect(tree(1, true)).toEqual([
      [9, 'Kept', 0],
      [10, 'Old', 1],
    ]);
    const all = tree(null, false);
    expect(all.slice(-2)).toEqual([
      [11, 'Clients', 0],
      [12, 'Deep', 1],
    ]);
    expect(all).toHaveLength(9);
  });
});

describe('snippets', () => {
  it.each([
    ['plain text', 'plain text', 'plain text'],
    ['marks', 'the \u0001budget\u0002 for \u0001Q3\u0002…', 'the <mark>budget</mark> for <mark>Q3</mark>…'],
    ['markup escaped', '<b>"A" & B</b> \u0001<i>\u0002', '&lt;b&gt;&quot;A&quot; &amp; B&lt;/b&gt; <mark>&lt;i&gt;</mark>'],
    ['an unclosed mark runs to the end', 'a \u0001b c', 'a <mark>b c</mark>'],
    ['a stray end mark is dropped', 'a\u0002 b', 'a b'],
    ['nothing', '', ''],
  ])('highlightSnippet: %s', (_, snippet, html) => {
    expect(highlightSnippet(snippet)).toBe(html);
  });

  it('cuts a snippet into plain and marked runs for showing as text', () => {
    expect(snippetParts('x \u0001y\u0002\u0001z\u0002')).toEqual([
      { text: 'x ', marked: false },
      { text: 'y', marked: true },
      { text: 'z', marked: true },
    ]);
  });
});

describe('small texts', () => {
  it('remoteSenders splits, trims, lower-cases and drops empty lines', () => {
    expect(remoteSenders({ remote_senders: ' Ann@Example.com \n\n  \nbob@b.example\r' })).toEqual(['ann@example.com', 'bob@b.example']);
    expect(remoteSenders({})).toEqual([]);
  });

  it.each([
    [1, 'message', '1 message'],
    [0, 'message', '0 messages'],
    [2, 'folder', '2 folders'],
    [12345, 'message', `${(12345).toLocaleString()} messages`],
  ])('countedWords(%d, %s) is "%s"', (n, word, text) => {
    expect(countedWords(n, word)).toBe(text);
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', "your desktop's keyring"],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36', 'Windows Credential Manager'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120 Safari/537.36', 'Windows Credential Manager'],
  ])('platform words for %s', (ua, store) => {
    const words = platformWordsFor(ua);
    expect(words.secretStore).toBe(store);
    expect(words.systemName).toBe(store === "your desktop's keyring" ? 'Linux' : 'Windows');
  });
});

describe('account colours', () => {
  it('gives new accounts the next of the eight colours by count', () => {
    expect(accountColours).toHaveLength(8);
    expect([0, 1, 7, 8, 9].map(nextAccountColour)).toEqual(['#f26a1b', '#4e8f6e', '#6b655e', '#f26a1b', '#4e8f6e']);
  });
});
