import { Icon } from '../icons/icon';
import { type ColumnKey, columnOf, type Sort } from './columns';

interface ListHeaderProps {
  columns: readonly ColumnKey[];
  sort: Sort;
  /** The sender column lists recipients (a sent or drafts view). */
  recipients: boolean;
  onClick: (key: ColumnKey) => void;
}

/** The column header row; it stays at the top while the rows scroll. */
export function ListHeader({ columns, sort, recipients, onClick }: ListHeaderProps) {
  return (
    <div class="list-header" role="row">
      {columns.map((key) => {
        const column = columnOf(key);
        const header = key === 'from' && recipients ? 'To' : column.header;
        const sorted = column.sortKey !== null && column.sortKey === sort.key;
        return (
          <div
            key={key}
            class={`hcell ${key}${column.alignRight ? ' right' : ''}${sorted ? ' sorted' : ''}`}
            data-col={key}
            role="columnheader"
            title={column.sortKey ? `Sort by ${header.toLowerCase()}` : undefined}
            onClick={() => onClick(key)}
          >
            <span class="hcell-text">{header}</span>
            {sorted && <Icon name={sort.desc ? 'arrowDown' : 'arrowUp'} size={13} />}
          </div>
        );
      })}
    </div>
  );
}

/** The column whose header cell, widened by 5 px on each side, holds the
 *  horizontal position `x`. */
export function columnAt(header: Element | null, x: number): ColumnKey | null {
  if (!header) return null;
  for (const cell of header.querySelectorAll<HTMLElement>('[data-col]')) {
    const box = cell.getBoundingClientRect();
    if (x >= box.left - 5 && x <= box.right + 5) return cell.dataset.col as ColumnKey;
  }
  return null;
}
