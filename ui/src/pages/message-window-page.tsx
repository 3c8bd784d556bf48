import { useEffect, useMemo, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { call } from '../commands';
import { Composer } from '../compose/composer';
import { popOutDraft } from '../compose/pop-out';
import type { ComposeArgs } from '../compose/compose-args';
import { ContextMenu, type MenuItem } from '../frame/context-menu';
import { LogoMark } from '../frame/logo';
import { Toast, useToast } from '../frame/toast';
import { WindowButtons } from '../frame/window-buttons';
import { remoteSenders } from '../format/settings';
import type { Account, MessageDetail, Settings } from '../records';
import { type ComposeMode, MessageReader } from '../reader/message-reader';
import { moreMenuAt, readerMoreItems } from '../reader/more-menu';
import { remoteAllowed, withRemoteSender } from '../reader/people';
import { windowOps } from '../shell/window';

function messageIdFromQuery(search: string): number | null {
  const n = Number(new URLSearchParams(search).get('id'));
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

/** The page of a message opened in its own window. */
export function MessageWindowPage() {
  const id = useMemo(() => messageIdFromQuery(window.location.search), []);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [settings, setSettings] = useState<Settings>({});
  const [message, setMessage] = useState<MessageDetail | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [pictures, setPictures] = useState(false);
  const [inline, setInline] = useState<{ key: number; args: ComposeArgs } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; items: MenuItem[] } | null>(null);
  // A message window keeps its toast until it closes.
  const { toast, showToast } = useToast(false);
  const fail = (e: unknown) => showToast(errorText(e));

  const fetchMessage = () => {
    if (id === null) return Promise.reject('That message is no longer available');
    return call('get_message', { id });
  };

  useEffect(() => {
    void (async () => {
      try {
        const [a, s] = await Promise.all([call('get_accounts'), call('get_settings')]);
        setAccounts(a);
        setSettings(s);
        const m = await fetchMessage();
        setMessage(m);
        if (!m.seen) call('set_flag', { ids: [m.id], flag: 'seen', value: true }).catch(() => undefined);
      } catch (e) {
        setFailure(errorText(e));
      }
    })();
  }, []);

  const subject = message ? message.subject || '(no subject)' : null;
  useEffect(() => {
    if (subject !== null) windowOps.setTitle(`${subject} - Tanglewick`);
  }, [subject]);

  const compose = (mode: ComposeMode, to: string | null) => {
    if (!message) return;
    if (mode === 'new' || settings.reply_window === '1') {
      call('open_compose', { mode, id: mode === 'new' ? null : message.id, accountId: message.account_id, to, stash: null }).catch(fail);
      return;
    }
    setInline({ key: Date.now(), args: { mode, id: message.id, accountId: null, to: null, stash: null } });
  };

  const afterInlineClosed = () => {
    setInline(null);
    fetchMessage().then(setMessage, () => windowOps.destroy());
  };

  const setFlag = (flag: 'seen' | 'flagged', value: boolean) => call('set_flag', { ids: [message!.id], flag, value });

  const moreItems = (m: MessageDetail) =>
    readerMoreItems(m, {
      replyAll: () => compose('reply_all', null),
      markUnread: () => setFlag('seen', false).then(() => windowOps.destroy(), fail),
      moveToRole: (role) => call('move_to_role', { ids: [m.id], role }).then(() => windowOps.destroy(), fail),
    });

  const account = accounts.find((a) => a.id === message?.account_id);
  return (
    <div class="message-window">
      <header class="window-bar">
        <div class="window-bar-title" data-drag-region>
          <LogoMark size={24} />
          <span>{message ? message.subject || '(no subject)' : 'Tanglewick'}</span>
        </div>
        <WindowButtons onClose={() => windowOps.destroy()} />
      </header>
      <div class="window-content">
        {failure !== null ? (
          <div class="window-note">{failure}</div>
        ) : !message ? (
          <div class="window-note">Opening…</div>
        ) : inline ? (
          <Composer
            key={inline.key}
            args={inline.args}
            inline
            onClosed={(end) => {
              if (end.kind === 'sent' && end.warning) showToast(end.warning);
              afterInlineClosed();
            }}
            onPopOut={(draft) =>
              popOutDraft(draft).then(() => {
                setInline(null);
              }, fail)
            }
          />
        ) : (
          <MessageReader
            message={message}
            account={account}
            showRemote={remoteAllowed(pictures, settings.block_remote, remoteSenders(settings), message.from[0])}
            onShowPictures={() => setPictures(true)}
            onAlwaysShowPictures={(address) => {
              const value = withRemoteSender(settings.remote_senders, address);
              setSettings((s) => ({ ...s, remote_senders: value }));
              call('set_setting', { key: 'remote_senders', value }).catch(fail);
            }}
            onStar={() => {
              const value = !message.flagged;
              setMessage({ ...message, flagged: value });
              setFlag('flagged', value).catch(fail);
            }}
            onCompose={compose}
            onMore={(button) => setMenu({ ...moreMenuAt(button), items: moreItems(message) })}
            onError={showToast}
          />
        )}
      </div>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
      <Toast text={toast} />
    </div>
  );
}
