import type { Ref } from 'preact';
import { useEffect, useImperativeHandle, useRef, useState } from 'preact/hooks';
import { formatSize } from '../format/size';
import { Icon } from '../icons/icon';
import type { Account, DraftInput } from '../records';
import { CloseQuestion } from './close-question';
import type { ComposeArgs } from './compose-args';
import { Editor, type EditorHandle } from './editor';
import { LinkPopup, linkPopupAt } from './link-popup';
import { RecipientField } from './recipient-field';
import { inShell } from './shell-presence';
import { type ComposerEnd, type ComposerModel, useComposer } from './use-composer';

/** What the composer's host can ask of it. */
export interface ComposerHandle {
  isDirty: () => boolean;
  save: () => Promise<boolean>;
  requestClose: () => void;
  addFiles: (paths: string[]) => void;
}

export interface ComposerProps {
  args: ComposeArgs;
  handle?: Ref<ComposerHandle>;
  /** The reading pane's form: a head with the kind of message, pop-out and close. */
  inline?: boolean;
  onClosed: (end: ComposerEnd) => void;
  onPopOut?: (draft: DraftInput) => void;
  onSubject?: (subject: string) => void;
}

function accountOption(a: Account): string {
  const who = a.display_name ? `${a.display_name} <${a.email}>` : a.email;
  return `${who} — ${a.name}`;
}

function inlineTitle(mode: string): string {
  if (mode === 'reply' || mode === 'reply_all') return 'Reply';
  if (mode === 'forward') return 'Forward';
  if (mode === 'draft') return 'Draft';
  return 'New message';
}

/** One message being written: sender, recipients, subject, the editor,
 *  attachments, and saving, sending and discarding. */
export function Composer({ args, handle, inline = false, onClosed, onPopOut, onSubject }: ComposerProps) {
  const editor = useRef<EditorHandle>(null);
  const [linkAt, setLinkAt] = useState<{ x: number; y: number } | null>(null);
  const c = useComposer(
    args,
    { html: () => editor.current?.html() ?? '', start: (html, focus) => editor.current?.start(html, focus) },
    { onClosed, onSubject },
  );
  useImperativeHandle(handle ?? null, () => ({ isDirty: c.isDirty, save: c.save, requestClose: c.requestClose, addFiles: c.addFiles }), [c]);

  const onKeyDown = (e: KeyboardEvent) => {
    const mod = e.ctrlKey || e.metaKey;
    if (mod && e.key === 'Enter') void c.send();
    else if (mod && (e.key === 's' || e.key === 'S')) void c.save();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  // Escape closes the link pop-up or the question wherever the focus is
  // (the question may follow a press of the window's own Close button), and
  // goes no further.
  const layerOpen = linkAt !== null || c.asking;
  useEffect(() => {
    if (!layerOpen) return;
    const onEscape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (linkAt) setLinkAt(null);
      else void c.answerClose('keep');
    };
    window.addEventListener('keydown', onEscape, true);
    return () => window.removeEventListener('keydown', onEscape, true);
  }, [layerOpen, linkAt, c.asking]);

  const locked = !c.ready || c.busy !== '';
  return (
    <div class={inline ? 'composer inline' : 'composer'} onKeyDown={onKeyDown}>
      {inline && (
        <header class="composer-head">
          <h2>{inlineTitle(String(args.mode))}</h2>
          <button
            type="button"
            class="icon-button"
            title="Open in a separate window"
            disabled={locked}
            onClick={() => {
              const draft = c.record();
              if (draft) onPopOut?.(draft);
            }}
          >
            <Icon name="popout" />
          </button>
          <button type="button" class="icon-button" title="Close" onClick={c.requestClose}>
            <Icon name="x" />
          </button>
        </header>
      )}
      <ComposeFields c={c} />
      <Editor
        handle={editor}
        onChange={c.changed}
        onPictureTry={c.pictureTried}
        onPictureError={c.pictureFailed}
        onLinkButton={(button) => setLinkAt(linkPopupAt(button))}
      />
      <AttachmentChips c={c} />
      <footer class="composer-foot">
        <button type="button" class="button primary" title="Send (Ctrl+Enter)" disabled={locked} onClick={() => void c.send()}>
          <Icon name="send" size={17} />
          {c.busy === 'send' ? 'Sending…' : 'Send'}
        </button>
        <button type="button" class="button" title="Save draft (Ctrl+S)" disabled={locked} onClick={() => void c.save()}>
          {c.busy === 'save' ? 'Saving…' : 'Save draft'}
        </button>
        {inShell() && (
          <button type="button" class="icon-button" title="Attach files" disabled={locked} onClick={c.attach}>
            <Icon name="clip" />
          </button>
        )}
        <p class={c.error ? 'composer-status error' : 'composer-status'} role={c.error ? 'alert' : 'status'}>
          {c.error || c.status}
        </p>
        <button type="button" class="icon-button danger" title="Discard this message" disabled={c.busy !== ''} onClick={() => void c.discard()}>
          <Icon name="trash" />
        </button>
      </footer>
      {linkAt && (
        <>
          <div class="link-popup-catcher" onMouseDown={() => setLinkAt(null)} />
          <LinkPopup
            x={linkAt.x}
            y={linkAt.y}
            onClose={() => setLinkAt(null)}
            onAdd={(url) => {
              setLinkAt(null);
              editor.current?.insertLink(url);
            }}
          />
        </>
      )}
      {c.asking && <CloseQuestion saving={c.busy === 'save'} error={c.questionError} onAnswer={(choice) => void c.answerClose(choice)} />}
    </div>
  );
}

function ComposeFields({ c }: { c: ComposerModel }) {
  const f = c.fields;
  return (
    <div class="compose-fields">
      {c.accounts.length > 1 && (
        <div class="compose-row">
          <label class="compose-label">
            <span>From</span>
            <select class="compose-input" value={f.fromId ?? ''} onChange={(e) => c.setField('fromId', Number(e.currentTarget.value))}>
              {c.accounts.map((a) => (
                <option key={a.id} value={a.id}>
                  {accountOption(a)}
                </option>
              ))}
            </select>
          </label>
        </div>
      )}
      <RecipientField label="To" value={f.to} focus={c.focusTo} onChange={(t) => c.setField('to', t)}>
        {!c.showCcBcc && (
          <button type="button" class="button link cc-toggle" onClick={() => c.setShowCcBcc(true)}>
            Cc / Bcc
          </button>
        )}
      </RecipientField>
      {c.showCcBcc && <RecipientField label="Cc" value={f.cc} onChange={(t) => c.setField('cc', t)} />}
      {c.showCcBcc && <RecipientField label="Bcc" value={f.bcc} onChange={(t) => c.setField('bcc', t)} />}
      <div class="compose-row">
        <label class="compose-label">
          <span>Subject</span>
          <input class="compose-input" value={f.subject} onInput={(e) => c.setField('subject', e.currentTarget.value)} />
        </label>
      </div>
    </div>
  );
}

function AttachmentChips({ c }: { c: ComposerModel }) {
  if (c.fields.attachments.length === 0) return null;
  return (
    <div class="attachment-chips">
      {c.fields.attachments.map((a) => (
        <span key={a.path} class="attachment-chip" title={a.path}>
          <Icon name="clip" size={15} />
          <span class="chip-name">{a.name}</span>
          <span class="chip-size">{formatSize(a.size)}</span>
          <button type="button" class="icon-button small" title="Remove" onClick={() => c.removeAttachment(a.path)}>
            <Icon name="x" size={14} />
          </button>
        </span>
      ))}
    </div>
  );
}
