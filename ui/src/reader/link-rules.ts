// What a link inside a message does, and what its tip says.

/** The address of a "mailto:" link: the text up to the first "?",
 *  percent-decoded (left as it is when it does not decode). */
export function mailtoAddress(href: string): string {
  const rest = href.slice('mailto:'.length).split('?')[0] ?? '';
  try {
    return decodeURIComponent(rest);
  } catch {
    return rest;
  }
}

export type LinkAction = { kind: 'compose'; to: string } | { kind: 'open'; url: string } | { kind: 'none' };

/** "mailto:" links start a message, web links open in the browser, every
 *  other link does nothing. */
export function linkAction(href: string): LinkAction {
  const lower = href.toLowerCase();
  if (lower.startsWith('mailto:')) return { kind: 'compose', to: mailtoAddress(href) };
  if (lower.startsWith('http://') || lower.startsWith('https://')) return { kind: 'open', url: href };
  return { kind: 'none' };
}

// Second-level labels under which a country's registrations sit, so that
// "shop.example.co.uk" belongs to "example.co.uk".
const secondLevels = new Set(['co', 'com', 'org', 'net', 'ac', 'gov', 'edu', 'ltd', 'plc', 'me', 'sch', 'nhs', 'ne', 'or', 'go', 'gv']);

/** The registrable part of a host name, as far as the sender check needs it. */
export function siteOf(host: string): string {
  let h = host.toLowerCase();
  if (h.endsWith('.')) h = h.slice(0, -1);
  if (/^[0-9.]*$/.test(h) || h.includes(':')) return h;
  const labels = h.split('.');
  if (labels.length <= 2) return h;
  const last = labels[labels.length - 1]!;
  const before = labels[labels.length - 2]!;
  const keep = /^[a-z]{2}$/.test(last) && secondLevels.has(before) ? 3 : 2;
  return labels.slice(-keep).join('.');
}

/** The site a web link goes to; null for other links and unparsable URLs. */
export function linkSite(href: string): string | null {
  const lower = href.toLowerCase();
  if (!lower.startsWith('http://') && !lower.startsWith('https://')) return null;
  try {
    // The URL parser writes an IPv6 host in brackets; the rule wants it bare.
    const host = new URL(href).hostname.replace(/^\[(.*)\]$/, '$1');
    return host ? siteOf(host) : null;
  } catch {
    return null;
  }
}

/** The site of the sender's address (after its last "@"); null without one. */
export function senderSite(address: string | undefined): string | null {
  if (!address) return null;
  const at = address.lastIndexOf('@');
  return at < 0 ? null : siteOf(address.slice(at + 1));
}

/** What the tip shows for a link: the decoded address of a "mailto:" link,
 *  else the link as written; "(empty link)" when there is nothing. */
export function tipText(href: string): string {
  const shown = href.toLowerCase().startsWith('mailto:') ? mailtoAddress(href) : href;
  return shown === '' ? '(empty link)' : shown;
}

/** The warning under the tip when the link leads away from the sender's site. */
export function siteWarning(href: string, senderAddress: string | undefined): string | null {
  const link = linkSite(href);
  const sender = senderSite(senderAddress);
  if (link === null || sender === null || link === sender) return null;
  return `Goes to ${link}, not ${sender} where this was sent from`;
}

export interface LinkBox {
  left: number;
  top: number;
  bottom: number;
}

/** Where the tip goes: 6 px below the link, inside the window with 8 px to
 *  spare, or 6 px above the link when it would reach the bottom. */
export function tipPlacement(link: LinkBox, tip: { width: number; height: number }, view: { width: number; height: number }) {
  const left = Math.max(8, Math.min(link.left, view.width - tip.width - 8));
  let top = link.bottom + 6;
  if (top + tip.height > view.height - 8) top = Math.max(8, link.top - 6 - tip.height);
  return { left, top };
}
