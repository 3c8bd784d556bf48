// Realistic mail for the page's tests: three accounts, their folders with
// roles, nested project folders, folders kept only on this computer, and
// generated messages (100,000 in the first account's inbox by default).
import type { Account, FolderInfo, MessageRow } from '../../src/records';
import { Random } from './random';

export interface FixtureConfig {
  /** Messages in the first account's inbox. */
  bigInbox?: number;
  accounts?: number;
  settings?: Record<string, string>;
  /** The fixture's "now" in Unix seconds (default: the real time). */
  now?: number;
}

const account = (id: number, name: string, email: string, display: string, color: string): Account => ({
  id,
  name,
  email,
  display_name: display,
  color,
  auth_type: 'password',
  username: email,
  imap_host: `imap.${email.split('@')[1]}`,
  imap_port: 993,
  imap_security: 'tls',
  smtp_host: `smtp.${email.split('@')[1]}`,
  smtp_port: 465,
  smtp_security: 'tls',
  accept_invalid_certs: false,
  archive: false,
});

export const fixtureAccounts: Account[] = [
  account(1, 'Work', 'mara.lind@northwind.example', 'Mara Lind', '#f26a1b'),
  account(2, 'Personal', 'mara@fastpost.example', 'Mara Lind', '#4e8f6e'),
  account(3, 'Studio', 'hello@lindworks.example', 'Lind Works', '#3b7dd8'),
];

type FolderSeed = [id: number, account: number, path: string, role: string, count: number, extra?: Partial<FolderInfo>];

const folderSeeds: FolderSeed[] = [
  [1, 1, 'INBOX', 'inbox', -1],
  [2, 1, 'Drafts', 'drafts', 8],
  [3, 1, 'Sent', 'sent', 300],
  [4, 1, 'Archive', 'archive', 500],
  [5, 1, 'Junk', 'junk', 15],
  [6, 1, 'Trash', 'trash', 40],
  [7, 1, 'Clients', '', 0, { selectable: false }],
  [8, 1, 'Clients/Aurora', '', 60],
  [9, 1, 'Clients/Beacon', '', 45],
  [10, 1, 'Clients/Beacon/Invoices', '', 30],
  [11, 1, 'Reports', '', 80],
  [20, 2, 'INBOX', 'inbox', 450],
  [21, 2, 'Sent', 'sent', 90],
  [22, 2, 'Drafts', 'drafts', 3],
  [23, 2, 'Trash', 'trash', 20],
  [24, 2, 'Travel', '', 35],
  [25, 2, 'Receipts', '', 70],
  [30, 3, 'INBOX', 'inbox', 120],
  [31, 3, 'Sent', 'sent', 60],
  [32, 3, 'Archive', 'archive', 40],
  [33, 3, 'Trash', 'trash', 10],
  [40, 1, 'Old projects', '', 25, { local: true }],
  [41, 1, 'Old projects/2019', '', 12, { local: true }],
  [42, 2, 'Letters', '', 18, { local: true }],
];

const firstNames = ['Ann', 'Bruno', 'Chiara', 'Dmitri', 'Elif', 'Farah', 'Gustav', 'Hana', 'Ivo', 'Jonas', 'Keiko', 'Lars', 'Maren', 'Nils', 'Olga', 'Pablo', 'Quinn', 'Rosa', 'Sami', 'Tove', 'Ulla', 'Viktor', 'Wen', 'Ximena', 'Yusuf', 'Zoë', 'Émile', 'Åsa'];
const lastNames = ['Lee', 'Berg', 'Costa', 'Novak', 'Yilmaz', 'Haddad', 'Ek', 'Sato', 'Marić', 'Weber', 'Tanaka', 'Holm', 'Fischer', 'Dahl', 'Ivanova', 'Ruiz', 'Moreau', 'Silva', 'Aalto', 'Nyström'];
const services = [
  ['Northwind Billing', 'billing@northwind.example'],
  ['Beacon Support', 'support@beacon.example'],
  ['Calendar', 'calendar-noreply@agenda.example'],
  ['Rail Tickets', 'tickets@railway.example'],
  ['', 'notifications@build-server.example'],
  ['Aurora Design', 'studio@aurora.example'],
];
const topics = ['budget', 'launch plan', 'invoice 2024-118', 'site visit', 'contract renewal', 'quarterly report', 'press kit', 'brand colours', 'team offsite', 'printer quote', 'hiring plan', 'roadmap', 'user interviews', 'travel booking', 'workshop agenda', 'server migration', 'photo selection', 'newsletter draft'];
const subjectForms = [
  (t: string) => `Re: ${t}`,
  (t: string) => `Fwd: ${t}`,
  (t: string) => `${t[0]!.toUpperCase()}${t.slice(1)} — next steps`,
  (t: string) => `Question about the ${t}`,
  (t: string) => `Updated ${t}`,
  (t: string) => `"${t}" notes`,
  (t: string) => `Re: Re: ${t}`,
  (t: string) => `Reminder: ${t} on Thursday`,
  (t: string) => `${t[0]!.toUpperCase()}${t.slice(1)}`,
];
const sentences = [
  'Thanks for sending this over so quickly.',
  'I had a look at the numbers and they seem right to me.',
  'Could we move the call to Thursday afternoon?',
  'Attached is the latest version with your comments.',
  'Let me know if anything is missing before Friday.',
  'The team liked the second option best.',
  'We still need a decision on the printer.',
  'I will be out of office next week, Sami covers for me.',
  'Here is a short summary of where we are.',
  'Please check the dates once more before we book.',
];

