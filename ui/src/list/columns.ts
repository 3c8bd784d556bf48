// The message list's columns and order, and how they are stored as
// settings ("columns": a comma list of keys; "sort": "{key}:{asc|desc}").

export type ColumnKey = 'status' | 'star' | 'from' | 'subject' | 'preview' | 'folder' | 'account' | 'attach' | 'date' | 'size';
export type SortKey = 'date' | 'from' | 'subject' | 'size';

export interface Column {
  key: ColumnKey;
  /** The name in the column picker. */
  label: string;
  /** The header's text; empty for the narrow marker columns. */
  header: string;
  width: string;
  sortKey: SortKey | null;
  alignRight: boolean;
}

const column = (key: ColumnKey, label: string, header: string, width: string, sortKey: SortKey | null = null, alignRight = false): Column => ({
  key,
  label,
  header,
  width,
  sortKey,
  alignRight,
});

/** Every column, in the order of the picker's "Not shown" part. */
export const columns: readonly Column[] = [
  column('status', 'Unread marker', '', '20px'),
  column('star', 'Star', '', '24px'),
  column('from', 'From / To', 'From', 'minmax(100px, 1.3fr)', 'from'),
  column('subject', 'Subject', 'Subject', 'minmax(130px, 2.4fr)', 'subject'),
  column('preview', 'Preview', 'Preview', 'minmax(40px, 2fr)'),
  column('folder', 'Folder', 'Folder', '84px'),
  column('account', 'Account', 'Account', '84px'),
  column('attach', 'Attachment marker', '', '22px'),
  // As wide as the longest date in this locale, measured by the list.
  column('date', 'Date', 'Date', 'var(--date-width, 76px)', 'date', true),
  column('size', 'Size', 'Size', '62px', 'size', true),
];

const byKey = new Map(columns.map((c) => [c.key as string, c]));

export function columnOf(key: ColumnKey): Column {
  return byKey.get(key)!;
}

export const defaultColumns: readonly ColumnKey[] = ['status', 'from', 'subject', 'preview', 'folder', 'attach', 'date'];

/** The `columns` setting as the shown columns: unknown keys dropped, the
 *  first of repeated keys kept; nothing left means the default. */
export function parseColumns(setting: string | undefined): ColumnKey[] {
  const keys: ColumnKey[] = [];
  for (const part of (setting ?? '').split(',')) {
    const key = part.trim();
    if (byKey.has(key) && !keys.includes(key as ColumnKey)) keys.push(key as ColumnKey);
  }
  return keys.length > 0 ? keys : [...defaultColumns];
}

export function columnsSetting(keys: readonly ColumnKey[]): string {
  return keys.join(',');
}

/** The CSS grid columns of a row showing `keys`. */
export function gridTemplate(keys: readonly ColumnKey[]): string {
  return keys.map((k) => columnOf(k).width).join(' ');
}

export interface Sort {
  key: SortKey;
  desc: boolean;
}

export const defaultSort: Sort = { key: 'date', desc: true };
const sortKeys: readonly string[] = ['date', 'from', 'subject', 'size'];

/** The `sort` setting: an unknown key gives date descending; any direction
 *  but "asc" is descending. */
export function parseSort(setting: string | undefined): Sort {
  const [key = '', direction = ''] = (setting ?? '').split(':');
  if (!sortKeys.includes(key)) return { ...defaultSort };
  return { key: key as SortKey, desc: direction !== 'asc' };
}

export function sortSetting(sort: Sort): string {
  return `${sort.key}:${sort.desc ? 'desc' : 'asc'}`;
}

/** A new sort key starts descending for date and size, ascending else. */
export function startsDescending(key: SortKey): boolean {
  return key === 'date' || key === 'size';
}

/** The sort after a click on a sortable header: the same key reverses. */
export function sortAfterHeaderClick(current: Sort, key: SortKey): Sort {
  return current.key === key ? { key, desc: !current.desc } : { key, desc: startsDescending(key) };
}

export function isDefaultSort(sort: Sort): boolean {
  return sort.key === 'date' && sort.desc;
}
