// What the main view shows beside the list: accounts, folders, settings and
// each account's synchronisation state, loaded at start and again when the
// program says mail or folders changed.
import { useCallback, useEffect, useRef } from 'preact/hooks';
import { errorText, listenEvent } from '../bridge';
import { call } from '../commands';
import { callEarly } from '../early-calls';
import type { Account, FolderInfo, Settings, SyncStatus } from '../records';
import type { PageAction } from './page-state';
import type { StartSeed } from './start-seed';

export const refreshDelayMs = 200;

/** The start's answers, failures replaced: accounts null when they could
 *  not be read. */
export interface StartData {
  accounts: Account[] | null;
  folders: FolderInfo[];
  settings: Settings;
}

async function settled<T, F>(p: Promise<T>, fallback: F, onError: (text: string) => void): Promise<T | F> {
  try {
    return await p;
  } catch (e) {
    onError(errorText(e));
    return fallback;
  }
}

/** Loads the start-up data once and keeps it current, through `dispatch`.
 *  `onStarted` runs after the first load, also after failures; `onRefresh`
 *  when the list must be loaded again. With a `seed` the start's answers
 *  are already in the state (the synchronisation states too, unless they
 *  were late: only those are then awaited), and `onStarted` does not run
 *  (the seed has applied what it would). */
export function useMainData(
  dispatch: (action: PageAction) => void,
  showError: (text: string) => void,
  onStarted: (data: StartData) => void,
  onRefresh: () => void,
  seed?: StartSeed | null,
) {
  const handlers = useRef({ onStarted, onRefresh });
  handlers.current = { onStarted, onRefresh };
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (seed) {
      seed.errors.forEach(showError);
      if (seed.statuses === null)
        void settled(callEarly('get_sync_status'), [], showError).then((statuses) => dispatch({ type: 'syncStatusesLoaded', statuses }));
      return;
    }
    void (async () => {
      const [accounts, folders, settings, statuses] = await Promise.all([
        settled(callEarly('get_accounts'), null, showError),
        settled(callEarly('get_folders'), [], showError),
        settled(callEarly('get_settings'), {}, showError),
        settled(callEarly('get_sync_status'), [], showError),
      ]);
      dispatch({ type: 'started', accounts, folders, settings, statuses });
      handlers.current.onStarted({ accounts, folders, settings });
    })();
  }, []);

  /** Loads accounts and folders again; a failed load keeps what was shown.
   *  Answers the accounts as loaded, or null when that load failed. */
  const reloadAccountsAndFolders = useCallback(async () => {
    const [accounts, folders] = await Promise.all([call('get_accounts').catch(() => null), call('get_folders').catch(() => null)]);
    dispatch({ type: 'accountsReloaded', accounts, folders });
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
        dispatch({ type: 'syncStatusChanged', status });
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
      dispatch({ type: 'settingChanged', key, value });
      call('set_setting', { key, value }).catch((e) => {
        if (!quiet) showError(errorText(e));
      });
    },
    [showError],
  );

  /** A setting that the settings dialog stores itself: only the page's copy. */
  const settingChanged = useCallback((key: string, value: string) => dispatch({ type: 'settingChanged', key, value }), []);

  return { refresh, saveSetting, settingChanged, reloadAccountsAndFolders };
}
