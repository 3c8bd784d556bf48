import type { ComponentChildren } from 'preact';
import { ActivityBars } from '../frame/activity-bars';
import { Icon } from '../icons/icon';

interface ListHeadProps {
  /** The view's name and account, or null during a search. */
  title: { name: string; account: string } | null;
  onTitle: (button: HTMLElement) => void;
  count: string;
  syncing: boolean;
  onColumns: (button: HTMLElement) => void;
}

/** The head over the list: which view it is, its count, the activity of the
 *  accounts and the column picker's button. */
export function ListHead({ title, onTitle, count, syncing, onColumns }: ListHeadProps) {
  return (
    <div class="list-head">
      {title === null ? (
        <h2 class="list-title">
          Search<span class="list-title-sub"> — all mail</span>
        </h2>
      ) : (
        <button type="button" class="list-title list-title-button" title="Choose account" onClick={(e) => onTitle(e.currentTarget)}>
          {title.name}
          <span class="list-title-sub"> — {title.account}</span>
          <Icon name="chevDown" size={15} />
        </button>
      )}
      <span class="list-count">{count}</span>
      <ActivityBars active={syncing} />
      <button type="button" class="icon-button" title="Choose columns and their order" onClick={(e) => onColumns(e.currentTarget)}>
        <Icon name="columns" />
      </button>
    </div>
  );
}

/** The band over a folder kept only on this computer. */
export function NoteBand({ children }: { children: ComponentChildren }) {
  return (
    <div class="note-band">
      <Icon name="monitor" size={16} />
      <span>{children}</span>
    </div>
  );
}
