// The shell's operations on the page's own window. Loaded the first time a
// window operation is needed; outside the shell every operation does
// nothing.
import { listenEvent } from '../bridge';
import { type ArgsParam, call, type CommandName } from '../commands';

function quietly<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<void> {
  return call(name, ...args).then(
    () => undefined,
    () => undefined,
  );
}

export const minimise = () => quietly('window_minimize');
export const toggleMaximise = () => quietly('window_toggle_maximize');
export const close = () => quietly('window_close');
export const destroy = () => quietly('window_destroy');
export const setTitle = (title: string) => quietly('window_set_title', { title });
export const startDragging = () => quietly('window_start_dragging');

/** While subscribed, the window manager's close request reaches `handler`
 *  instead of closing the window; the window is destroyed when the handler
 *  answers false (it did not refuse). */
export function onCloseRequested(handler: () => boolean): () => void {
  void quietly('window_hold_close', { hold: true });
  const stop = listenEvent('window-close-requested', () => {
    if (!handler()) void destroy();
  });
  return () => {
    stop();
    void quietly('window_hold_close', { hold: false });
  };
}

/** Calls `handler` with the paths of files dropped on the window. */
export function onFilesDropped(handler: (paths: string[]) => void): () => void {
  return listenEvent('file-drop', (payload) => {
    const p = payload as { type?: unknown; paths?: unknown } | null;
    if (p?.type !== 'drop' || !Array.isArray(p.paths)) return;
    const paths = p.paths.filter((x): x is string => typeof x === 'string');
    if (paths.length > 0) handler(paths);
  });
}
