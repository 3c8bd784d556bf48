// The texts of the remote-access page, made from the status the program
// reports. Whatever a remote computer chose is cleaned first.
import { agoText } from '../format/ago';
import { plainText } from '../format/plain-text';
import type { FailedSignIn, HostAddress, RemoteDevice } from '../records';

export const portRefusedText = 'Choose a port number from 1024 to 65535';

/** The port typed in the field, or null unless it is a whole number from
 *  1024 to 65535. */
export function portNumber(typed: string): number | null {
  const text = typed.trim();
  if (!/^[0-9]{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port >= 1024 && port <= 65535 ? port : null;
}

/** The line under the address to enter when this computer has more than
 *  one; null when it has one or none. */
export function otherAddressesText(addresses: readonly HostAddress[]): string | null {
  const [first, ...others] = addresses;
  if (!first || others.length === 0) return null;
  const listed = others.map((a) => `${a.address} (${a.name})`).join(', ');
  return `${first.name}. If that does not work, this computer also has: ${listed}`;
}

/** A device's name as shown: cleaned, or "Unnamed computer". */
export function deviceName(device: RemoteDevice): string {
  return plainText(device.name).trim() || 'Unnamed computer';
}

/** The line under a device's name: its accounts, whether it is connected
 *  or when it was last seen, where from, and whether it is remembered. */
export function deviceDetail(device: RemoteDevice, now: number): string {
  const seen = device.connected ? 'connected' : `last seen ${agoText(device.last_seen, now)}`;
  const parts = [device.accounts.map(plainText).join(', '), seen, plainText(device.address)];
  const line = parts.filter((p) => p !== '').join(' · ');
  return device.remembered ? `${line} · remembered` : line;
}

/** The failed sign-ins listed: the newest eight. */
export function shownFailures(failures: readonly FailedSignIn[]): FailedSignIn[] {
  return failures.slice(0, 8);
}

export function failureText(failure: FailedSignIn, now: number): string {
  return `${plainText(failure.email)} from ${plainText(failure.addr)}, ${agoText(failure.at, now)}`;
}

export function firewallHint(port: number): string {
  return `If this computer has a firewall turned on (ufw or firewalld, say), allow TCP port ${port} from your home network.`;
}
