import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { formatReaderDate } from '../format/dates';
import { initialsOf } from '../format/initials';
import { Icon } from '../icons/icon';
import type { Account, MessageDetail } from '../records';
import { AttachmentTiles } from './attachment-tiles';
import { linkAction } from './link-rules';
import { LinkTip, type LinkTipState } from './link-tip';
import { MessageFrame } from './message-frame';
import { recipientLine, recipientTooltip } from './people';

export type ComposeMode = 'new' | 'reply' | 'reply_all' | 'forward' | 'draft';

export interface MessageReaderProps {
  message: MessageDetail;
  account: Account | undefined;
  showRemote: boolean;
  onShowPictures: () => void;
  onAlwaysShowPictures: (address: string) => void;
  onStar: () => void;
  onCompose: (mode: ComposeMode, to: string | null) => void;
  /** Only where the message can move to a window of its own. */
  onPopOut?: () => void;
  onMore: (button: HTMLElement) => void;
  onError: (text: string) => void;
  /** Kept in the document but out of reach (hidden while another message
   *  is on its way). */
  inert?: boolean;
}

/** One message: head with its actions, people, bands, the message itself,
 *  the tip of the link under the pointer, and the attachments. */
export function MessageReader(props: MessageReaderProps) {
  const { message, account, showRemote, onError } = props;
  const [tip, setTip] = useState<LinkTipState | null>(null);
  useEffect(() => setTip(null), [message.id]);
  const sender = message.from[0];

  const onLink = (href: string) => {
    const action = linkAction(href);
    if (action.kind === 'compose') props.onCompose('new', action.to);
    else if (action.kind === 'open') call('open_external', { url: action.url }).catch((e) => onError(errorText(e)));
  };

  return (
    <div class="reader-scroll" inert={props.inert} onScroll={() => tip && setTip(null)}>
      <article class="reader">
        <ReaderHead {...props} />
        <div class="reader-people">
          <span class="avatar">{initialsOf(sender ? sender.name || sender.addr : '')}</span>
          <div class="reader-who selectable">
            <div class="reader-from">
              <strong>{sender ? sender.name || sender.addr : ''}</strong>
              {sender && sender.name && sender.name !== sender.addr && <span class="muted reader-address"> {sender.addr}</span>}
            </div>
            <div class="muted reader-to" title={recipientTooltip(message.to, message.cc)}>
              to {recipientLine(message.to, message.cc, account?.email)}
            </div>
          </div>
          <div class="reader-meta">
            <span class="muted reader-date">{formatReaderDate(message.date)}</span>
            {account && (
              <span class="chip reader-account">
                <span class="dot" style={{ background: account.color }} />
                {account.name}
              </span>
            )}
          </div>
        </div>
        {message.draft && (
          <div class="reader-band draft-band">
            <span>This is a draft that has not been sent.</span>
            <button type="button" class="button dark" onClick={() => props.onCompose('draft', null)}>
              <Icon name="edit" size={16} />
              Continue writing
            </button>
          </div>
        )}
        {message.has_remote && !showRemote && (
          <div class="reader-band pictures-band">
            <Icon name="image" size={18} />
            <span class="band-text">Pictures hosted on the web are hidden, so the sender cannot tell that you opened this message.</span>
            <div class="band-buttons">
              <button type="button" class="button" onClick={props.onShowPictures}>
                Show pictures
              </button>
              {sender?.addr && (
                <button type="button" class="button" title={`Always show pictures in mail from ${sender.addr}`} onClick={() => props.onAlwaysShowPictures(sender.addr)}>
                  Always show pictures
                </button>
              )}
            </div>
          </div>
        )}
        <div class="reader-body selectable">
          <MessageFrame
            html={message.html}
            showRemote={showRemote}
            onLink={onLink}
            onHover={(href, box) => setTip(href !== null && box ? { href, ...box } : null)}
          />
        </div>
        <AttachmentTiles messageId={message.id} attachments={message.attachments} onError={onError} />
      </article>
      {tip && <LinkTip tip={tip} sender={sender?.addr} />}
    </div>
  );
}

function ReaderHead({ message, onStar, onCompose, onPopOut, onMore }: MessageReaderProps) {
  return (
    <header class="reader-head">
      <h1 class="reader-subject selectable">{message.subject || '(no subject)'}</h1>
      <div class="reader-actions">
        <button type="button" class={message.flagged ? 'icon-button on' : 'icon-button'} title={message.flagged ? 'Remove star' : 'Add star'} onClick={onStar}>
          <Icon name="star" filled={message.flagged} />
        </button>
        <button type="button" class="icon-button" title="Reply (Ctrl+R)" onClick={() => onCompose('reply', null)}>
          <Icon name="reply" />
        </button>
        <button type="button" class="icon-button" title="Reply to all (Ctrl+Shift+R)" onClick={() => onCompose('reply_all', null)}>
          <Icon name="replyAll" />
        </button>
        <button type="button" class="icon-button" title="Forward" onClick={() => onCompose('forward', null)}>
          <Icon name="forward" />
        </button>
        {onPopOut && (
          <button type="button" class="icon-button" title="Open in a separate window" onClick={onPopOut}>
            <Icon name="popout" />
          </button>
        )}
        <button type="button" class="icon-button" title="More" onClick={(e) => onMore(e.currentTarget)}>
          <Icon name="more" />
        </button>
      </div>
    </header>
  );
}
