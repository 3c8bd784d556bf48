// The mock's mail: answers the list, search and change commands from the
// fixture the way the program's store does (view choice, orders with their
// tie rules, positions, snippets).
import type { FolderInfo, MessageDetail, MessagePage, MessageRow, SearchPage, View } from '../../src/records';
import type { Fixture } from './fixture';

const lower = (s: string) => s.toLowerCase();
const fromValue = (m: MessageRow) => lower(m.from_name || m.from_addr);
const toValue = (m: MessageRow) => lower(m.to_text.replace(/^["' ]+/, ''));

type Key = (m: MessageRow) => string | number;

function keyOf(sort: string | null): Key | null {
  switch (sort) {
    case 'from':
      return fromValue;
    case 'to':
      return (m) => lower(m.to_text);
    case 'subject':
      return (m) => lower(m.subject);
    case 'size':
      return (m) => m.size;
    default:
      return null;
  }
}

function compare(a: string | number, b: string | number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export class MailStore {
  private cache = new Map<string, MessageRow[]>();
  private unreadCache = new Map<MessageRow[], number>();

  constructor(readonly data: Fixture) {}

  changed(): void {
    this.cache.clear();
    this.unreadCache.clear();
  }

  private folderIdsOf(view: View): Set<number> {
    const scope = this.data.folders.filter((f) => view.account_id === null || f.account_id === view.account_id);
    if (view.kind === 'folder') return new Set(scope.filter((f) => f.id === view.folder_id).map((f) => f.id));
    if (view.kind === 'starred') return new Set(scope.filter((f) => f.role !== 'trash' && f.role !== 'junk').map((f) => f.id));
    return new Set(scope.filter((f) => f.role === (view.role ?? '')).map((f) => f.id));
  }

  /** The view's messages in its order. */
  rows(view: View): MessageRow[] {
    const cacheKey = JSON.stringify([view.account_id, view.kind, view.role, view.folder_id, view.sort, view.desc]);
    const hit = this.cache.get(cacheKey);
    if (hit) return hit;
    const folders = this.folderIdsOf(view);
    const rows = this.data.messages.filter((m) => folders.has(m.folder_id) && (view.kind !== 'starred' || m.flagged));
    const desc = view.desc !== false;
    const sign = desc ? -1 : 1;
    const key = keyOf(view.sort);
    if (key) {
      const keys = new Map(rows.map((m) => [m.id, key(m)]));
      rows.sort((a, b) => sign * compare(keys.get(a.id)!, keys.get(b.id)!) || b.date - a.date || b.id - a.id);
    } else {
      rows.sort((a, b) => sign * (a.date - b.date) || sign * (a.id - b.id));
    }
    this.cache.set(cacheKey, rows);
    return rows;
  }

  page(view: View, offset: number, limit: number): MessagePage {
    const rows = this.rows(view);
    let unread = this.unreadCache.get(rows);
    if (unread === undefined) {
      unread = rows.filter((m) => !m.seen).length;
      this.unreadCache.set(rows, unread);
    }
    return { rows: rows.slice(offset, offset + limit), total: rows.length, unread };
  }

  position(view: View, id: number | null, field: string | null, prefix: string | null): [number, number] | null {
    const rows = this.rows(view);
    let at = -1;
    if (id !== null) at = rows.findIndex((m) => m.id === id);
    else if (prefix) {
      const value = field === 'from' ? fromValue : field === 'subject' ? (m: MessageRow) => lower(m.subject) : field === 'to' ? toValue : null;
      if (value) at = rows.findIndex((m) => value(m).startsWith(lower(prefix)));
    }
    return at < 0 ? null : [at, rows[at]!.id];
  }

  search(query: string, limit: number): SearchPage {
    const started = performance.now();
    const words = lower(query).split(/\s+/).filter(Boolean).map((w) => w.replace(/^(from|to|subject|file):/, ''));
    const matches = words.length === 0 ? [] : this.data.messages.filter((m) => {
      const text = lower(`${m.subject} ${m.from_name} ${m.from_addr} ${m.to_text} ${m.preview}`);
      return words.every((w) => w && text.includes(w));
    });
    matches.sort((a, b) => b.date - a.date);
    const rows = matches.slice(0, limit).map((m) => ({ ...m, snippet: snippetFor(m, words) }));
    return { rows, total: matches.length, micros: Math.round((performance.now() - started) * 1000) };
  }

  detail(id: number): MessageDetail {
    const m = this.data.messages.find((x) => x.id === id);
    if (!m) throw 'That is not available';
    const to = m.to_text
      .split(', ')
      .filter(Boolean)
      .map((t) => {
        const match = /^(.*) <(.*)>$/.exec(t);
        return match ? { name: match[1]!, addr: match[2]! } : { name: '', addr: t };
      });
    const paragraphs = [m.preview, 'Best regards,', m.from_name || m.from_addr].map((p) => `<p>${escapeHtml(p)}</p>`).join('');
    return {
      id: m.id,
      account_id: m.account_id,
      folder_id: m.folder_id,
      folder_role: m.folder_role,
      subject: m.subject,
      from: [{ name: m.from_name, addr: m.from_addr }],
      to,
      cc: [],
      date: m.date,
      html: paragraphs,
      has_remote: false,
      attachments: m.has_attach ? [{ index: 0, name: 'notes.pdf', mime: 'application/pdf', size: Math.max(0, m.size - 2000) }] : [],
      seen: m.seen,
      flagged: m.flagged,
      draft: m.draft,
    };
  }

  setFlag(ids: number[], flag: string, value: boolean): void {
    if (flag !== 'seen' && flag !== 'flagged') throw `Unknown flag ${flag}`;
    const wanted = new Set(ids);
    this.data.messages = this.data.messages.map((m) => (wanted.has(m.id) ? { ...m, [flag]: value } : m));
    this.changed();
  }

  moveTo(ids: number[], folder: (m: MessageRow) => FolderInfo | undefined): void {
    const wanted = new Set(ids);
    this.data.messages = this.data.messages.map((m) => {
      if (!wanted.has(m.id)) return m;
      const target = folder(m);
      if (!target) throw 'That is not available';
      return { ...m, folder_id: target.id, folder_name: target.name, folder_role: target.role, account_id: target.account_id };
    });
    this.changed();
  }

  foldersWithCounts(): FolderInfo[] {
    const counts = new Map<number, { unread: number; total: number }>();
    for (const m of this.data.messages) {
      const c = counts.get(m.folder_id) ?? { unread: 0, total: 0 };
      c.total++;
      if (!m.seen) c.unread++;
      counts.set(m.folder_id, c);
    }
    return this.data.folders.map((f) => ({ ...f, ...(counts.get(f.id) ?? { unread: 0, total: 0 }) }));
  }
}

function escapeHtml(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** At most 14 words of subject and preview around the first match, matches
 *  between U+0001 and U+0002, "…" where the passage is cut. */
function snippetFor(m: MessageRow, words: string[]): string {
  const tokens = `${m.subject} ${m.preview}`.split(/\s+/);
  const hit = Math.max(0, tokens.findIndex((t) => words.some((w) => lower(t).includes(w))));
  const start = Math.max(0, Math.min(hit - 4, tokens.length - 14));
  const part = tokens.slice(start, start + 14).map((t) => (words.some((w) => lower(t).includes(w)) ? `\u0001${t}\u0002` : t));
  return `${start > 0 ? '…' : ''}${part.join(' ')}${start + 14 < tokens.length ? '…' : ''}`;
}
