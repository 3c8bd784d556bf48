// Window operations for the pages. The module that talks to the shell is
// loaded lazily, on the first operation.
type WindowCommands = typeof import('./window-commands');

let loading: Promise<WindowCommands> | null = null;

function commands(): Promise<WindowCommands> {
  loading ??= import('./window-commands');
  return loading;
}

export const windowOps = {
  minimise: () => void commands().then((w) => w.minimise()),
  toggleMaximise: () => void commands().then((w) => w.toggleMaximise()),
  close: () => void commands().then((w) => w.close()),
  destroy: () => void commands().then((w) => w.destroy()),
  setTitle: (title: string) => void commands().then((w) => w.setTitle(title)),
  startDragging: () => void commands().then((w) => w.startDragging()),
  /** See window-commands; the returned function ends the subscription, also
   *  before it is established. */
  onCloseRequested(handler: () => boolean): () => void {
    return deferredSubscription(commands().then((w) => w.onCloseRequested(handler)));
  },
  onFilesDropped(handler: (paths: string[]) => void): () => void {
    return deferredSubscription(commands().then((w) => w.onFilesDropped(handler)));
  },
};

function deferredSubscription(started: Promise<() => void>): () => void {
  let ended = false;
  void started.then((stop) => {
    if (ended) stop();
    else stopNow = stop;
  });
  let stopNow: (() => void) | null = null;
  return () => {
    ended = true;
    stopNow?.();
    stopNow = null;
  };
}
