// The main view's state as its hooks reach it: the newest state at any
// moment, and the one way to change it.
import { useCallback, useRef, useState } from 'preact/hooks';
import type { ListHandle } from '../list/list-handle';
import type { ListDataApi } from '../list/use-list-data';
import { type PageAction, type PageState, pageReducer } from './page-state';

/** What every hook of the main view gets: the state, its changes, the list
 *  and the toast. */
export interface PageContext {
  /** The newest state, with every action dispatched so far applied. */
  state: () => PageState;
  dispatch: (action: PageAction) => void;
  list: ListDataApi;
  handle: ListHandle;
  showToast: (text: string) => void;
  saveSetting: (key: string, value: string, quiet?: boolean) => void;
  refresh: () => void;
}

/** The page's state under `pageReducer`. An action applies at once, not at
 *  the next frame: a hook that dispatches and then acts (chooses a view
 *  right after the start's folders came, say) reads what it just changed. */
export function usePageStore(initial: () => PageState) {
  const latest = useRef<PageState | null>(null);
  latest.current ??= initial();
  const [, setDrawn] = useState(0);
  const get = useCallback(() => latest.current!, []);
  const dispatch = useCallback((action: PageAction) => {
    const next = pageReducer(latest.current!, action);
    if (next === latest.current) return;
    latest.current = next;
    setDrawn((n) => n + 1);
  }, []);
  return { state: latest.current, get, dispatch };
}
