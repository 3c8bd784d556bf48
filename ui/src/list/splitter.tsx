import { useRef } from 'preact/hooks';

export type Layout = 'side' | 'stack';

/** The sidebar's width and the top bar's height, which bound the list. */
const sidebarWidth = 252;
const topBarHeight = 72;

/** The list size a drag may reach: the width beside the reading pane, or
 *  the height above it. */
export function clampListSize(layout: Layout, size: number, windowWidth: number, windowHeight: number): number {
  const [lo, hi] = layout === 'side' ? [300, windowWidth - sidebarWidth - 340] : [120, windowHeight - topBarHeight - 200];
  return Math.max(lo, Math.min(size, hi));
}

interface SplitterProps {
  layout: Layout;
  size: number;
  onSize: (size: number) => void;
  /** The drag ended at this size. */
  onDone: (size: number) => void;
}

/** The handle between the list and the reading pane. */
export function Splitter({ layout, size, onSize, onDone }: SplitterProps) {
  const drag = useRef<{ start: number; at: number; last: number } | null>(null);
  const axis = (e: PointerEvent) => (layout === 'side' ? e.clientX : e.clientY);
  return (
    <div
      class={`splitter ${layout}`}
      role="separator"
      aria-orientation={layout === 'side' ? 'vertical' : 'horizontal'}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.currentTarget.setPointerCapture(e.pointerId);
        drag.current = { start: size, at: axis(e), last: size };
        document.body.classList.add(layout === 'side' ? 'resizing-cols' : 'resizing-rows');
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        d.last = clampListSize(layout, d.start + axis(e) - d.at, window.innerWidth, window.innerHeight);
        onSize(d.last);
      }}
      onPointerUp={(e) => {
        const d = drag.current;
        if (!d) return;
        drag.current = null;
        e.currentTarget.releasePointerCapture(e.pointerId);
        document.body.classList.remove('resizing-cols', 'resizing-rows');
        onDone(Math.round(d.last));
      }}
    />
  );
}
