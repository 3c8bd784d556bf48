// The mock program's compose, attachment-file and stash commands.
import type { AttachIn, DraftInput } from '../../src/records';
import type { Handlers } from './handlers';
import type { MailStore } from './mail-store';

export interface ComposeLog {
  saved: DraftInput[];
  sent: DraftInput[];
  discarded: number[];
  stash: Map<string, DraftInput>;
}

const contacts = [
  { name: 'Ann Lee', addr: 'ann.lee@example.com' },
  { name: 'Annika Berg', addr: 'annika@berg.example' },
  { name: 'Lee, Ann', addr: 'ann@lee.example' },
  { name: '', addr: 'bruno@costa.example' },
];

// A 1 x 1 orange picture.
export const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4n8HwHwAFhAJ+a8lXhwAAAABJRU5ErkJggg==';

const blank = (accountId: number | null): DraftInput => ({
  account_id: accountId,
  to: '',
  cc: '',
  bcc: '',
  subject: '',
  html: '',
  attachments: [],
  in_reply_to: null,
  references: null,
  reply_to_id: null,
  draft_id: null,
});

function attachIn(path: string): AttachIn | null {
  const name = path.split('/').pop() ?? '';
  if (name === '' || path.endsWith('/')) return null;
  return { path, name, size: 1000 + name.length * 517 };
}

export function composeHandlers(store: MailStore, log: ComposeLog): Handlers {
  let nextDraft = 900_000;
  let nextKey = 0;
  return {
    compose_prepare: ({ mode, id, accountId, to }) => {
      if (mode === 'new') return { ...blank(accountId ?? null), to: to ?? '' };
      const m = store.detail(Number(id));
      const from = m.from[0]!;
      const sender = from.name ? `${from.name} <${from.addr}>` : from.addr;
      const quote = `<div><br></div><div><br></div><div>On a day, ${sender} wrote:</div><blockquote type="cite">${m.html}</blockquote><div><br></div>`;
      if (mode === 'forward') return { ...blank(m.account_id), subject: `Fwd: ${m.subject}`, html: quote, attachments: m.attachments.map((a, i) => ({ path: `/staging/f/${i}/${a.name}`, name: a.name, size: a.size })) };
      if (mode === 'draft') return { ...blank(m.account_id), to: sender, subject: m.subject, html: m.html, draft_id: m.id };
      return { ...blank(m.account_id), to: sender, subject: `Re: ${m.subject}`, html: quote, in_reply_to: `${m.id}@mock`, references: `${m.id}@mock`, reply_to_id: m.id };
    },
    save_draft: ({ draft }) => {
      log.saved.push(draft);
      return ++nextDraft;
    },
    send_message: ({ draft }) => {
      log.sent.push(draft);
      return null;
    },
    discard_draft: ({ id }) => {
      log.discarded.push(id);
      return null;
    },
    suggest_contacts: ({ q }) => {
      const query = q.toLowerCase();
      return contacts.filter((c) => c.name.toLowerCase().includes(query) || c.addr.includes(query));
    },
    pick_attachments: () => [attachIn('/home/mara/Documents/plan.pdf')!],
    file_info: ({ paths }) => paths.map(attachIn).filter((a) => a !== null),
    pick_image: () => pixel,
    stash_put: ({ value }) => {
      const key = `00000000-0000-4000-8000-${String(++nextKey).padStart(12, '0')}`;
      log.stash.set(key, value);
      return key;
    },
    stash_take: ({ key }) => {
      const value = log.stash.get(key) ?? null;
      log.stash.delete(key);
      return value;
    },
  };
}
