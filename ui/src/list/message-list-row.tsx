import { Component, type JSX } from 'preact';
import { formatListDate } from '../format/dates';
import { formatSize } from '../format/size';
import { snippetParts } from '../format/snippet';
import { Icon } from '../icons/icon';
import type { MessageRow } from '../records';
import type { ColumnKey } from './columns';
import { accountOf, folderChipText, fromCell, type RowContext, subjectText } from './row-cells';

export interface RowProps {
  row: MessageRow;
  index: number;
  selected: boolean;
  columns: readonly ColumnKey[];
  ctx: RowContext;
}

function Preview({ row }: { row: MessageRow }) {
  if (row.snippet === null || row.snippet === undefined) return <>{row.preview}</>;
  return (
    <>
      {snippetParts(row.snippet).map((p, i) => (p.marked ? <mark key={i}>{p.text}</mark> : p.text))}
    </>
  );
}

function cell(key: ColumnKey, row: MessageRow, ctx: RowContext): JSX.Element {
  switch (key) {
    case 'status':
      return <div class="cell status">{!row.seen && <span class="unread-dot" />}</div>;
    case 'star':
      return (
        <div class="cell star">
          <button
            type="button"
            class={row.flagged ? 'star-button on' : 'star-button'}
            data-action="star"
            title={row.flagged ? 'Remove star' : 'Add star'}
          >
            <Icon name="star" size={15} filled={row.flagged} />
          </button>
        </div>
      );
    case 'from': {
      const from = fromCell(row);
      return (
        <div class="cell from" title={from.tooltip}>
          {from.text}
        </div>
      );
    }
    case 'subject':
      return <div class="cell subject">{subjectText(row)}</div>;
    case 'preview':
      return (
        <div class="cell preview">
          <Preview row={row} />
        </div>
      );
    case 'folder':
      return (
        <div class="cell folder">
          <span class="chip">{folderChipText(row, ctx)}</span>
        </div>
      );
    case 'account': {
      const account = accountOf(row, ctx);
      return (
        <div class="cell account">
          {account && <span class="chip account-chip">{account.name}</span>}
        </div>
      );
    }
    case 'attach':
      return <div class="cell attach">{row.has_attach && <Icon name="clip" size={15} />}</div>;
    case 'date':
      return <div class="cell date">{formatListDate(row.date)}</div>;
    case 'size':
      return <div class="cell size">{formatSize(row.size)}</div>;
  }
}

/** One 38 px message row; drawn again only when one of its props changed.
 *  Its events are handled by the list (see MessageList). In the grid's
 *  rows, the header being the first, it is number `index` + 2. */
export class MessageListRow extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const p = this.props;
    return (
      next.row !== p.row ||
      next.index !== p.index ||
      next.selected !== p.selected ||
      next.columns !== p.columns ||
      next.ctx !== p.ctx
    );
  }

  override render({ row, index, selected, columns, ctx }: RowProps) {
    let className = 'msg-row';
    if (!row.seen) className += ' unread';
    if (selected) className += ' selected';
    return (
      <div
        class={className}
        data-id={row.id}
        draggable
        role="row"
        aria-rowindex={index + 2}
        aria-selected={selected}
      >
        {columns.map((key) => cell(key, row, ctx))}
      </div>
    );
  }
}
