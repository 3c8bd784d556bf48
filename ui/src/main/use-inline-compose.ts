// Replies, forwards and drafts written in the reading pane: starting one
// over its message, keeping unsaved text as a draft before anything else
// takes the pane, and what the page does when the composer closes.
import { useRef } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import type { ComposerHandle } from '../compose/composer';
import { popOutDraft } from '../compose/pop-out';
import type { ComposerEnd } from '../compose/use-composer';
import type { ComposeMode } from '../reader/message-reader';
import type { DraftInput } from '../records';
import type { PageContext } from './page-store';
import type { ListControl } from './use-list-control';
import type { MailActions } from './use-mail-actions';

export function useInlineCompose(page: PageContext, control: ListControl, actions: MailActions) {
  const composer = useRef<ComposerHandle>(null);
  const closeInline = () => page.dispatch({ type: 'inlineComposeClosed' });

  // Before another message or view takes the reading pane, unsaved text of
  // the inline composer is kept as a draft; when that fails, nothing changes.
  const leaveInline = (then: () => void) => {
    if (!page.state().inlineCompose) return then();
    const open = composer.current;
    if (!open?.isDirty()) {
      closeInline();
      return then();
    }
    void open.save().then((saved) => {
      if (!saved) return;
      page.showToast('Your message was saved to Drafts.');
      closeInline();
      then();
    });
  };

  // Replies, forwards and drafts open in the reading pane, over their own
  // message, unless the user wants them in a window; a new message always
  // gets a window. Every way in (reader, keys, menus, the list) goes here.
  const compose = (mode: ComposeMode, id: number | null, to: string | null = null) => {
    if (mode === 'new' || id === null || page.state().settings.reply_window === '1') return actions.compose(mode, id, to);
    leaveInline(() => {
      if (page.state().open !== id) control.selectAndOpen(id);
      page.dispatch({ type: 'inlineComposeStarted', compose: { key: Date.now(), args: { mode, id, accountId: null, to: null, stash: null } } });
    });
  };

  /** The mail actions, composing through the reading pane. */
  const routed: MailActions = { ...actions, compose, menuActions: { ...actions.menuActions, compose } };

  /** The list's control, keeping the inline composer's text first. */
  const guarded: ListControl = {
    ...control,
    onRowClick: (...args) => leaveInline(() => control.onRowClick(...args)),
    selectAndOpen: (id) => leaveInline(() => control.selectAndOpen(id)),
    chooseView: (view) => leaveInline(() => control.chooseView(view)),
  };

  /** The composer sent, discarded, or was saved and closed: the message
   *  under it is read again, as it may have changed (answered, say). */
  const closed = (end: ComposerEnd) => {
    closeInline();
    if (end.kind === 'sent' && end.warning) page.showToast(end.warning);
    page.refresh();
    const id = page.state().open;
    if (id === null) return;
    call('get_message', { id }).then(
      (message) => page.dispatch({ type: 'messageLoaded', id, message }),
      () => control.clearOpen(),
    );
  };

  /** Moves the draft into a window of its own. */
  const popOut = (draft: DraftInput) => popOutDraft(draft).then(closeInline, (e) => page.showToast(errorText(e)));

  return { composer, compose, routed, guarded, closed, popOut };
}
