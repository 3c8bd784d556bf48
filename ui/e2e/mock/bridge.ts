// A stand-in for the desktop program, for the page's tests in a browser:
// installs window.webkit.messageHandlers.tw (the shell's channel) and
// answers the commands from generated mail. Test-only; never part of a
// shipped bundle.
//
// Tests steer it through window.__mock: the calls made, holding answers
// back (hold/release) to reorder them, failing the next call of a command,
// and emitting events.
import { type ArgSpec, type CommandName, commands, type Result } from '../../src/commands';
import type { DraftInput, FolderInfo, MessageDetail, MessageRow, Settings } from '../../src/records';
import { accountHandlers, type RecoveryConfig } from './account-handlers';
import { composeHandlers } from './compose';
import type { Handlers } from './handlers';
import { jobHandlers } from './jobs';
import { type FixtureConfig, makeFixture } from './fixture';
import { MailStore } from './mail-store';
import { type RemoteConfig, remoteHandlers } from './remote';
import { type UnlockConfig, unlockHandlers } from './unlock';
import { type ViewerConfig, viewerHandlers } from './viewer';

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  at: number;
}

interface Held {
  answer: () => unknown;
  resolve: (text: string) => void;
}

declare global {
  var __mockConfig: (FixtureConfig & { recovery?: RecoveryConfig; unlock?: UnlockConfig; remote?: RemoteConfig; viewer?: ViewerConfig }) | undefined;
  var __mock: MockControl;
}

const config = globalThis.__mockConfig ?? {};
const store = new MailStore(makeFixture(config));
// The first view is ready before the page asks, as a program's database
// would be: what the page's timings measure is then the page.
store.page({ account_id: null, kind: 'role', role: 'inbox', folder_id: null, sort: 'date', desc: true }, 0, 1);
const settings: Settings = { ...store.data.settings };
const calls: Call[] = [];
const held = new Map<string, Held[]>();
const holding = new Set<string>();
const failures = new Map<string, string[]>();
const answers = new Map<string, unknown[]>();
// Parts of a message's detail that a test sets (its HTML, pictures, attachments).
const detailPatches = new Map<number, Partial<MessageDetail>>();
// The unlock window's state; tests change `state` as the program would.
const unlock = { state: config.unlock?.state ?? 'unlock', quits: 0 };
const jobs = jobHandlers((name, payload) => globalThis.__twEmit(name, payload));
const remote = remoteHandlers(config.remote);
const viewer = viewerHandlers(config.viewer ?? {}, (name, payload) => globalThis.__twEmit(name, payload));
const composeLog = { saved: [] as DraftInput[], sent: [] as DraftInput[], discarded: [] as number[], stash: new Map<string, DraftInput>() };

const roleFolder = (m: MessageRow, role: string): FolderInfo | undefined =>
  store.data.folders.find((f) => f.account_id === m.account_id && f.role === role);

const handlers: Handlers = {
  get_accounts: () => store.data.accounts,
  get_folders: () => store.foldersWithCounts(),
  get_settings: () => settings,
  set_setting: ({ key, value }) => {
    settings[key] = value;
    return null;
  },
  get_sync_status: () => store.data.accounts.map((a) => ({ account_id: a.id, state: 'idle', text: '' })),
  list_messages: ({ view, offset, limit }) => store.page(view, offset, limit),
  view_position: ({ view, id, field, prefix }) => store.position(view, id ?? null, field ?? null, prefix ?? null),
  search_messages: ({ query, limit }) => store.search(query, limit),
  get_message: ({ id }) => ({ ...store.detail(id), ...detailPatches.get(id) }),
  set_flag: ({ ids, flag, value }) => {
    store.setFlag(ids, flag, value);
    return null;
  },
  move_messages: ({ ids, folderId }) => {
    const target = store.data.folders.find((f) => f.id === folderId);
    store.moveTo(ids, () => target);
    return null;
  },
  move_to_role: ({ ids, role }) => {
    store.moveTo(ids, (m) => roleFolder(m, role));
    return null;
  },
  sync_now: () => null,
  open_compose: () => null,
  open_message_window: () => null,
  open_external: () => null,
  window_minimize: () => null,
  window_toggle_maximize: () => null,
  window_close: () => null,
  window_start_dragging: () => null,
  window_set_title: () => null,
  window_destroy: () => null,
  window_hold_close: () => null,
  open_attachment: () => null,
  save_attachment: () => true,
  ...composeHandlers(store, composeLog),
  ...unlockHandlers(unlock),
  ...jobs.handlers,
  ...remote.handlers,
  ...viewer.handlers,
  // A key marked saved unless a test asks otherwise, so that the reminder
  // stays out of the tests of other things.
  ...accountHandlers(store, { exists: true, saved: true, ...config.recovery }),
};

function answerText(run: () => unknown): string {
  try {
    return JSON.stringify({ ok: run() ?? null });
  } catch (e) {
    return JSON.stringify({ error: typeof e === 'string' ? e : String(e) });
  }
}

