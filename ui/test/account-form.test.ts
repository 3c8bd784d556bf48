import { describe, expect, it } from 'vitest';
import { deleteFolderText } from '../src/main/use-folder-actions';
import { afterAddress, domainOf, type EditorState, newAccountEditor, portOf, withSecurity } from '../src/settings/account-form';
import { keptOnlyHereText, localMessages } from '../src/settings/accounts-page';
import type { FolderInfo } from '../src/records';

const typed = (email: string, over: Partial<EditorState['form']> = {}): EditorState => {
  const state = newAccountEditor(0);
  return { ...state, form: { ...state.form, email, ...over } };
};

describe('a new account form', () => {
  it('takes the colour after the accounts there are, round the eight', () => {
    expect(newAccountEditor(0).form.color).toBe('#f26a1b');
    expect(newAccountEditor(2).form.color).toBe('#3b7dd8');
    expect(newAccountEditor(9).form.color).toBe('#4e8f6e');
    expect(newAccountEditor(0).form).toMatchObject({ id: null, imap_port: 993, imap_security: 'tls', smtp_port: 465, smtp_security: 'tls', accept_invalid_certs: false });
  });
});

describe('security and port', () => {
  it.each([
    ['smtp', 'tls', 465, 'starttls', 587],
    ['smtp', 'tls', 2525, 'starttls', 2525],
    ['smtp', 'starttls', 587, 'tls', 465],
    ['imap', 'tls', 993, 'starttls', 143],
    ['imap', 'starttls', 143, 'tls', 993],
    ['imap', 'tls', 1993, 'starttls', 1993],
    ['imap', 'tls', 143, 'starttls', 143],
  ] as const)('%s %s on port %i to %s gives port %i', (server, from, port, to, expected) => {
    const form = { ...newAccountEditor(0).form, [`${server}_security`]: from, [`${server}_port`]: port };
    const next = withSecurity(form, server, to);
    expect(next[`${server}_security`]).toBe(to);
    expect(next[`${server}_port`]).toBe(expected);
  });

  it.each([
    ['993', 993],
    [' 587 ', 587],
    ['', 0],
    ['abc', 0],
    ['8080.5', 0],
    ['-1', 0],
    ['70000', 0],
  ])('the port field %j keeps %i', (text, n) => expect(portOf(text)).toBe(n));
});

describe('what an address fills in', () => {
  it.each([
    ['a@Example.ORG', 'example.org'],
    ['a@ b.net @c', 'b.net'],
    ['nobody', ''],
    ['x@', ''],
  ])('the domain of %j is %j', (email, domain) => expect(domainOf(email)).toBe(domain));

  it('an unknown domain: imap. and smtp. hosts, sign-in name, label, and the servers show', () => {
    const next = afterAddress(typed(' sam@lindworks.example '))!;
    expect(next.form).toMatchObject({ imap_host: 'imap.lindworks.example', smtp_host: 'smtp.lindworks.example', username: 'sam@lindworks.example', name: 'Lindworks' });
    expect(next.showServers).toBe(true);
    expect(next.note).toBe('');
  });

  it('an unknown domain keeps hosts, sign-in name and label already typed', () => {
    const next = afterAddress(typed('sam@lindworks.example', { imap_host: 'mail.lw', name: 'Studio', username: 'sam' }))!;
    expect(next.form).toMatchObject({ imap_host: 'mail.lw', smtp_host: 'smtp.lindworks.example', name: 'Studio', username: 'sam' });
  });

  it('a provider with servers sets all six values and its note, servers stay hidden', () => {
    const next = afterAddress(typed('ann@icloud.com', { smtp_port: 2525 }))!;
    expect(next.form).toMatchObject({ imap_host: 'imap.mail.me.com', imap_port: 993, imap_security: 'tls', smtp_host: 'smtp.mail.me.com', smtp_port: 587, smtp_security: 'starttls' });
    expect(next.note).toContain('iCloud needs an app-specific password');
    expect(next.showServers).toBe(false);
  });

  it('a Microsoft address gives its note and leaves the servers untouched and hidden', () => {
    const next = afterAddress(typed('ann@Hotmail.com'))!;
    expect(next.note).toBe('Microsoft accounts need Sign in with Microsoft, which is planned but not available yet.');
    expect(next.form).toMatchObject({ imap_host: '', smtp_host: '', imap_port: 993, smtp_port: 465, name: 'Hotmail' });
    expect(next.showServers).toBe(false);
  });

  it('an address without a domain changes nothing', () => expect(afterAddress(typed('ann'))).toBeNull());
});

const folder = (over: Partial<FolderInfo>): FolderInfo => ({
  id: 1, account_id: 1, path: 'x', name: 'x', delim: '/', role: '', selectable: true, unread: 0, total: 0, local: false, ...over,
});

describe('texts of removals', () => {
  it('counts only the account\'s local folders', () => {
    const folders = [folder({ total: 5 }), folder({ total: 1, local: true }), folder({ total: 2, local: true, account_id: 2 })];
    expect(localMessages(folders, 1)).toBe(1);
    expect(keptOnlyHereText(1)).toBe('1 message is kept only on this computer, in "On this computer" folders.');
    expect(keptOnlyHereText(12345)).toBe(`${(12345).toLocaleString()} messages are kept only on this computer, in "On this computer" folders.`);
  });

  it('says what deleting a folder takes, one message or many', () => {
    expect(deleteFolderText(folder({ total: 1 }))).toBe('The folder and the 1 message in it will be deleted from the mail server. This cannot be undone.');
    expect(deleteFolderText(folder({ total: 3, local: true }))).toBe(
      'The folder, any folders inside it, and the 3 messages in it will be deleted. They are kept only on this computer, so they cannot be downloaded again. This cannot be undone.',
    );
  });
});
