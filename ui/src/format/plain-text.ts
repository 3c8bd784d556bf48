// Texts that other computers chose (their names, the addresses they tried
// to sign in with) are shown only after the characters that could hide or
// disguise what they say are gone.

// Control characters (C0, DEL, C1) and the bidirectional marks, embeddings,
// overrides and isolates that could reorder the text around them.
const hiding = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;

/** `text` without control characters and bidirectional formatting
 *  characters; everything else is kept as it is. */
export function plainText(text: string): string {
  return text.replace(hiding, '');
}
