// Commands a page sends as soon as its script runs instead of after its
// first paint: the components that need their answers take them from here
// when they ask with the very same name and arguments.
import { callCommand } from './bridge';

interface EarlyCall {
  answer: Promise<unknown>;
  /** Set once the answer has come, when it was a result. */
  result?: { value: unknown };
}

const sent = new Map<string, EarlyCall>();

const keyOf = (name: string, args: object) => `${name} ${JSON.stringify(args)}`;

/** Sends `name` with `args` now; the first `callEarly` with the same name
 *  and arguments receives its answer. */
export function sendEarly(name: string, args: object = {}): void {
  const call: EarlyCall = { answer: callCommand(name, args) };
  // A failure is the taker's to show; one never taken is not an error.
  call.answer.then(
    (value) => {
      call.result = { value };
    },
    () => undefined,
  );
  sent.set(keyOf(name, args), call);
}

/** The result of the same call sent early when it has already come (a
 *  failure or an answer still on its way gives undefined); the call stays
 *  for `callEarly`. */
export function earlyResult<T>(name: string, args: object = {}): T | undefined {
  return sent.get(keyOf(name, args))?.result?.value as T | undefined;
}

/** Resolves once the named calls sent early have answered, or after
 *  `limitMs`. */
export function earlyAnswers(calls: ReadonlyArray<readonly [string, object?]>, limitMs: number): Promise<void> {
  const answers = calls.map(([name, args = {}]) => sent.get(keyOf(name, args))?.answer);
  const all = Promise.allSettled(answers);
  return Promise.race([all.then(() => undefined), new Promise<void>((done) => setTimeout(done, limitMs))]);
}

/** The answer of the same call sent early, once; else calls the command now. */
export function callEarly<T = unknown>(name: string, args: object = {}): Promise<T> {
  const key = keyOf(name, args);
  const early = sent.get(key);
  if (!early) return callCommand<T>(name, args);
  sent.delete(key);
  return early.answer as Promise<T>;
}
