// Sidebar items that take message rows dropped on them.
import { useState } from 'preact/hooks';
import { dragType } from '../list/message-list';

/** The ids a drop carries, or null when its data is not a list of ids. */
export function droppedIds(data: string): number[] | null {
  try {
    const value: unknown = JSON.parse(data);
    if (!Array.isArray(value) || !value.every((v) => Number.isSafeInteger(v))) return null;
    return value as number[];
  } catch {
    return null;
  }
}

/** Handlers for an item that accepts dropped rows (outlined while they are
 *  over it); `onDrop` gets a list that is not empty. */
export function useDropTarget(onDrop: ((ids: number[]) => void) | null) {
  const [over, setOver] = useState(false);
  if (!onDrop) return { over: false, handlers: {} };
  const carriesRows = (e: DragEvent) => e.dataTransfer?.types.includes(dragType) ?? false;
  return {
    over,
    handlers: {
      onDragOver: (e: DragEvent) => {
        if (!carriesRows(e)) return;
        e.preventDefault();
        if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
        setOver(true);
      },
      onDragLeave: () => setOver(false),
      onDrop: (e: DragEvent) => {
        setOver(false);
        if (!carriesRows(e)) return;
        e.preventDefault();
        const ids = droppedIds(e.dataTransfer!.getData(dragType));
        if (ids && ids.length > 0) onDrop(ids);
      },
    },
  };
}
