import { describe, expect, it } from 'vitest';
import { columnsSetting, gridTemplate, parseColumns, parseSort, sortAfterHeaderClick, sortSetting } from '../src/list/columns';
import { headCount, searchTime } from '../src/list/head-texts';
import { messageMenuItems, type MessageActions } from '../src/list/message-menu';
import { fromCell, recipientNames, rowContext, typeAheadText } from '../src/list/row-cells';
import { sortSearchRows } from '../src/list/search-sort';
import { actionTargets, arrowTarget, clickRow, dragIds, isSelected } from '../src/list/selection';
import { findTypedRow, matchForm, noTypeAhead, typeAheadColumn, typeAheadKey } from '../src/list/type-ahead';
import { isRecipientView, viewWithSort } from '../src/list/view-sort';
import type { FolderInfo } from '../src/records';
import { row, rows } from './rows';

describe('stored columns and order', () => {
  it.each([
    [undefined, ['status', 'from', 'subject', 'preview', 'folder', 'attach', 'date']],
    ['', ['status', 'from', 'subject', 'preview', 'folder', 'attach', 'date']],
    ['date,date,nonsense', ['date']],
    ['nonsense', ['status', 'from', 'subject', 'preview', 'folder', 'attach', 'date']],
    [' size , subject,size', ['size', 'subject']],
    ['Subject', ['status', 'from', 'subject', 'preview', 'folder', 'attach', 'date']],
    ['toString,constructor,star', ['star']],
  ])('columns %j give %j', (setting, keys) => {
    expect(parseColumns(setting)).toEqual(keys);
  });

  it.each([
    [undefined, 'date', true],
    ['size:asc', 'size', false],
    ['subject:desc', 'subject', true],
    ['from:ASC', 'from', true],
    ['from', 'from', true],
    ['colour:asc', 'date', true],
    ['Date:asc', 'date', true],
    ['to:asc', 'date', true],
  ])('sort %j is %s, descending %s', (setting, key, desc) => {
    expect(parseSort(setting)).toEqual({ key, desc });
  });

  it('writes what it reads', () => {
    expect(sortSetting({ key: 'size', desc: false })).toBe('size:asc');
    expect(columnsSetting(['date', 'from'])).toBe('date,from');
    expect(gridTemplate(['status', 'from', 'date'])).toBe('20px minmax(100px, 1.3fr) var(--date-width, 76px)');
  });

  it.each([
    [{ key: 'date', desc: true }, 'date', { key: 'date', desc: false }],
    [{ key: 'date', desc: true }, 'from', { key: 'from', desc: false }],
    [{ key: 'from', desc: false }, 'subject', { key: 'subject', desc: false }],
    [{ key: 'subject', desc: false }, 'size', { key: 'size', desc: true }],
    [{ key: 'size', desc: true }, 'date', { key: 'date', desc: true }],
  ] as const)('clicking a header after %j on %s gives %j', (sort, key, next) => {
    expect(sortAfterHeaderClick(sort, key)).toEqual(next);
  });
});

describe('the list commands’ view', () => {
  const folders = [{ id: 7, role: 'sent' }, { id: 8, role: '' }] as FolderInfo[];
  it.each([
    ['sent by role', { account_id: null, kind: 'role', role: 'sent' }, 'to'],
    ['drafts by role', { account_id: 2, kind: 'role', role: 'drafts' }, 'to'],
    ['a sent folder', { account_id: null, kind: 'folder', folder_id: 7 }, 'to'],
    ['another folder', { account_id: null, kind: 'folder', folder_id: 8 }, 'from'],
    ['the inbox', { account_id: null, kind: 'role', role: 'inbox' }, 'from'],
    ['starred', { account_id: null, kind: 'starred' }, 'from'],
  ] as const)('"from" in %s sorts by %s', (_, view, sort) => {
    expect(viewWithSort(view, { key: 'from', desc: false }, folders).sort).toBe(sort);
    expect(isRecipientView(view, folders)).toBe(sort === 'to');
  });

  it('fills the fields the view does not use with null', () => {
    expect(viewWithSort({ account_id: 3, kind: 'folder', folder_id: 8 }, { key: 'size', desc: true }, folders)).toEqual({
      account_id: 3,
      kind: 'folder',
      role: null,
      folder_id: 8,
      sort: 'size',
      desc: true,
    });
  });
});

