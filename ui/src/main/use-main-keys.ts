// The keys of the main window.
import { useEffect, useRef } from 'preact/hooks';
import { arrowTarget } from '../list/selection';
import type { PageContext } from './page-store';
import type { ListControl } from './use-list-control';
import type { MailActions } from './use-mail-actions';

export interface KeyTargets {
  page: PageContext;
  control: ListControl;
  actions: MailActions;
  typeAhead: (key: string) => void;
  searchBox: () => HTMLInputElement | null;
  listElement: () => HTMLElement | null;
  /** Closes the open menu, else the column picker; false when none was
   *  open. Dialogs take Escape before the page sees it. */
  closeLayer: () => boolean;
  /** A dialog or a menu is open. */
  layerOpen: () => boolean;
}

function isTyping(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"])') !== null;
}

function handle(e: KeyboardEvent, t: KeyTargets): boolean {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (ctrl && key === 'k') {
    t.searchBox()?.focus();
    t.searchBox()?.select();
    return true;
  }
  if (key === 'Escape') {
    if (t.closeLayer()) return true;
    if (t.page.state().searchText !== '') {
      t.control.searchFor('');
      t.searchBox()?.blur();
      return true;
    }
    return false;
  }
  if (t.layerOpen()) return false;
  if (ctrl && key === 'n') {
    t.actions.compose('new', null);
    return true;
  }
  if (isTyping(e.target)) return false;
  if (e.key.length === 1 && !ctrl && !e.altKey && t.listElement()?.contains(document.activeElement)) {
    t.typeAhead(e.key);
    return true;
  }
  const s = t.page.state();
  if (ctrl && key === 'r') {
    if (s.open !== null) t.actions.compose(e.shiftKey ? 'reply_all' : 'reply', s.open);
    return true;
  }
  if (ctrl && key === 'a') {
    t.page.dispatch({ type: 'allSelected', ids: t.page.list.current.current.rows.map((r) => r.id) });
    return true;
  }
  if (key === 'Delete') {
    t.actions.moveToRole(t.actions.targets(), 'trash');
    return true;
  }
  if (key === 'ArrowDown' || key === 'ArrowUp') {
    const id = arrowTarget(t.page.list.current.current.rows, s.open, key === 'ArrowDown' ? 1 : -1);
    if (id !== null) {
      t.control.selectAndOpen(id);
      t.page.handle.reveal(id);
    }
    return true;
  }
  if (key === 'F5') {
    t.actions.syncNow();
    return true;
  }
  return false;
}

/** Listens to the window's key presses while the main view is shown. */
export function useMainKeys(targets: KeyTargets) {
  const latest = useRef(targets);
  latest.current = targets;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (handle(e, latest.current)) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
