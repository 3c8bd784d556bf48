// The letters of a person's avatar.

/** Initials of a name or address: "?" when nothing is left, the first two
 *  characters of a single part, else the first letters of the first two
 *  parts; upper case. Parts are split at white space, "@", ".", "_" and "-". */
export function initialsOf(text: string): string {
  const parts = text
    .replace(/[<>"']/g, '')
    .trim()
    .split(/[\s@._-]+/u)
    .filter((p) => p !== '');
  if (parts.length === 0) return '?';
  if (parts.length === 1) return Array.from(parts[0]!).slice(0, 2).join('').toUpperCase();
  return (Array.from(parts[0]!)[0]! + Array.from(parts[1]!)[0]!).toUpperCase();
}