describe('cells', () => {
  it.each([
    ['To: and the names in a sent folder', row(1, { folder_role: 'sent', to_text: 'Ann Lee <ann@a.example>, bob@b.example, "Lee, Kim" <k@c.example>' }), 'To: Ann Lee, bob@b.example, "Lee, Kim"'],
    ['"Draft" for a draft without recipients', row(1, { folder_role: 'drafts', to_text: '', draft: true }), 'Draft'],
    ['"(no recipient)" for sent mail without one', row(1, { folder_role: 'sent', to_text: ' ' }), '(no recipient)'],
    ['the sender’s name', row(1), 'Sender 1'],
    ['the address without a name', row(1, { from_name: '' }), 's1@example.com'],
    ['"(unknown sender)" without either', row(1, { from_name: '', from_addr: '' }), '(unknown sender)'],
  ])('the sender column gives %s', (_, r, text) => {
    expect(fromCell(r).text).toBe(text);
  });

  it('puts the recipients or the sender’s address in the tooltip', () => {
    expect(fromCell(row(1, { folder_role: 'sent', to_text: 'Ann <a@x>' })).tooltip).toBe('Ann <a@x>');
    expect(fromCell(row(1)).tooltip).toBe('s1@example.com');
    expect(recipientNames('<only@x.example>')).toBe('');
  });

  it('matches the type-ahead on the texts as shown', () => {
    const ctx = rowContext([{ id: 1, role: 'inbox', path: 'INBOX', delim: '/' } as FolderInfo], [{ id: 1, name: 'Work' } as never]);
    const sent = row(2, { folder_role: 'sent', to_text: 'Ann <a@x>' });
    expect(typeAheadText(sent, 'from', ctx)).toBe('Ann');
    expect(typeAheadText(row(1), 'folder', ctx)).toBe('Inbox');
    expect(typeAheadText(row(1), 'account', ctx)).toBe('Work');
    expect(typeAheadText(row(3, { folder_id: 9, folder_name: 'Old', folder_role: '' }), 'folder', ctx)).toBe('Old');
  });
});

describe('selection', () => {
  const list = rows(6);
  const none = { selection: new Set<number>(), anchor: null, open: null };
  it('a plain click selects and opens the row', () => {
    expect(clickRow(none, list, 3, { shift: false, ctrl: false })).toEqual({ selection: new Set([3]), anchor: 3, open: 3 });
  });

  it('Shift selects from the anchor to the row in either direction and opens nothing', () => {
    const state = { selection: new Set([4]), anchor: 4, open: 4 };
    expect(clickRow(state, list, 2, { shift: true, ctrl: false })).toEqual({ selection: new Set([2, 3, 4]), anchor: 4, open: null });
    expect(clickRow(state, list, 6, { shift: true, ctrl: false }).selection).toEqual(new Set([4, 5, 6]));
  });

  it('Shift without an anchor, or with one no longer shown, is a plain click', () => {
    expect(clickRow(none, list, 2, { shift: true, ctrl: false }).open).toBe(2);
    expect(clickRow({ ...none, anchor: 99 }, list, 2, { shift: true, ctrl: false }).open).toBe(2);
  });

  it('Ctrl adds the open message first, toggles the row and moves the anchor', () => {
    const open = { selection: new Set<number>(), anchor: 1, open: 1 };
    expect(clickRow(open, list, 3, { shift: false, ctrl: true })).toEqual({ selection: new Set([1, 3]), anchor: 3, open: null });
    const two = { selection: new Set([1, 3]), anchor: 3, open: 1 };
    expect(clickRow(two, list, 1, { shift: false, ctrl: true }).selection).toEqual(new Set([3]));
  });

  it('counts the open message as selected only while nothing is selected', () => {
    expect(isSelected(1, { selection: new Set(), open: 1 })).toBe(true);
    expect(isSelected(1, { selection: new Set([2]), open: 1 })).toBe(false);
    expect(actionTargets({ selection: new Set(), open: 5 })).toEqual([5]);
    expect(actionTargets({ selection: new Set(), open: null })).toEqual([]);
    expect(actionTargets({ selection: new Set([2, 3]), open: 5 })).toEqual([2, 3]);
  });

  it.each([
    [null, 1, 1],
    [null, -1, 1],
    [3, 1, 4],
    [3, -1, 2],
    [6, 1, 6],
    [1, -1, 1],
    [99, 1, 1],
  ] as const)('arrow from %s by %d opens %d', (open, step, target) => {
    expect(arrowTarget(list, open, step)).toBe(target);
  });

  it('a drag carries the selection when the row is in it, else the row', () => {
    expect(dragIds(2, { selection: new Set([2, 5]), open: null })).toEqual([2, 5]);
    expect(dragIds(3, { selection: new Set([2, 5]), open: null })).toEqual([3]);
    expect(dragIds(3, { selection: new Set(), open: 3 })).toEqual([3]);
    expect(arrowTarget([], null, 1)).toBeNull();
  });
});

