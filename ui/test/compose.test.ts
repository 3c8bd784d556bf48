import { describe, expect, it } from 'vitest';
import type { SendReport } from '../src/records';
import { composeArgsFromQuery, editorFirst, hasRecipient, mergeAttachments, savedNote, sendWarning } from '../src/compose/compose-args';
import { type ComposerError, afterFieldChange, afterRetry } from '../src/compose/composer-error';
import { linkChoice } from '../src/compose/link-text';
import { currentEntry, takeSuggestion, wantsSuggestions } from '../src/compose/recipients';

describe('recipient fields', () => {
  it.each([
    ['ann', 'ann'],
    ['bob@example.com, ann', 'ann'],
    ['bob@example.com; ann ', 'ann'],
    ['bob@example.com, ', ''],
  ])('the entry of %j is %j', (text, entry) => {
    expect(currentEntry(text)).toBe(entry);
  });

  it.each([
    ['a', false],
    ['an', true],
    ['Ann <ann@example.com>', false],
  ])('%j asks for suggestions: %s', (entry, asks) => {
    expect(wantsSuggestions(entry)).toBe(asks);
  });

  it.each([
    ['a first entry', 'an', { name: 'Ann Lee', addr: 'ann@example.com' }, 'Ann Lee <ann@example.com>, '],
    ['after a complete recipient', 'bob@example.com, ann', { name: 'Ann Lee', addr: 'ann@example.com' }, 'bob@example.com, Ann Lee <ann@example.com>, '],
    ['a name with a comma', 'le', { name: 'Lee, Ann', addr: 'ann@example.com' }, '"Lee, Ann" <ann@example.com>, '],
    ['a name equal to the address', 'x; ann', { name: 'ann@example.com', addr: 'ann@example.com' }, 'x; ann@example.com, '],
    ['no name', 'bo', { name: '', addr: 'bob@example.com' }, 'bob@example.com, '],
  ])('taking a suggestion: %s', (_, text, a, result) => {
    expect(takeSuggestion(text, a)).toBe(result);
  });
});

describe('the link pop-up', () => {
  it.each([
    ['', { kind: 'nothing' }],
    ['https://', { kind: 'nothing' }],
    ['  https://  ', { kind: 'nothing' }],
    ['HTTP://example.com', { kind: 'link', url: 'HTTP://example.com' }],
    ['mailto:ann@example.com', { kind: 'link', url: 'mailto:ann@example.com' }],
    ['example.com/a', { kind: 'link', url: 'https://example.com/a' }],
    ['ftp://example.com', { kind: 'refused', text: 'Links must start with https://, http:// or mailto:' }],
    ['javascript:alert(1)', { kind: 'refused', text: 'Links must start with https://, http:// or mailto:' }],
  ])('%j gives %j', (typed, choice) => {
    expect(linkChoice(typed)).toEqual(choice);
  });
});

describe('compose arguments and records', () => {
  it('reads the window’s query', () => {
    expect(composeArgsFromQuery('?view=compose&mode=reply&id=42')).toEqual({ mode: 'reply', id: 42, accountId: null, to: null, stash: null });
    expect(composeArgsFromQuery('?view=compose&account=x&to=a%2Bb%40c.d&stash=k')).toEqual({ mode: 'new', id: null, accountId: null, to: 'a+b@c.d', stash: 'k' });
  });

  it('puts the caret into the text for replies with recipients, drafts and handed-over messages', () => {
    expect(editorFirst('reply', 'ann@example.com')).toBe(true);
    expect(editorFirst('draft', '')).toBe(true);
    expect(editorFirst('stash', '')).toBe(true);
    expect(editorFirst('new', ' ')).toBe(false);
    expect(editorFirst('forward', '')).toBe(false);
  });

  it('counts a Bcc alone as a recipient', () => {
    expect(hasRecipient({ to: ' ', cc: '', bcc: 'x@y.z' })).toBe(true);
    expect(hasRecipient({ to: ' ', cc: '\t', bcc: '' })).toBe(false);
  });

  it('attaches a file once', () => {
    const a = { path: '/tmp/a', name: 'a', size: 1 };
    const b = { path: '/tmp/b', name: 'b', size: 2 };
    expect(mergeAttachments([a], [a, b, b])).toEqual([a, b]);
  });

  it('reads what a send that went out left undone', () => {
    // Answers in another shape than the program's, as a faulty one could send.
    const malformed = (answer: object) => answer as SendReport;
    expect(sendWarning(null)).toBe(null);
    expect(sendWarning({ warnings: ['The copy in Sent could not be kept.'] })).toBe('The copy in Sent could not be kept.');
    expect(sendWarning({ warnings: ['The copy in Sent could not be kept.', 'The draft stays in Drafts.'] })).toBe(
      'The copy in Sent could not be kept. The draft stays in Drafts.',
    );
    expect(sendWarning({ warnings: [] })).toBe(null);
    expect(sendWarning(malformed({ warnings: 'not a list' }))).toBe(null);
    expect(sendWarning(malformed({ warning: 'an older shape' }))).toBe(null);
  });

  it('notes the time of the save', () => {
    expect(savedNote(new Date(2024, 0, 1, 9, 5))).toBe('Draft saved at 09:05');
  });
});

describe('the red line', () => {
  const fields: { fromId: number | null; to: string; cc: string; bcc: string } = { fromId: 1, to: '', cc: '', bcc: '' };
  const sendFailed: ComposerError = { kind: 'failed', attempt: 'send', text: 'The mail server refused the message' };

  // Which change of the fields makes an error go, and which leaves it.
  it.each<[string, ComposerError, Partial<typeof fields>, ComposerError]>([
    ['a recipient in To', { kind: 'no-recipient' }, { to: 'ann@example.com' }, null],
    ['a recipient in Bcc', { kind: 'no-recipient' }, { bcc: 'ann@example.com' }, null],
    ['only spaces in Cc', { kind: 'no-recipient' }, { cc: '  ' }, { kind: 'no-recipient' }],
    ['a recipient, to a missing account', { kind: 'no-account' }, { fromId: null, to: 'ann@example.com' }, { kind: 'no-account' }],
    ['an account chosen', { kind: 'no-account' }, {}, null],
    ['a changed recipient after a refused send', sendFailed, { to: 'ann@example.com' }, sendFailed],
  ])('%s', (_, error, change, after) => {
    expect(afterFieldChange(error, { ...fields, ...change })).toEqual(after);
  });

  it('drops a failure only when the same thing is tried again', () => {
    const attachFailed: ComposerError = { kind: 'failed', attempt: 'attach', text: 'That file could not be read' };
    expect(afterRetry(attachFailed, 'attach')).toBe(null);
    expect(afterRetry(attachFailed, 'picture')).toBe(attachFailed);
    expect(afterRetry({ kind: 'no-recipient' }, 'attach')).toEqual({ kind: 'no-recipient' });
  });
});
