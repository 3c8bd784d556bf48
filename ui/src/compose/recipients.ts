// The recipient fields' text rules: what is being typed, and how a chosen
// suggestion is written into the field.
import type { Address } from '../records';

/** The entry being typed: the text after the last "," or ";", trimmed. */
export function currentEntry(text: string): string {
  const cut = Math.max(text.lastIndexOf(','), text.lastIndexOf(';'));
  return text.slice(cut + 1).trim();
}

/** Whether an entry is worth asking suggestions for. */
export function wantsSuggestions(entry: string): boolean {
  return entry.length >= 2 && !entry.includes('>');
}

/** A suggestion as it is written into the field: `name <addr>` when the name
 *  is set and differs (quoted when it holds a comma), else the address. */
export function addressText(a: Address): string {
  if (!a.name || a.name === a.addr) return a.addr;
  const name = a.name.includes(',') ? `"${a.name}"` : a.name;
  return `${name} <${a.addr}>`;
}

/** The field's text after taking `a` in place of the entry being typed. */
export function takeSuggestion(text: string, a: Address): string {
  const cut = Math.max(text.lastIndexOf(','), text.lastIndexOf(';'));
  const kept = text.slice(0, cut + 1).replace(/\s+$/, '');
  return `${kept}${kept ? ' ' : ''}${addressText(a)}, `;
}
