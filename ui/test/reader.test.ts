import { describe, expect, it } from 'vitest';
import { linkAction, mailtoAddress, siteOf, siteWarning, tipPlacement, tipText } from '../src/reader/link-rules';
import { frameDocument, frameHeight } from '../src/reader/message-frame';
import { recipientLine, recipientTooltip, remoteAllowed, withRemoteSender } from '../src/reader/people';

describe('links in messages', () => {
  it.each([
    ['mailto:ann@example.com', 'ann@example.com'],
    ['mailto:ann%40example.com?subject=Hi', 'ann@example.com'],
    ['MAILTO:bob@example.com', 'bob@example.com'],
    ['mailto:%E0%A4%A', '%E0%A4%A'],
  ])('%s writes to %s', (href, to) => {
    expect(mailtoAddress(href)).toBe(to);
  });

  it.each([
    ['mailto:ann@example.com?subject=Hi', { kind: 'compose', to: 'ann@example.com' }],
    ['HTTPS://example.com/a', { kind: 'open', url: 'HTTPS://example.com/a' }],
    ['http://example.com', { kind: 'open', url: 'http://example.com' }],
    ['javascript:alert(1)', { kind: 'none' }],
    ['file:///etc/passwd', { kind: 'none' }],
    ['', { kind: 'none' }],
    ['#top', { kind: 'none' }],
  ])('%s does %j', (href, action) => {
    expect(linkAction(href)).toEqual(action);
  });
});

describe('sites of hosts', () => {
  it.each([
    ['Mail.Example.COM.', 'example.com'],
    ['example.com', 'example.com'],
    ['localhost', 'localhost'],
    ['shop.example.co.uk', 'example.co.uk'],
    ['a.b.example.org.au', 'example.org.au'],
    ['a.b.example.xy.uk', 'xy.uk'],
    ['deep.news.example.com', 'example.com'],
    ['192.168.1.20', '192.168.1.20'],
    ['::1', '::1'],
  ])('%s belongs to %s', (host, site) => {
    expect(siteOf(host)).toBe(site);
  });

  it.each([
    ['a link under the sender’s three-label site', 'https://billing.shop.example.co.uk/x', 'news@mail.example.co.uk', null],
    ['a link to another site', 'https://evil.example.net/login', 'support@bank.example.com', 'Goes to example.net, not example.com where this was sent from'],
    ['a numeric address', 'http://203.0.113.9/pay', 'billing@example.com', 'Goes to 203.0.113.9, not example.com where this was sent from'],
    ['a mail link', 'mailto:x@other.example', 'a@example.com', null],
    ['a sender without @', 'https://example.net', 'nobody', null],
    ['a link that does not parse', 'http://', 'a@example.com', null],
  ])('%s', (_, href, sender, warning) => {
    expect(siteWarning(href, sender)).toBe(warning);
  });
});

describe('the link tip', () => {
  it.each([
    ['mailto:ann%40example.com?subject=x', 'ann@example.com'],
    ['https://example.com/a%20b', 'https://example.com/a%20b'],
    ['', '(empty link)'],
  ])('shows %j as %j', (href, text) => {
    expect(tipText(href)).toBe(text);
  });

  const view = { width: 1000, height: 700 };
  it.each([
    ['below the link', { left: 100, top: 200, bottom: 220 }, { left: 100, top: 226 }],
    ['kept inside the right edge', { left: 900, top: 200, bottom: 220 }, { left: 692, top: 226 }],
    ['kept inside the left edge', { left: -40, top: 200, bottom: 220 }, { left: 8, top: 226 }],
    ['above a link near the bottom', { left: 100, top: 660, bottom: 680 }, { left: 100, top: 614 }],
  ])('goes %s', (_, link, place) => {
    expect(tipPlacement(link, { width: 300, height: 40 }, view)).toEqual(place);
  });
});

describe('the message frame’s document', () => {
  it('allows no script and loads web pictures only when asked', () => {
    const hidden = frameDocument('<p>Hi</p>', false);
    expect(hidden).toContain(`content="default-src 'none'; img-src data: cid:; style-src 'unsafe-inline'; font-src data: 'self';"`);
    expect(hidden).toContain('<base target="_blank">');
    expect(hidden).toContain('<body><p>Hi</p></body>');
    expect(hidden).toContain('html{overflow-y:hidden}');
    expect(hidden).toContain('img:not([src^="data:" i]){visibility:hidden}');
    const shown = frameDocument('', true);
    expect(shown).toContain('img-src data: cid: https: http:;');
    expect(shown).not.toContain('visibility:hidden');
  });

  it.each([
    [20, false, 60],
    [100.2, false, 105],
    [100, true, 118],
  ])('a body of %d px (wider: %s) gets a frame of %d px', (body, wider, height) => {
    expect(frameHeight(body, wider)).toBe(height);
  });
});

describe('the people of a message', () => {
  const ann = { name: 'Ann Lee', addr: 'ann@example.com' };
  const me = { name: 'Mara', addr: 'Mara@Example.com' };
  const bare = { name: '', addr: 'bob@example.com' };
  it('names the account’s own address "me"', () => {
    expect(recipientLine([ann, me], [bare], 'mara@example.com')).toBe('Ann Lee, me, bob@example.com');
    expect(recipientLine([], [], 'mara@example.com')).toBe('undisclosed recipients');
    expect(recipientTooltip([ann], [bare])).toBe('To: Ann Lee <ann@example.com>\nCc: bob@example.com');
    expect(recipientTooltip([], [bare])).toBe('Cc: bob@example.com');
  });

  it('shows web pictures when chosen, allowed for all, or for a listed sender', () => {
    expect(remoteAllowed(false, '1', [], ann)).toBe(false);
    expect(remoteAllowed(true, '1', [], ann)).toBe(true);
    expect(remoteAllowed(false, '0', [], ann)).toBe(true);
    expect(remoteAllowed(false, undefined, ['ann@example.com'], { ...ann, addr: 'ANN@example.com' })).toBe(true);
    expect(remoteAllowed(false, '1', ['ann@example.com'], undefined)).toBe(false);
  });

  it('adds a sender to the list once, lower-cased', () => {
    expect(withRemoteSender(undefined, 'Ann@Example.com')).toBe('ann@example.com');
    expect(withRemoteSender('x@y.z\n\n', 'Ann@Example.com')).toBe('x@y.z\nann@example.com');
    expect(withRemoteSender('ann@example.com', 'ANN@example.com')).toBe('ann@example.com');
  });
});
