// Message rows for the tests of the list's helpers.
import type { MessageRow } from '../src/records';

export function row(id: number, extra: Partial<MessageRow> = {}): MessageRow {
  return {
    id,
    account_id: 1,
    folder_id: 1,
    folder_name: 'INBOX',
    folder_role: 'inbox',
    from_name: `Sender ${id}`,
    from_addr: `s${id}@example.com`,
    to_text: 'Me <me@example.com>',
    subject: `Subject ${id}`,
    preview: `Preview ${id}`,
    date: 1_700_000_000 - id * 60,
    seen: true,
    flagged: false,
    answered: false,
    draft: false,
    has_attach: false,
    size: 1000 * id,
    snippet: null,
    ...extra,
  };
}

export const rows = (n: number) => Array.from({ length: n }, (_, i) => row(i + 1));
