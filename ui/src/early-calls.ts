// Commands a page sends as soon as its script runs instead of after its
// first paint: the components that need their answers take them from here
// when they ask with the very same name and arguments.
import { callCommand } from './bridge';

const sent = new Map<string, Promise<unknown>>();

const keyOf = (name: string, args: object) => `${name} ${JSON.stringify(args)}`;

/** Sends `name` with `args` now; the first `callEarly` with the same name
 *  and arguments receives its answer. */
export function sendEarly(name: string, args: object = {}): void {
  const answer = callCommand(name, args);
  // A failure is the taker's to show; one never taken is not an error.
  answer.catch(() => undefined);
  sent.set(keyOf(name, args), answer);
}

/** The answer of the same call sent early, once; else calls the command now. */
export function callEarly<T = unknown>(name: string, args: object = {}): Promise<T> {
  const key = keyOf(name, args);
  const early = sent.get(key);
  if (!early) return callCommand<T>(name, args);
  sent.delete(key);
  return early as Promise<T>;
}

/** The answer of a call sent early, left for `callEarly` to take; undefined
 *  when none with that name and those arguments is waiting. */
export function peekEarly<T = unknown>(name: string, args: object = {}): Promise<T> | undefined {
  return sent.get(keyOf(name, args)) as Promise<T> | undefined;
}

/** Forgets a call sent early that turned out not to be wanted, so that no
 *  later call with the same arguments takes its old answer. */
export function dropEarly(name: string, args: object = {}): void {
  sent.delete(keyOf(name, args));
}