describe('type-ahead', () => {
  it('collects keys less than 3 s apart, lower-cased; ignores a leading space', () => {
    let s = typeAheadKey(noTypeAhead, 'R', 1000)!;
    s = typeAheadKey(s, 'e', 3999)!;
    expect(s).toMatchObject({ text: 're', keystroke: 2 });
    s = typeAheadKey(s, ' ', 5000)!;
    expect(s.text).toBe('re ');
    expect(typeAheadKey(s, 'x', 8001)?.text).toBe('x');
    expect(typeAheadKey(s, ' ', 8001)).toBeNull();
    expect(typeAheadKey(noTypeAhead, ' ', 0)).toBeNull();
  });

  it.each([
    ['subject', ['from', 'subject'], 'date', 'subject'],
    ['preview', ['from', 'subject'], 'date', 'date'],
    ['star', ['star', 'subject'], 'from', 'from'],
    ['status', ['status'], 'size', 'size'],
    [null, ['from'], 'subject', 'subject'],
  ] as const)('clicked %s among %j with sort %s types in %s', (clicked, shown, sortKey, column) => {
    expect(typeAheadColumn(clicked, shown, sortKey)).toBe(column);
  });

  it('ignores leading quotes, apostrophes and spaces when matching', () => {
    expect(matchForm(` "'Quoted' Re`)).toBe(`quoted' re`);
    const list = [row(1, { subject: 'Budget' }), row(2, { subject: '"Re: plan"' }), row(3, { subject: 'Re: x' })];
    const ctx = rowContext([], []);
    expect(findTypedRow(list, 'subject', 're', ctx)).toBe(1);
    expect(findTypedRow(list, 'subject', 'zz', ctx)).toBe(-1);
  });
});

describe('search results in another order', () => {
  const found = [
    row(1, { subject: 'beta', date: 50, size: 10, from_name: 'Émile' }),
    row(2, { subject: 'Alpha', date: 40, size: 30, from_name: 'adam' }),
    row(3, { subject: 'alpha', date: 60, size: 30, from_name: 'Zed' }),
  ];
  const ids = (list: { id: number }[]) => list.map((r) => r.id);
  it.each([
    [{ key: 'date', desc: true }, [1, 2, 3]],
    [{ key: 'date', desc: false }, [2, 1, 3]],
    [{ key: 'subject', desc: false }, [3, 2, 1]],
    [{ key: 'subject', desc: true }, [1, 3, 2]],
    [{ key: 'size', desc: true }, [3, 2, 1]],
    [{ key: 'from', desc: false }, [2, 1, 3]],
  ] as const)('%j gives %j (ties newest first)', (sort, order) => {
    expect(ids(sortSearchRows(found, sort))).toEqual(order);
  });
});

describe('the list head', () => {
  it.each([
    [999, 'under 1 ms'],
    [1000, '1 ms'],
    [1499, '1 ms'],
    [1500, '2 ms'],
    [0, 'under 1 ms'],
  ])('a search of %d µs took "%s"', (micros, text) => {
    expect(searchTime(micros)).toBe(text);
  });

  it.each([
    [{ total: 1, micros: 10 }, 0, 0, 0, '1 result · under 1 ms'],
    [{ total: 400, micros: 25_400 }, 3, 9, 0, '400 results · 25 ms'],
    [null, 2, 9, 100, '2 selected'],
    [null, 1, 9, 100, '9 unread'],
    [null, 0, 0, 1, '1 message'],
    [null, 0, 0, 0, '0 messages'],
  ])('%j, %d selected, %d unread, %d in all: "%s"', (info, selected, unread, total, text) => {
    expect(headCount(info, selected, unread, total)).toBe(text);
  });
});

describe('the row menu', () => {
  const act: MessageActions = { compose: () => {}, openInWindow: () => {}, setFlag: () => {}, chooseFolder: () => {}, moveToRole: () => {} };
  const labels = (r: ReturnType<typeof row>, ids: number[]) => messageMenuItems(r, ids, act).map((i) => i.label ?? '—');

  it.each([
    ['one unread message', row(1, { seen: false }), [1], ['Reply', 'Reply to all', 'Forward', 'Open in new window', '—', 'Mark as read', 'Add star', '—', 'Move to…', 'Archive', 'Mark as spam', 'Delete']],
    ['one draft in the bin', row(1, { draft: true, folder_role: 'trash', flagged: true }), [1], ['Edit draft', 'Open in new window', '—', 'Mark as unread', 'Remove star', '—', 'Move to…', 'Archive', 'Mark as spam', 'Delete forever']],
    ['several in the archive', row(1, { folder_role: 'archive' }), [1, 2], ['Mark as unread', 'Add star', '—', 'Move to…', 'Mark as spam', 'Delete']],
    ['several in spam', row(1, { folder_role: 'junk' }), [1, 2], ['Mark as unread', 'Add star', '—', 'Move to…', 'Archive', 'Delete']],
  ])('%s', (_, r, ids, want) => {
    expect(labels(r, ids)).toEqual(want);
  });

  it('marks deleting as dangerous and acts on every id', () => {
    const calls: unknown[] = [];
    const items = messageMenuItems(row(1), [1, 2], { ...act, setFlag: (...a) => calls.push(a), moveToRole: (...a) => calls.push(a) });
    items.find((i) => i.label === 'Mark as unread')!.action!();
    const del = items.at(-1)!;
    del.action!();
    expect(del.danger).toBe(true);
    expect(calls).toEqual([
      [[1, 2], 'seen', false],
      [[1, 2], 'trash'],
    ]);
  });
});
