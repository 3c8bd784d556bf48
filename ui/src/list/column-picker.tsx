import { useEffect, useRef } from 'preact/hooks';
import { Icon } from '../icons/icon';
import {
  type ColumnKey,
  columnOf,
  columns as allColumns,
  defaultColumns,
  defaultSort,
  type Sort,
  type SortKey,
  startsDescending,
} from './columns';

export const pickerWidth = 260;

/** Where the picker opens for its button: its right edge 260 px to the
 *  right of the picker's left, 6 px below it, inside the window. */
export function pickerPosition(button: DOMRect, windowWidth: number): { x: number; y: number } {
  const x = button.right - pickerWidth;
  return { x: Math.max(8, Math.min(x, windowWidth - 290)), y: button.bottom + 6 };
}

interface ColumnPickerProps {
  x: number;
  y: number;
  shown: readonly ColumnKey[];
  sort: Sort;
  onColumns: (columns: ColumnKey[]) => void;
  onSort: (sort: Sort) => void;
  onClose: () => void;
}

const sortNames: Record<SortKey, string> = { date: 'Date', from: 'Sender', subject: 'Subject', size: 'Size' };

function directionNames(key: SortKey): [string, string] {
  if (key === 'date') return ['Newest first', 'Oldest first'];
  if (key === 'size') return ['Largest first', 'Smallest first'];
  return ['Z to A', 'A to Z'];
}

function swap(keys: readonly ColumnKey[], at: number, by: number): ColumnKey[] {
  const next = [...keys];
  [next[at], next[at + by]] = [next[at + by]!, next[at]!];
  return next;
}

function ShownColumn({ keyName, at, props }: { keyName: ColumnKey; at: number; props: ColumnPickerProps }) {
  const { shown, sort, onColumns, onSort } = props;
  const column = columnOf(keyName);
  const label = column.label.toLowerCase();
  const sorted = column.sortKey !== null && column.sortKey === sort.key;
  return (
    <li class="picker-row">
      <label class="check">
        <input
          type="checkbox"
          checked
          disabled={shown.length === 1}
          onChange={() => onColumns(shown.filter((k) => k !== keyName))}
        />
        <span>{column.label}</span>
      </label>
      {column.sortKey && (
        <button
          type="button"
          class={sorted ? 'icon-button small on' : 'icon-button small'}
          title={sorted ? `Sorted by ${label}: click to reverse` : `Sort by ${label}`}
          onClick={() =>
            onSort(sorted ? { key: sort.key, desc: !sort.desc } : { key: column.sortKey!, desc: startsDescending(column.sortKey!) })
          }
        >
          <Icon name={sorted && !sort.desc ? 'arrowUp' : 'arrowDown'} size={14} />
        </button>
      )}
      <button type="button" class="icon-button small" title="Move left" disabled={at === 0} onClick={() => onColumns(swap(shown, at, -1))}>
        <Icon name="arrowLeft" size={14} />
      </button>
      <button
        type="button"
        class="icon-button small"
        title="Move right"
        disabled={at === shown.length - 1}
        onClick={() => onColumns(swap(shown, at, 1))}
      >
        <Icon name="arrowRight" size={14} />
      </button>
    </li>
  );
}

/** Chooses the shown columns, their order and the sort. */
export function ColumnPicker(props: ColumnPickerProps) {
  const { x, y, shown, sort, onColumns, onSort, onClose } = props;
  const box = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) closeRef.current();
    };
    document.addEventListener('mousedown', outside, true);
    return () => document.removeEventListener('mousedown', outside, true);
  }, []);
  const hidden = allColumns.filter((c) => !shown.includes(c.key));
  const [descName, ascName] = directionNames(sort.key);
  return (
    <div ref={box} class="picker" style={{ left: `${x}px`, top: `${y}px` }} role="dialog" aria-label="Columns">
      <h3>Columns, left to right</h3>
      <ul>
        {shown.map((key, at) => (
          <ShownColumn key={key} keyName={key} at={at} props={props} />
        ))}
      </ul>
      {hidden.length > 0 && (
        <>
          <h3>Not shown</h3>
          <ul>
            {hidden.map((c) => (
              <li key={c.key} class="picker-row">
                <label class="check">
                  <input type="checkbox" checked={false} onChange={() => onColumns([...shown, c.key])} />
                  <span>{c.label}</span>
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
      <h3>Sort by</h3>
      <div class="picker-sort">
        <select
          aria-label="Sort by"
          value={sort.key}
          onChange={(e) => {
            const key = e.currentTarget.value as SortKey;
            onSort({ key, desc: startsDescending(key) });
          }}
        >
          {(Object.keys(sortNames) as SortKey[]).map((k) => (
            <option key={k} value={k}>
              {sortNames[k]}
            </option>
          ))}
        </select>
        <select
          aria-label="Direction"
          value={sort.desc ? 'desc' : 'asc'}
          onChange={(e) => onSort({ key: sort.key, desc: e.currentTarget.value === 'desc' })}
        >
          <option value="desc">{descName}</option>
          <option value="asc">{ascName}</option>
        </select>
      </div>
      <button
        type="button"
        class="button link"
        onClick={() => {
          onColumns([...defaultColumns]);
          onSort({ ...defaultSort });
        }}
      >
        Reset to default
      </button>
    </div>
  );
}
