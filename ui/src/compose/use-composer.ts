// The composer's state and its commands: start, save, send, discard, and
// the close question.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import type { Account, AttachIn, DraftInput, SendReport } from '../records';
import { type ComposeArgs, editorFirst, hasRecipient, mergeAttachments, savedNote, sendWarning } from './compose-args';
import { type Attempt, type ComposerError, afterFieldChange, afterRetry, errorLine, noAccountText } from './composer-error';

export type Busy = '' | 'save' | 'send';

/** How a composer ended: sent (with the warning a send may carry), or
 *  closed without sending. */
export type ComposerEnd = { kind: 'sent'; warning: string | null } | { kind: 'closed' };

export interface ComposerCallbacks {
  onClosed: (end: ComposerEnd) => void;
  onSubject?: ((subject: string) => void) | undefined;
}

interface Fields {
  fromId: number | null;
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  attachments: AttachIn[];
}

const emptyFields: Fields = { fromId: null, to: '', cc: '', bcc: '', subject: '', attachments: [] };

export interface EditorAccess {
  html: () => string;
  start: (html: string, focus: boolean) => void;
}

export function useComposer(args: ComposeArgs, editor: EditorAccess, callbacks: ComposerCallbacks) {
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [fields, setFields] = useState<Fields>(emptyFields);
  const [showCcBcc, setShowCcBcc] = useState(false);
  const [busy, setBusy] = useState<Busy>('');
  const [status, setStatus] = useState('');
  const [error, setError] = useState<ComposerError>(null);
  // The close question's own failure: only what its "Save draft" ran into.
  const [questionError, setQuestionError] = useState('');
  const [ready, setReady] = useState(false);
  const [focusTo, setFocusTo] = useState(false);
  const [asking, setAsking] = useState(false);
  const refs = useRef<{ in_reply_to: string | null; references: string | null; reply_to_id: number | null }>({ in_reply_to: null, references: null, reply_to_id: null });
  const draftId = useRef<number | null>(null);
  const dirty = useRef(false);
  // Once a message went out nothing may send it again, whatever happens next.
  const sent = useRef(false);
  const ended = useRef(false);
  const cb = useRef(callbacks);
  cb.current = callbacks;
  const current = useRef(fields);
  current.current = fields;
  const busyNow = useRef<Busy>('');
  const readyNow = useRef(false);

  const changed = () => {
    dirty.current = true;
    setStatus('');
  };

  const setField = <K extends keyof Fields>(key: K, value: Fields[K]) => {
    // Kept at once, so that a second change in the same turn builds on this one.
    const next = { ...current.current, [key]: value };
    current.current = next;
    setFields(next);
    setError((e) => afterFieldChange(e, next));
    changed();
    if (key === 'subject') cb.current.onSubject?.(value as string);
  };

  useEffect(() => {
    void start();
  }, []);

  async function start() {
    try {
      const list = await call('get_accounts');
      setAccounts(list);
      let draft: DraftInput | null = null;
      if (args.stash !== null) {
        draft = await call('stash_take', { key: args.stash });
        // A value taken from the stash was never saved.
        if (draft) dirty.current = true;
      }
      if (!draft) {
        const mode = args.mode === 'stash' ? 'new' : args.mode;
        draft = await call('compose_prepare', { mode, id: args.id, accountId: args.accountId, to: args.to });
      }
      const fromId = draft.account_id ?? list[0]?.id ?? null;
      setFields({ fromId, to: draft.to ?? '', cc: draft.cc ?? '', bcc: draft.bcc ?? '', subject: draft.subject ?? '', attachments: draft.attachments ?? [] });
      setShowCcBcc((draft.cc ?? '') !== '' || (draft.bcc ?? '') !== '');
      cb.current.onSubject?.(draft.subject ?? '');
      refs.current = { in_reply_to: draft.in_reply_to ?? null, references: draft.references ?? null, reply_to_id: draft.reply_to_id ?? null };
      draftId.current = draft.draft_id ?? null;
      const first = editorFirst(String(args.mode), draft.to ?? '');
      editor.start(draft.html || '<div><br></div>', first);
      setFocusTo(!first);
    } catch (e) {
      fail('start', e);
      // The editor still works, and still writes tags and div paragraphs.
      if (editor.html() === '') editor.start('<div><br></div>', false);
    }
    readyNow.current = true;
    setReady(true);
  }

  const record = (): DraftInput | null => {
    const f = current.current;
    if (f.fromId === null) {
      setError({ kind: 'no-account' });
      return null;
    }
    return {
      account_id: f.fromId,
      to: f.to,
      cc: f.cc,
      bcc: f.bcc,
      subject: f.subject,
      html: editor.html(),
      attachments: f.attachments,
      ...refs.current,
      draft_id: draftId.current,
    };
  };

  /** Shows why `attempt` failed. */
  const fail = (attempt: Attempt, e: unknown) => setError({ kind: 'failed', attempt, text: errorText(e) });
  const retry = (attempt: Attempt) => setError((e) => afterRetry(e, attempt));

  // A save or a send reports its own outcome: whatever the line said before
  // is no longer news.
  const begin = (what: Busy) => {
    busyNow.current = what;
    setBusy(what);
    setError(null);
  };
  const finish = () => {
    busyNow.current = '';
    setBusy('');
  };

  const end = (how: ComposerEnd) => {
    if (ended.current) return;
    ended.current = true;
    dirty.current = false;
    cb.current.onClosed(how);
  };

  /** Saves the draft; answers '' when saved, else why not (null when it
   *  could not start, while busy, sent or not ready). */
  const saveDraft = async (): Promise<string | null> => {
    if (busyNow.current !== '' || sent.current || !readyNow.current) return null;
    const draft = record();
    if (!draft) return noAccountText;
    begin('save');
    try {
      const id = await call('save_draft', { draft });
      draftId.current = id;
      dirty.current = false;
      setStatus(savedNote(new Date()));
      finish();
      return '';
    } catch (e) {
      fail('save', e);
      finish();
      return errorText(e);
    }
  };

  /** Saves the draft; answers whether it was saved. */
  const save = async (): Promise<boolean> => (await saveDraft()) === '';

  const send = async () => {
    if (busyNow.current !== '' || sent.current || !readyNow.current) return;
    const draft = record();
    if (!draft) return;
    if (!hasRecipient(draft)) {
      setError({ kind: 'no-recipient' });
      return;
    }
    begin('send');
    let answer: SendReport | null;
    try {
      answer = await call('send_message', { draft });
    } catch (e) {
      fail('send', e);
      finish();
      return;
    }
    sent.current = true;
    end({ kind: 'sent', warning: sendWarning(answer) });
  };

  const discard = async () => {
    if (busyNow.current !== '') return;
    if (draftId.current !== null) await call('discard_draft', { id: draftId.current }).catch(() => undefined);
    end({ kind: 'closed' });
  };

  const requestClose = () => {
    if (ended.current) return;
    if (dirty.current && !sent.current) {
      setQuestionError('');
      setAsking(true);
    } else end({ kind: 'closed' });
  };

  const answerClose = async (choice: 'keep' | 'drop' | 'save') => {
    if (choice === 'keep') setAsking(false);
    else if (choice === 'drop') {
      setAsking(false);
      end({ kind: 'closed' });
    } else {
      setQuestionError('');
      const failure = await saveDraft();
      if (failure === '') {
        setAsking(false);
        end({ kind: 'closed' });
      } else if (failure !== null) setQuestionError(failure);
    }
  };

  const addAttachments = (added: AttachIn[]) => {
    if (added.length === 0) return;
    const merged = mergeAttachments(current.current.attachments, added);
    if (merged.length !== current.current.attachments.length) setField('attachments', merged);
  };

  const attach = () => {
    retry('attach');
    call('pick_attachments').then(addAttachments, (e) => fail('attach', e));
  };

  const addFiles = (paths: string[]) => {
    retry('attach');
    call('file_info', { paths }).then(addAttachments, (e) => fail('attach', e));
  };

  const removeAttachment = (path: string) => {
    setField(
      'attachments',
      current.current.attachments.filter((a) => a.path !== path),
    );
  };

  return {
    accounts,
    fields,
    setField,
    showCcBcc,
    setShowCcBcc,
    busy,
    status,
    error: errorLine(error),
    questionError,
    pictureTried: () => retry('picture'),
    pictureFailed: (text: string) => fail('picture', text),
    ready,
    focusTo,
    asking,
    changed,
    record,
    save,
    send,
    discard,
    requestClose,
    answerClose,
    attach,
    addFiles,
    removeAttachment,
    isDirty: () => dirty.current && !sent.current,
    isSent: () => sent.current,
  };
}

export type ComposerModel = ReturnType<typeof useComposer>;
