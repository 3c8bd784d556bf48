import type { Account, SyncStatus } from '../records';

const barHeights = [7, 13, 18, 22, 15, 9, 6, 3, 4, 3, 5, 3, 3, 4, 3, 3, 5, 3, 3, 4, 3, 5];

interface SyncLine {
  tone: 'error' | 'syncing' | 'idle';
  text: string;
}

/** The panel's line: the first error, else the first account syncing, else
 *  all is well. Server texts are shown as they come, as text. */
export function syncLine(accounts: readonly Account[], statuses: ReadonlyMap<number, SyncStatus>): SyncLine {
  const of = (state: string) => accounts.find((a) => statuses.get(a.id)?.state === state);
  const failed = of('error');
  if (failed) return { tone: 'error', text: `${failed.name}: ${statuses.get(failed.id)!.text}` };
  const syncing = of('syncing');
  if (syncing) {
    const text = statuses.get(syncing.id)!.text;
    return { tone: 'syncing', text: `Syncing ${syncing.name}${text ? ` · ${text}` : ''}` };
  }
  return { tone: 'idle', text: 'All systems nominal' };
}

interface SyncPanelProps {
  accounts: Account[];
  syncStatus: ReadonlyMap<number, SyncStatus>;
  onSyncNow: () => void;
}

/** How the accounts' synchronisation goes; a click checks for new mail. */
export function SyncPanel({ accounts, syncStatus, onSyncNow }: SyncPanelProps) {
  const line = syncLine(accounts, syncStatus);
  return (
    <button
      type="button"
      class={`sync-panel ${line.tone}`}
      title={`${line.text}\nClick to check for new mail now (F5)`}
      onClick={onSyncNow}
    >
      <span class="sync-bars" aria-hidden="true">
        {barHeights.map((h, i) => (
          <span key={i} class={i < 6 ? 'sync-bar lit' : 'sync-bar'} style={{ height: `${h}px`, animationDelay: `${i * 0.08}s` }} />
        ))}
      </span>
      <span class="sync-title">Mail Sync</span>
      <span class="sync-line">
        <span class="dot" />
        <span class="sync-text">{line.text}</span>
      </span>
    </button>
  );
}
