import type { Ref } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ComposeArgs } from '../compose/compose-args';
import { Composer, type ComposerHandle } from '../compose/composer';
import type { ComposerEnd } from '../compose/use-composer';
import { formatNumber } from '../format/numbers';
import { remoteSenders } from '../format/settings';
import { LogoMark } from '../frame/logo';
import type { Account, DraftInput, MessageDetail, Settings } from '../records';
import { type ComposeMode, MessageReader } from '../reader/message-reader';
import { remoteAllowed } from '../reader/people';

export interface InlineCompose {
  key: number;
  args: ComposeArgs;
}

interface ReadingPaneProps {
  message: MessageDetail | null;
  opening: boolean;
  selected: number;
  account: Account | undefined;
  settings: Settings;
  inlineCompose: InlineCompose | null;
  composerHandle: Ref<ComposerHandle>;
  onComposerClosed: (end: ComposerEnd) => void;
  onComposerPopOut: (draft: DraftInput) => void;
  onStar: () => void;
  onCompose: (mode: ComposeMode, to: string | null) => void;
  onPopOut: () => void;
  onMore: (button: HTMLElement) => void;
  onAlwaysShowPictures: (address: string) => void;
  onError: (text: string) => void;
}

/** The inline composer, the open message, or a note of what is selected. */
export function ReadingPane(props: ReadingPaneProps) {
  const { message, opening, selected, inlineCompose } = props;
  // "Show pictures" holds for the message it was chosen on only.
  const [picturesFor, setPicturesFor] = useState<number | null>(null);
  useEffect(() => setPicturesFor(null), [message?.id]);
  // While the next message is on its way, the last one's reader stays in
  // the document, hidden, so that the next one reuses its frame and its
  // elements instead of building them again.
  const last = useRef<{ message: MessageDetail; account: Account | undefined; showRemote: boolean } | null>(null);

  if (inlineCompose) {
    return (
      <section class="reading-pane">
        <Composer key={inlineCompose.key} args={inlineCompose.args} inline handle={props.composerHandle} onClosed={props.onComposerClosed} onPopOut={props.onComposerPopOut} />
      </section>
    );
  }
  if (message) {
    const shown = picturesFor === message.id;
    const showRemote = remoteAllowed(shown, props.settings.block_remote, remoteSenders(props.settings), message.from[0]);
    last.current = { message, account: props.account, showRemote };
  } else if (!opening) {
    last.current = null;
  }
  if (last.current) {
    const { message: shownMessage, account, showRemote } = last.current;
    return (
      <section class={message ? 'reading-pane' : 'reading-pane opening'}>
        <MessageReader
          message={shownMessage}
          account={account}
          inert={!message}
          showRemote={showRemote}
          onShowPictures={() => setPicturesFor(shownMessage.id)}
          onAlwaysShowPictures={props.onAlwaysShowPictures}
          onStar={props.onStar}
          onCompose={props.onCompose}
          onPopOut={props.onPopOut}
          onMore={props.onMore}
          onError={props.onError}
        />
        {!message && (
          <div class="reading-pane-wait">
            <LogoMark size={72} class="faded" />
          </div>
        )}
      </section>
    );
  }
  return (
    <section class="reading-pane empty">
      <LogoMark size={72} class="faded" />
      {!opening && <p class="muted">{selected > 1 ? `${formatNumber(selected)} messages selected` : 'Select a message to read it'}</p>}
    </section>
  );
}
