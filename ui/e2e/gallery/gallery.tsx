// Mounts one shared component at a time, for the component tests: the
// tests call window.__gallery.<name>(props) and read the DOM. Test-only.
import { type JSX, render } from 'preact';
import { ActivityBars } from '../../src/frame/activity-bars';
import { ConfirmDialog } from '../../src/frame/confirm-dialog';
import { ContextMenu, type MenuItem } from '../../src/frame/context-menu';
import { PromptDialog } from '../../src/frame/prompt-dialog';
import { Toast, useToast } from '../../src/frame/toast';
import { Icon } from '../../src/icons/icon';
import { ExportBackupSection } from '../../src/jobs/export-backup-section';
import type { Account, FolderInfo, Settings } from '../../src/records';
import { SettingsDialog } from '../../src/settings/settings-dialog';
import { iconShapes, type IconName } from '../../src/icons/shapes';
import { installPageGuards } from '../../src/shell/page-guards';

const root = document.getElementById('root')!;
const log: string[] = [];
installPageGuards();

// Promises the tests settle by hand: run() of a dialog waits for one.
let settle: { resolve: () => void; reject: (e: unknown) => void } | null = null;
const pending = () =>
  new Promise<void>((resolve, reject) => {
    settle = { resolve, reject };
  });

function started(entry: string): Promise<void> {
  log.push(entry);
  return pending();
}

/** Shows a dialog until it closes itself. */
function mountDialog(dialog: (done: () => void) => JSX.Element) {
  render(
    dialog(() => {
      log.push('closed');
      render(null, root);
    }),
    root,
  );
}

function ToastHarness() {
  const { toast, showToast } = useToast();
  (window as unknown as { showToast: (t: string) => void }).showToast = showToast;
  return <Toast text={toast} />;
}

const gallery = {
  log,
  prompt(props: { title: string; label: string; value: string; ok: string }) {
    mountDialog((done) => <PromptDialog {...props} run={(v) => started(`run:${v}`)} onClose={done} />);
  },
  confirm(props: { title: string; text: string; ok: string }) {
    mountDialog((done) => <ConfirmDialog {...props} run={() => started('run')} onClose={done} />);
  },
  resolve: () => settle?.resolve(),
  reject: (e: unknown) => settle?.reject(e),
  menu(x: number, y: number, labels: (string | null)[]) {
    const items: MenuItem[] = labels.map((label) =>
      label === null ? {} : { label, icon: 'folder', action: () => log.push(`action:${label}:${document.querySelector('.menu') ? 'open' : 'closed'}`) },
    );
    render(
      <>
        <input id="outside-input" />
        <ContextMenu
          x={x}
          y={y}
          items={items}
          onClose={() => {
            log.push('closed');
            render(<input id="outside-input" />, root);
          }}
        />
      </>,
      root,
    );
  },
  bars(active: boolean) {
    render(<ActivityBars active={active} />, root);
  },
  icons() {
    render(
      <div>
        {(Object.keys(iconShapes) as IconName[]).map((n) => (
          <span key={n} data-icon={n}>
            <Icon name={n} />
          </span>
        ))}
      </div>,
      root,
    );
  },
  toast() {
    render(<ToastHarness />, root);
  },
  /** Every kind of button, enabled and disabled, on the window's ground and
   *  on a dialog's card. */
  buttons() {
    const kinds = ['', 'primary', 'danger', 'dark'];
    render(
      <>
        {['var(--bg)', 'var(--reader)'].map((ground) => (
          <div key={ground} class="gallery-ground" style={{ background: ground, padding: '12px', display: 'flex', gap: '8px' }}>
            {kinds.flatMap((kind) =>
              [false, true].map((disabled) => (
                <button key={`${kind}-${disabled}`} type="button" class={`button ${kind}`.trim()} data-kind={kind || 'plain'} disabled={disabled}>
                  <Icon name="send" size={17} />
                  Send
                </button>
              )),
            )}
          </div>
        ))}
      </>,
      root,
    );
  },
  /** The settings' export and backup section, against the mock program
   *  (open the gallery with the mock for it). */
  exportBackup(accounts: Account[], folders: FolderInfo[]) {
    render(<ExportBackupSection accounts={accounts} folders={folders} />, root);
  },
  /** The settings dialog, against the mock program; closing it empties the
   *  page. */
  settings(accounts: Account[], folders: FolderInfo[], settings: Settings) {
    const close = () => {
      log.push('closed');
      render(null, root);
    };
    render(
      <SettingsDialog
        accounts={accounts}
        folders={folders}
        settings={settings}
        add={false}
        onClose={close}
        onAccountsChanged={() => log.push('accounts-changed')}
        onSetting={(key, value) => log.push(`setting:${key}=${value}`)}
      />,
      root,
    );
  },
};

(window as unknown as { __gallery: typeof gallery }).__gallery = gallery;
