// What the link pop-up accepts.

export type LinkChoice = { kind: 'nothing' } | { kind: 'refused'; text: string } | { kind: 'link'; url: string };

/** The link the user typed: nothing for an empty text or the bare
 *  "https://"; other schemes than web and mail are refused; a text without
 *  a scheme is taken as a web address. */
export function linkChoice(typed: string): LinkChoice {
  const text = typed.trim();
  if (text === '' || text === 'https://') return { kind: 'nothing' };
  if (/^(https?:\/\/|mailto:)/i.test(text)) return { kind: 'link', url: text };
  if (/^[a-z][a-z0-9+.-]*:/i.test(text)) return { kind: 'refused', text: 'Links must start with https://, http:// or mailto:' };
  return { kind: 'link', url: `https://${text}` };
}
