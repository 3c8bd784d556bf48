// The page's only way to the native side: named commands that answer once,
// and events pushed by the native side.
//
// Page -> native: the shell's "tw" message handler takes the JSON text
// {"cmd": name, "args": {...}} and its promise resolves with the JSON text
// {"ok": <result>} or {"error": "<user's text>"}.
// Native -> page: the shell evaluates window.__twEmit(name, payload).

import { viewerBuild } from './flavour';
import { routedCall } from './remote/routing';

type EventHandler = (payload: unknown) => void;

interface NativeChannel {
  postMessage(message: string): Promise<unknown>;
}

interface PageApi {
  callCommand: typeof callCommand;
  listenEvent: typeof listenEvent;
}

declare global {
  var webkit: { messageHandlers?: { tw?: NativeChannel } } | undefined;
  var __twEmit: (name: string, payload: unknown) => void;
  var tanglewick: PageApi;
}

const notRunning = 'Tanglewick is not running';
const unreadableAnswer = 'Tanglewick sent an answer that could not be read';

// One entry per subscription, so the same handler may be subscribed twice
// and each subscription still ends on its own.
const subscriptions = new Map<string, Set<{ handler: EventHandler }>>();

/** The text to show for a rejected command: a string as it is, an object's
 *  `message`, or else the value's text form. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (typeof e === 'object' && e !== null && 'message' in e) return String(e.message);
  return String(e);
}

/** Calls the native command `name` with `args`; resolves with its result or
 *  rejects with the user's text (always a string). In the viewer a mail
 *  command travels to the Host inside "rpc", whose answer or error is the
 *  call's. Untyped: the pages call through `call` (commands.ts), which
 *  checks names, keys and answers. */
export async function callCommand<T = unknown>(name: string, args: object = {}): Promise<T> {
  const channel = globalThis.webkit?.messageHandlers?.tw;
  if (!channel) throw notRunning;
  const sent = viewerBuild ? routedCall(name, args) : { cmd: name, args };
  let posted: Promise<unknown>;
  try {
    posted = channel.postMessage(JSON.stringify(sent));
  } catch (e) {
    throw errorText(e);
  }
  return answerOf<T>(posted);
}

/** The result of a call already posted to the shell, from its raw answer;
 *  rejects with the user's text, as `callCommand` does. */
export async function answerOf<T = unknown>(posted: Promise<unknown>): Promise<T> {
  let answer: unknown;
  try {
    answer = await posted;
  } catch (e) {
    throw errorText(e);
  }
  return readAnswer(answer) as T;
}

function readAnswer(answer: unknown): unknown {
  let parsed: unknown;
  try {
    parsed = typeof answer === 'string' ? JSON.parse(answer) : undefined;
  } catch {
    throw unreadableAnswer;
  }
  if (typeof parsed !== 'object' || parsed === null) throw unreadableAnswer;
  if ('error' in parsed) throw errorText(parsed.error);
  if ('ok' in parsed) return parsed.ok;
  throw unreadableAnswer;
}

/** Calls `handler` with the payload of every event `name` until the returned
 *  function is called. */
export function listenEvent(name: string, handler: EventHandler): () => void {
  const subscription = { handler };
  let set = subscriptions.get(name);
  if (!set) {
    set = new Set();
    subscriptions.set(name, set);
  }
  set.add(subscription);
  return () => {
    set.delete(subscription);
  };
}

// A failing handler must not keep the event from the others, nor throw back
// into the native side's script call.
function emit(name: string, payload: unknown): void {
  const set = subscriptions.get(name);
  if (!set) return;
  for (const subscription of [...set]) {
    if (!set.has(subscription)) continue; // ended by an earlier handler
    try {
      subscription.handler(payload);
    } catch (e) {
      console.error(`Handler of "${name}" failed:`, e);
    }
  }
}

globalThis.__twEmit = emit;
globalThis.tanglewick = { callCommand, listenEvent };