function person(r: Random): { name: string; addr: string } {
  if (r.chance(0.15)) {
    const [name, addr] = r.pick(services);
    return { name: name!, addr: addr! };
  }
  const first = r.pick(firstNames);
  const last = r.pick(lastNames);
  const domain = r.pick(['aurora.example', 'beacon.example', 'mailbox.example', 'kettle.example', 'northwind.example']);
  return { name: `${first} ${last}`, addr: `${first}.${last}@${domain}`.toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '') };
}

function preview(r: Random): string {
  const n = 2 + r.int(3);
  return Array.from({ length: n }, () => r.pick(sentences)).join(' ');
}

function size(r: Random, attach: boolean): number {
  const base = 1500 + r.int(30000);
  return attach ? base + Math.floor(Math.pow(r.next(), 3) * 9_000_000) : base;
}

export interface Fixture {
  accounts: Account[];
  folders: FolderInfo[];
  messages: MessageRow[];
  settings: Record<string, string>;
}

/** The messages of one folder, newest first, `gap` seconds apart on average. */
function messagesFor(r: Random, folder: FolderInfo, count: number, now: number, nextId: () => number): MessageRow[] {
  const owner = fixtureAccounts.find((a) => a.id === folder.account_id)!;
  const rows: MessageRow[] = [];
  const span = Math.max(count, 1);
  // Recent mail is dense; the oldest is about three years back.
  const gap = Math.max(60, Math.floor((3 * 365 * 86400) / Math.max(span, 400)));
  let date = now - 300 - r.int(1800);
  for (let i = 0; i < count; i++) {
    const outgoing = folder.role === 'sent' || folder.role === 'drafts';
    const from = outgoing ? { name: owner.display_name, addr: owner.email } : person(r);
    const to = outgoing
      ? Array.from({ length: 1 + r.int(2) }, () => person(r)).map((p) => (p.name ? `${p.name} <${p.addr}>` : p.addr)).join(', ')
      : `${owner.display_name} <${owner.email}>`;
    const attach = r.chance(0.12);
    const recent = i < 40;
    rows.push({
      id: nextId(),
      account_id: folder.account_id,
      folder_id: folder.id,
      folder_name: folder.name,
      folder_role: folder.role,
      from_name: from.name,
      from_addr: from.addr,
      to_text: folder.role === 'drafts' && i % 3 === 2 ? '' : to,
      subject: r.pick(subjectForms)(r.pick(topics)),
      preview: preview(r),
      date,
      seen: outgoing || !(recent ? r.chance(0.45) : r.chance(0.03)),
      flagged: r.chance(0.03),
      answered: r.chance(0.1),
      draft: folder.role === 'drafts',
      has_attach: attach,
      size: size(r, attach),
      snippet: null,
    });
    date -= Math.floor(gap * (0.2 + 1.6 * r.next()));
  }
  return rows;
}

export function makeFixture(config: FixtureConfig = {}): Fixture {
  const r = new Random(20240611);
  const now = config.now ?? Math.floor(Date.now() / 1000);
  const accounts = fixtureAccounts.slice(0, config.accounts ?? fixtureAccounts.length);
  const folders: FolderInfo[] = folderSeeds
    .filter(([, accountId]) => accounts.some((a) => a.id === accountId))
    .map(([id, accountId, path, role, , extra]) => ({
      id,
      account_id: accountId,
      path,
      name: path.includes('/') ? path.slice(path.lastIndexOf('/') + 1) : path,
      delim: '/',
      role,
      selectable: true,
      unread: 0,
      total: 0,
      local: false,
      ...extra,
    }));
  let id = 0;
  const nextId = () => ++id;
  const messages: MessageRow[] = [];
  for (const folder of folders) {
    const seed = folderSeeds.find(([fid]) => fid === folder.id)!;
    const count = seed[4] < 0 ? (config.bigInbox ?? 100_000) : seed[4];
    messages.push(...messagesFor(r, folder, count, now, nextId));
  }
  addSpecialMessages(messages, now, nextId);
  return { accounts, folders, messages, settings: { ...config.settings } };
}

// Messages the tests look for by their texts: markup in server texts, a
// snippet-worthy word, names starting with quotes.
function addSpecialMessages(messages: MessageRow[], now: number, nextId: () => number): void {
  const inbox = messages.find((m) => m.folder_id === 1);
  if (!inbox) return;
  const base = { ...inbox, seen: false, flagged: false, draft: false, has_attach: false, snippet: null, size: 4200 };
  messages.push(
    {
      ...base,
      id: nextId(),
      from_name: '<img src=x onerror=alert(1)> Mallory',
      from_addr: 'mallory@evil.example',
      subject: '<b>Quarterly numbers</b> & <script>window.__pwned = true</script>',
      preview: 'Markup in the preview <i>stays</i> text & so do entities like &amp;.',
      date: now - 60,
    },
    {
      ...base,
      id: nextId(),
      seen: true,
      from_name: '"Zeta Quotes"',
      from_addr: 'zeta@quotes.example',
      subject: "'Quoted' zeppelin schedule",
      preview: 'The zeppelin leaves at dawn.',
      date: now - 120,
      has_attach: true,
      size: 2_400_000,
    },
  );
}
