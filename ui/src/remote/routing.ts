// Where a command of the viewer's page goes: the viewer serves the commands
// that concern this computer itself, and carries every other one to the
// Host inside the command "rpc".

/** The commands the viewer serves itself, besides every "connection_" one. */
export const localCommands: ReadonlySet<string> = /* @__PURE__ */ new Set([
  'open_compose',
  'open_message_window',
  'close_window',
  'stash_put',
  'stash_take',
  'open_external',
  'pick_image',
  'pick_attachments',
  'file_info',
  'save_attachment',
  'open_attachment',
  'get_settings',
  'set_setting',
]);

/** True for a command served on this computer. The window operations are
 *  the shell's own in both programs: sent to the Host they would act on
 *  nothing here. */
export function servedHere(name: string): boolean {
  return localCommands.has(name) || name.startsWith('connection_') || name.startsWith('window_');
}

/** The call as the viewer's shell receives it. */
export function routedCall(name: string, args: object): { cmd: string; args: object } {
  return servedHere(name) ? { cmd: name, args } : { cmd: 'rpc', args: { cmd: name, args } };
}