// As the program does, a newer search of the page stops the ones still on
// their way: those answer this error.
const searchReplacedText = 'A newer search replaced this one';
function replaceHeldSearches() {
  for (const h of held.get('search_messages') ?? []) {
    h.answer = () => {
      throw searchReplacedText;
    };
  }
}

const isCommand = (name: string): name is CommandName => Object.hasOwn(commands, name);

/** The program's refusal of a call whose arguments it cannot read, as its
 *  text; null when they read. A correct page never sends such a call, nor a
 *  key the program does not read, so both are also reported on the
 *  console, where they fail the test. */
function argumentsRefusal(cmd: CommandName, args: Record<string, unknown>): string | null {
  const spec: Readonly<Record<string, ArgSpec>> = commands[cmd].args;
  for (const key of Object.keys(args)) {
    if (!Object.hasOwn(spec, key)) console.error(`The page sent ${cmd} the key ${key}, which the program does not read`);
  }
  for (const [key, { presence }] of Object.entries(spec)) {
    if (presence === 'optional' || (args[key] !== undefined && args[key] !== null)) continue;
    const reason = args[key] === null ? 'invalid type: null' : `command ${cmd} missing required key ${key}`;
    const text = `invalid args \`${key}\` for command \`${cmd}\`: ${reason}`;
    console.error(`The page sent ${cmd} without what it needs: ${text}`);
    return text;
  }
  return null;
}

function post(message: string): Promise<string> {
  const { cmd, args = {} } = JSON.parse(message) as { cmd: string; args?: Record<string, unknown> };
  calls.push({ cmd, args, at: performance.now() });
  // The viewer's carrier of mail commands: answered as the command it carries.
  if (cmd === 'rpc' && argumentsRefusal(cmd, args) === null) return post(JSON.stringify(args));
  if (cmd === 'search_messages') replaceHeldSearches();
  const failure = failures.get(cmd)?.shift();
  const given = answers.get(cmd);
  const refusal = isCommand(cmd) ? argumentsRefusal(cmd, args) : null;
  const answer = () => {
    if (refusal !== null) throw refusal;
    if (failure !== undefined) throw failure;
    if (given?.length) return given.shift();
    const handler = isCommand(cmd) ? (handlers[cmd] as ((args: unknown) => unknown) | undefined) : undefined;
    if (!handler) throw `Unknown command: ${cmd}`;
    return handler(args);
  };
  if (holding.has(cmd)) {
    return new Promise((resolve) => {
      const queue = held.get(cmd) ?? [];
      queue.push({ answer, resolve });
      held.set(cmd, queue);
    });
  }
  return Promise.resolve().then(() => answerText(answer));
}

const control = {
  calls,
  settings,
  store,
  unlock,
  /** Holds back the answers of `cmd` until released. */
  hold(cmd: CommandName) {
    holding.add(cmd);
  },
  /** Answers the held call number `index` of `cmd` (the oldest by default);
   *  with `all`, every held call in order, and stops holding. */
  release(cmd: CommandName, index = 0, all = false) {
    const queue = held.get(cmd) ?? [];
    if (all) {
      holding.delete(cmd);
      for (const h of queue.splice(0)) h.resolve(answerText(h.answer));
      return;
    }
    const [h] = queue.splice(index, 1);
    if (h) h.resolve(answerText(h.answer));
  },
  heldCount(cmd: CommandName) {
    return held.get(cmd)?.length ?? 0;
  },
  /** The next call of `cmd` answers `value` instead of the mock's own answer. */
  answerNext<K extends CommandName>(cmd: K, value: Result<K>) {
    answers.set(cmd, [...(answers.get(cmd) ?? []), value]);
  },
  /** Shows the message `id` with these parts of its detail changed. */
  patchDetail(id: number, patch: Partial<MessageDetail>) {
    detailPatches.set(id, { ...detailPatches.get(id), ...patch });
  },
  /** The drafts the page saved and the messages it sent, in order. */
  compose: composeLog,
  /** The next call of `cmd` is rejected with `text`. */
  failNext(cmd: CommandName, text: string) {
    failures.set(cmd, [...(failures.get(cmd) ?? []), text]);
  },
  /** The background job: its registry, the dialogs' answer, and its progress. */
  jobs: jobs.control,
  /** Remote access: its settings, the server, devices and failed sign-ins. */
  remote: remote.control,
  /** The viewer's connection with its Host. */
  viewer: viewer.info,
  emit(name: string, payload: unknown) {
    globalThis.__twEmit(name, payload);
  },
  callsOf(cmd: CommandName) {
    return calls.filter((c) => c.cmd === cmd);
  },
};
type MockControl = typeof control;

globalThis.__mock = control;
(globalThis as { webkit?: unknown }).webkit = { messageHandlers: { tw: { postMessage: post } } };
