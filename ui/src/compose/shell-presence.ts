// Whether the page runs inside the program (the shell's channel is there);
// the file dialogs are offered only then.
export function inShell(): boolean {
  return globalThis.webkit?.messageHandlers?.tw !== undefined;
}
