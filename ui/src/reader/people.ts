// How the reader names the people of a message.
import type { Address } from '../records';

/** A recipient as the "to" line shows it: "me" for the account's own
 *  address, else the name, else the address. */
export function shownName(a: Address, me: string): string {
  return me !== '' && a.addr.toLowerCase() === me ? 'me' : a.name || a.addr;
}

/** The "to" line after "to ": To and Cc recipients, or "undisclosed recipients". */
export function recipientLine(to: Address[], cc: Address[], accountAddress: string | undefined): string {
  const me = (accountAddress ?? '').toLowerCase();
  return [...to, ...cc].map((a) => shownName(a, me)).join(', ') || 'undisclosed recipients';
}

function full(a: Address): string {
  return a.name ? `${a.name} <${a.addr}>` : a.addr;
}

/** The tooltip of the "to" line: "To: …" and "Cc: …", each only when not empty. */
export function recipientTooltip(to: Address[], cc: Address[]): string {
  const lines: string[] = [];
  if (to.length) lines.push(`To: ${to.map(full).join(', ')}`);
  if (cc.length) lines.push(`Cc: ${cc.map(full).join(', ')}`);
  return lines.join('\n');
}

/** Whether web pictures may load: chosen for this message, allowed for all
 *  mail, or the sender is in the list of senders whose pictures always show. */
export function remoteAllowed(shownForMessage: boolean, blockRemote: string | undefined, senders: string[], sender: Address | undefined): boolean {
  if (shownForMessage || blockRemote === '0') return true;
  return sender !== undefined && sender.addr !== '' && senders.includes(sender.addr.toLowerCase());
}

/** The `remote_senders` setting with `address` added (lower-cased, one a line). */
export function withRemoteSender(current: string | undefined, address: string): string {
  const lower = address.toLowerCase();
  const lines = (current ?? '').split('\n').filter((l) => l.trim() !== '');
  if (lines.some((l) => l.trim().toLowerCase() === lower)) return lines.join('\n');
  return [...lines, lower].join('\n');
}
