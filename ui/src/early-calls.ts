// Commands a page sends as soon as its script runs instead of after its
// first paint: the components that need their answers take them from here
// when they ask with the very same name and arguments.
import { answerOf } from './bridge';
import { type ArgsParam, call, type CommandName, type Result } from './commands';
import { earlyCallKey } from './early-call-key';
import { takePostedAhead } from './posted-ahead';

const sent = new Map<string, Promise<unknown>>();

const argsOf = (args: readonly unknown[]) => (args[0] as object | undefined) ?? {};
const keyOf = (name: string, args: readonly unknown[]) => earlyCallKey(name, argsOf(args));

/** Sends `name` with `args` now, or takes over the same call posted before
 *  the page's script ran; the first `callEarly` with the same name and
 *  arguments receives its answer. */
export function sendEarly<K extends CommandName>(name: K, ...args: ArgsParam<K>): void {
  const ahead = takePostedAhead(name, argsOf(args));
  const answer = ahead ? answerOf(ahead) : call(name, ...args);
  // A failure is the taker's to show; one never taken is not an error.
  answer.catch(() => undefined);
  sent.set(keyOf(name, args), answer);
}

/** The answer of the same call sent early, once; else calls the command now. */
export function callEarly<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<Result<K>> {
  const key = keyOf(name, args);
  const early = sent.get(key);
  if (!early) return call(name, ...args);
  sent.delete(key);
  return early as Promise<Result<K>>;
}

/** The answer of a call sent early, left for `callEarly` to take; undefined
 *  when none with that name and those arguments is waiting. */
export function peekEarly<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<Result<K>> | undefined {
  return sent.get(keyOf(name, args)) as Promise<Result<K>> | undefined;
}

/** Forgets a call sent early that turned out not to be wanted, so that no
 *  later call with the same arguments takes its old answer. */
export function dropEarly<K extends CommandName>(name: K, ...args: ArgsParam<K>): void {
  sent.delete(keyOf(name, args));
}
