import { formatReaderDate } from '../format/dates';
import { formatNumber } from '../format/numbers';
import { initialsOf } from '../format/initials';
import { LogoMark } from '../frame/logo';
import { Icon } from '../icons/icon';
import type { Account, Address, MessageDetail, Settings } from '../records';
import { remoteSenders } from '../format/settings';
import { MessageFrame } from './message-frame';

interface ReadingPaneProps {
  message: MessageDetail | null;
  opening: boolean;
  selected: number;
  account: Account | undefined;
  settings: Settings;
  onStar: () => void;
  onReply: (mode: 'reply' | 'reply_all' | 'forward') => void;
  onLink: (href: string) => void;
}

function who(a: Address, me: string): string {
  return a.addr.toLowerCase() === me ? 'me' : a.name || a.addr;
}

function Reader({ message, account, settings, onStar, onReply, onLink }: Omit<ReadingPaneProps, 'opening' | 'selected'> & { message: MessageDetail }) {
  const sender = message.from[0];
  const me = account?.email.toLowerCase() ?? '';
  const recipients = [...message.to, ...message.cc].map((a) => who(a, me)).join(', ') || 'undisclosed recipients';
  const showRemote = settings.block_remote === '0' || (sender !== undefined && remoteSenders(settings).includes(sender.addr.toLowerCase()));
  return (
    <article class="reader">
      <header class="reader-head">
        <h1 class="reader-subject selectable">{message.subject || '(no subject)'}</h1>
        <div class="reader-actions">
          <button type="button" class={message.flagged ? 'icon-button on' : 'icon-button'} title={message.flagged ? 'Remove star' : 'Add star'} onClick={onStar}>
            <Icon name="star" filled={message.flagged} />
          </button>
          <button type="button" class="icon-button" title="Reply (Ctrl+R)" onClick={() => onReply('reply')}>
            <Icon name="reply" />
          </button>
          <button type="button" class="icon-button" title="Reply to all (Ctrl+Shift+R)" onClick={() => onReply('reply_all')}>
            <Icon name="replyAll" />
          </button>
          <button type="button" class="icon-button" title="Forward" onClick={() => onReply('forward')}>
            <Icon name="forward" />
          </button>
        </div>
      </header>
      <div class="reader-people">
        <span class="avatar" style={account ? { background: account.color } : undefined}>
          {initialsOf(sender ? sender.name || sender.addr : '')}
        </span>
        <div class="reader-who selectable">
          <div class="reader-from">
            <strong>{sender ? sender.name || sender.addr : ''}</strong>
            {sender && sender.name && sender.name !== sender.addr && <span class="muted"> {sender.addr}</span>}
          </div>
          <div class="muted">to {recipients}</div>
        </div>
        <div class="reader-meta">
          <span class="muted">{formatReaderDate(message.date)}</span>
          {account && (
            <span class="chip account-chip">
              <span class="dot" style={{ background: account.color }} />
              {account.name}
            </span>
          )}
        </div>
      </div>
      <MessageFrame html={message.html} showRemote={showRemote} onLink={onLink} />
    </article>
  );
}

/** The open message, or a note of what is selected. */
export function ReadingPane(props: ReadingPaneProps) {
  const { message, opening, selected } = props;
  if (message) return <section class="reading-pane"><Reader {...props} message={message} /></section>;
  return (
    <section class="reading-pane empty">
      <LogoMark size={72} class="faded" />
      {!opening && <p class="muted">{selected > 1 ? `${formatNumber(selected)} messages selected` : 'Select a message to read it'}</p>}
    </section>
  );
}
