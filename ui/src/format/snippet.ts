// Search snippets: the matched words come between the control characters
// U+0001 (start) and U+0002 (end).

export interface SnippetPart {
  text: string;
  marked: boolean;
}

/** The snippet cut into plain and marked runs; a stray end mark is dropped
 *  and an unclosed start mark runs to the end. */
export function snippetParts(snippet: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let marked = false;
  let text = '';
  const flush = () => {
    if (text !== '') parts.push({ text, marked });
    text = '';
  };
  for (const ch of snippet) {
    if (ch === '\u0001' || ch === '\u0002') {
      flush();
      marked = ch === '\u0001';
    } else {
      text += ch;
    }
  }
  flush();
  return parts;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The snippet as HTML: its text escaped, each marked run inside <mark>. */
export function highlightSnippet(snippet: string): string {
  return snippetParts(snippet)
    .map((p) => (p.marked ? `<mark>${escapeHtml(p.text)}</mark>` : escapeHtml(p.text)))
    .join('');
}
