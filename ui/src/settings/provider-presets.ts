// What the account editor knows of the big mail providers: their servers and
// what the user must do before a mail program may sign in.

export type Security = 'tls' | 'starttls';

export interface ServerPreset {
  imap_host: string;
  imap_port: number;
  imap_security: Security;
  smtp_host: string;
  smtp_port: number;
  smtp_security: Security;
}

export interface ProviderPreset {
  provider: string;
  note: string;
  /** Null for a provider whose accounts cannot sign in with a password. */
  servers: ServerPreset | null;
}

/** Both servers; incoming on 993 with TLS, outgoing on 465 with TLS unless
 *  given. */
function servers(imapHost: string, smtpHost: string, smtpPort = 465, smtpSecurity: Security = 'tls'): ServerPreset {
  return { imap_host: imapHost, imap_port: 993, imap_security: 'tls', smtp_host: smtpHost, smtp_port: smtpPort, smtp_security: smtpSecurity };
}

const gmail: ProviderPreset = {
  provider: 'Gmail',
  note: 'Gmail needs an app password for now (Google Account → Security → App passwords). Sign in with Google is planned.',
  servers: servers('imap.gmail.com', 'smtp.gmail.com'),
};

const icloud: ProviderPreset = {
  provider: 'iCloud',
  note: 'iCloud needs an app-specific password. Make one at account.apple.com under Sign-In and Security.',
  servers: servers('imap.mail.me.com', 'smtp.mail.me.com', 587, 'starttls'),
};

const yahoo: ProviderPreset = {
  provider: 'Yahoo',
  note: 'Yahoo needs an app password (Account security → Generate app password).',
  servers: servers('imap.mail.yahoo.com', 'smtp.mail.yahoo.com'),
};

const fastmail: ProviderPreset = {
  provider: 'Fastmail',
  note: 'Fastmail needs an app password (Settings → Privacy & Security → App passwords).',
  servers: servers('imap.fastmail.com', 'smtp.fastmail.com'),
};

const microsoft: ProviderPreset = {
  provider: 'Microsoft',
  note: 'Microsoft accounts need Sign in with Microsoft, which is planned but not available yet.',
  servers: null,
};

/** The presets by lower-cased mail domain. */
export const providerPresets: Readonly<Record<string, ProviderPreset>> = {
  'gmail.com': gmail,
  'googlemail.com': gmail,
  'icloud.com': icloud,
  'me.com': icloud,
  'yahoo.com': yahoo,
  'fastmail.com': fastmail,
  'outlook.com': microsoft,
  'hotmail.com': microsoft,
  'live.com': microsoft,
};

/** The preset of a lower-cased domain, if any. */
export function presetFor(domain: string): ProviderPreset | null {
  return Object.hasOwn(providerPresets, domain) ? providerPresets[domain]! : null;
}
