import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { formatNumber } from '../format/numbers';
import { gridTemplate, type ColumnKey, type Sort } from './columns';
import { measureDateWidth, minDateWidth, takeDateWidthAhead } from './date-width';
import type { ListHandle } from './list-handle';
import { columnAt, ListHeader } from './list-header';
import { pagingDistance, rowHeight, visibleRange } from './list-geometry';
import { MessageListRow } from './message-list-row';
import type { RowContext } from './row-cells';
import { isSelected } from './selection';
import type { ListData } from './use-list-data';

export interface RowEvents {
  onClick: (id: number, keys: { shift: boolean; ctrl: boolean }, column: ColumnKey | null) => void;
  onDoubleClick: (id: number) => void;
  onMenu: (id: number, x: number, y: number) => void;
  onStar: (id: number) => void;
  /** The ids a drag of this row carries. */
  dragIds: (id: number) => number[];
}

export interface MessageListProps {
  handle: ListHandle;
  data: ListData;
  columns: readonly ColumnKey[];
  sort: Sort;
  recipients: boolean;
  /** The search text while a search is shown, else null. */
  search: string | null;
  ctx: RowContext;
  selection: ReadonlySet<number>;
  openId: number | null;
  events: RowEvents;
  onHeaderClick: (key: ColumnKey) => void;
  onNearBottom: () => void;
}

export const dragType = 'application/x-tanglewick';

function rowIdOf(target: EventTarget | null): number | null {
  const row = target instanceof Element ? target.closest<HTMLElement>('.msg-row') : null;
  return row ? Number(row.dataset.id) : null;
}

function ListFoot({ data, search }: Pick<MessageListProps, 'data' | 'search'>) {
  const { rows, total, loaded } = data;
  if (loaded && rows.length === 0) {
    return search !== null ? (
      <div class="list-empty">
        <p>Nothing matches “{search}”.</p>
        <p class="muted">Try fewer words, or from:, to:, subject: or file: to narrow a word.</p>
      </div>
    ) : (
      <div class="list-empty">
        <p>No messages here.</p>
      </div>
    );
  }
  if (search === null && rows.length < total) return <div class="list-more">Loading more…</div>;
  if (search !== null && total > rows.length) {
    return (
      <div class="list-more">
        Showing the newest {formatNumber(rows.length)} of {formatNumber(total)} — add a word to narrow it down.
      </div>
    );
  }
  return null;
}

/** The rows of the list under their column header. Only the rows near the
 *  visible area are drawn; row events are handled here for all rows. */
export function MessageList(props: MessageListProps) {
  const { handle, data, columns, sort, recipients, search, ctx, selection, openId, events } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const header = useRef<HTMLDivElement>(null);
  const viewport = useRef({ scrollTop: 0, height: 800, header: 0 });
  const drawn = useRef({ first: 0, last: -1 });
  const [, redraw] = useState(0);
  const widthAhead = useRef<number | null | undefined>(undefined);
  if (widthAhead.current === undefined) widthAhead.current = takeDateWidthAhead();
  const [dateWidth, setDateWidth] = useState(widthAhead.current ?? minDateWidth);
  const placed = useRef(0);
  const latest = useRef(props);
  latest.current = props;

  handle.rows = data.rows;

  // Reads the scroll position and size; draws again only when another set
  // of rows comes into range.
  const measure = () => {
    const el = scroller.current;
    if (!el) return;
    handle.header = header.current?.offsetHeight ?? 0;
    viewport.current = { scrollTop: el.scrollTop, height: el.clientHeight, header: handle.header };
    const range = visibleRange(viewport.current, latest.current.data.rows.length);
    if (range.first !== drawn.current.first || range.last !== drawn.current.last) redraw((n) => n + 1);
  };

  useLayoutEffect(() => {
    handle.element = scroller.current;
    const resize = new ResizeObserver(measure);
    resize.observe(scroller.current!);
    return () => {
      resize.disconnect();
      handle.element = null;
    };
  }, [handle]);

  // The dates are measured again once the page's own font has come, as it
  // may be wider than the one drawn before it. A width measured ahead is
  // checked in the list only after the first frame, which then lays out the
  // page once.
  useLayoutEffect(() => {
    let gone = false;
    const update = () => {
      if (!gone && scroller.current) setDateWidth(measureDateWidth(scroller.current));
    };
    const afterFirstFrame = () => requestAnimationFrame(() => setTimeout(update, 0));
    if (widthAhead.current === null) update();
    else afterFirstFrame();
    const fonts = document.fonts;
    fonts?.addEventListener('loadingdone', update);
    void fonts?.ready.then(widthAhead.current === null ? update : afterFirstFrame);
    return () => {
      gone = true;
      fonts?.removeEventListener('loadingdone', update);
    };
  }, []);

  // Keep an anchor row in place once the rows that hold it are drawn.
  useLayoutEffect(() => {
    const place = data.place;
    if (!place || place.serial === placed.current) return;
    placed.current = place.serial;
    handle.place(place.anchor.id, place.anchor.offset);
    measure();
  }, [data]);

  const onScroll = () => {
    measure();
    const el = scroller.current!;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < pagingDistance) latest.current.onNearBottom();
  };

  const { first, last } = visibleRange(viewport.current, data.rows.length);
  drawn.current = { first, last };
  const shown = data.rows.slice(first, last + 1);

  const onClick = (e: MouseEvent) => {
    const id = rowIdOf(e.target);
    if (id === null) return;
    if ((e.target as Element).closest('[data-action="star"]')) {
      events.onStar(id);
      return;
    }
    events.onClick(id, { shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey }, columnAt(header.current, e.clientX));
  };
  const onDoubleClick = (e: MouseEvent) => {
    const id = rowIdOf(e.target);
    if (id !== null && !(e.target as Element).closest('[data-action]')) events.onDoubleClick(id);
  };
  const onContextMenu = (e: MouseEvent) => {
    const id = rowIdOf(e.target);
    if (id === null) return;
    e.preventDefault();
    events.onMenu(id, e.clientX, e.clientY);
  };
  const onDragStart = (e: DragEvent) => {
    const id = rowIdOf(e.target);
    if (id === null || !e.dataTransfer) return;
    e.dataTransfer.setData(dragType, JSON.stringify(events.dragIds(id)));
    e.dataTransfer.effectAllowed = 'move';
  };

  return (
    <div
      ref={scroller}
      class="list-scroll"
      tabIndex={0}
      role="grid"
      aria-rowcount={data.total + 1}
      style={{ '--grid': gridTemplate(columns), '--date-width': `${dateWidth}px` }}
      onScroll={onScroll}
    >
      <div ref={header} class="list-header-wrap">
        <ListHeader columns={columns} sort={sort} recipients={recipients && search === null} onClick={props.onHeaderClick} />
      </div>
      {/* The drawn rows follow one another below a padding as tall as the
          rows above them: placed one by one (absolute, moved by a
          transform) each row took a layer of its own in WebKit, and a page
          of new rows, such as a search's, took twice as long to draw. */}
      <div
        class="list-body"
        style={{ height: `${data.rows.length * rowHeight}px`, paddingTop: `${first * rowHeight}px` }}
        onClick={onClick}
        onDblClick={onDoubleClick}
        onContextMenu={onContextMenu}
        onDragStart={onDragStart}
      >
        {shown.map((row, k) => (
          <MessageListRow
            key={row.id}
            row={row}
            index={first + k}
            selected={isSelected(row.id, { selection, open: openId })}
            columns={columns}
            ctx={ctx}
          />
        ))}
      </div>
      <ListFoot data={data} search={search} />
    </div>
  );
}
