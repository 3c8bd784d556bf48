// What the main view shows beside the list: accounts, folders, settings and
// each account's synchronisation state, loaded at start and again when the
// program says mail or folders changed.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText, listenEvent } from '../bridge';
import { call } from '../commands';
import type { Account, FolderInfo, Settings, SyncStatus } from '../records';
import { callEarly } from '../early-calls';
import type { StartSeed } from './start-seed';

export const refreshDelayMs = 200;

export interface MainData {
  accounts: Account[];
  folders: FolderInfo[];
  settings: Settings;
  syncStatus: ReadonlyMap<number, SyncStatus>;
  loaded: boolean;
  /** The accounts were read at least once: an empty list means none. */
  accountsKnown: boolean;
}

const nothing: MainData = { accounts: [], folders: [], settings: {}, syncStatus: new Map(), loaded: false, accountsKnown: false };

function statusMap(list: readonly SyncStatus[]): Map<number, SyncStatus> {
  return new Map(list.map((s) => [s.account_id, s]));
}

async function settled<T, F>(p: Promise<T>, fallback: F, onError: (text: string) => void): Promise<T | F> {
  try {
    return await p;
  } catch (e) {
    onError(errorText(e));
    return fallback;
  }
}

/** What the page shows from a seed until the synchronisation states come. */
function seeded(seed: StartSeed): MainData {
  const { accounts, folders, settings } = seed;
  return { accounts: accounts ?? [], folders, settings, syncStatus: new Map(), loaded: false, accountsKnown: accounts !== null };
}

/** Loads the start-up data once and keeps it current. `onStarted` runs
 *  after the first load, also after failures; `onRefresh` when the list
 *  must be loaded again. With a `seed` the start's answers are already in
 *  it: only the synchronisation states are awaited, and `onStarted` does
 *  not run (the seed has applied what it would). */
export function useMainData(showError: (text: string) => void, onStarted: (data: MainData) => void, onRefresh: () => void, seed?: StartSeed | null) {
  const [data, setData] = useState<MainData>(() => (seed ? seeded(seed) : nothing));
  const handlers = useRef({ onStarted, onRefresh });
  handlers.current = { onStarted, onRefresh };
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (seed) {
      seed.errors.forEach(showError);
      void settled(callEarly('get_sync_status'), [], showError).then((statuses) =>
        setData((d) => ({ ...d, syncStatus: statusMap(statuses), loaded: true })),
      );
      return;
    }
    void (async () => {
      const [accounts, folders, settings, statuses] = await Promise.all([
        settled(callEarly('get_accounts'), null, showError),
        settled(callEarly('get_folders'), [], showError),
        settled(callEarly('get_settings'), {}, showError),
        settled(callEarly('get_sync_status'), [], showError),
      ]);
      const started = {
        accounts: accounts ?? [],
        folders,
        settings,
        syncStatus: statusMap(statuses),
        loaded: true,
        accountsKnown: accounts !== null,
      };
      setData(started);
      handlers.current.onStarted(started);
    })();
  }, []);

  /** Loads accounts and folders again; a failed load keeps what was shown.
   *  Answers the accounts as loaded, or null when that load failed. */
  const reloadAccountsAndFolders = useCallback(async () => {
    const [accounts, folders] = await Promise.all([
      call('get_accounts').catch(() => null),
      call('get_folders').catch(() => null),
    ]);
    setData((d) => ({ ...d, accounts: accounts ?? d.accounts, folders: folders ?? d.folders, accountsKnown: d.accountsKnown || accounts !== null }));
    return accounts;
  }, []);

  /** Reloads accounts, folders and the list 200 ms after the first of any
   *  number of requests. */
  const refresh = useCallback(() => {
    if (pending.current) return;
    pending.current = setTimeout(() => {
      pending.current = null;
      void reloadAccountsAndFolders();
      handlers.current.onRefresh();
    }, refreshDelayMs);
  }, [reloadAccountsAndFolders]);

  useEffect(() => {
    const offs = [
      listenEvent('mail-changed', refresh),
      listenEvent('folders-changed', refresh),
      listenEvent('sync-status', (payload) => {
        const status = payload as SyncStatus | null;
        if (!status || typeof status.account_id !== 'number') return;
        setData((d) => ({ ...d, syncStatus: new Map(d.syncStatus).set(status.account_id, status) }));
      }),
    ];
    return () => {
      offs.forEach((off) => off());
      if (pending.current) clearTimeout(pending.current);
    };
  }, [refresh]);

  /** Changes a setting in the page at once, then stores it; `quiet` drops a
   *  failure to store it. */
  const saveSetting = useCallback(
    (key: string, value: string, quiet = false) => {
      setData((d) => ({ ...d, settings: { ...d.settings, [key]: value } }));
      call('set_setting', { key, value }).catch((e) => {
        if (!quiet) showError(errorText(e));
      });
    },
    [showError],
  );

  /** A setting that the settings dialog stores itself: only the page's copy. */
  const settingChanged = useCallback((key: string, value: string) => {
    setData((d) => ({ ...d, settings: { ...d.settings, [key]: value } }));
  }, []);

  return { data, refresh, saveSetting, settingChanged, reloadAccountsAndFolders };
}
