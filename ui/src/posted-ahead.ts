// Calls posted to the program before the page's own script has loaded, by
// the small script that runs first (start.js). The page's code takes each
// answer over when it asks the same call (see early-calls).
import { earlyCallKey } from './early-call-key';

declare global {
  var __twPostedAhead: Map<string, Promise<unknown>> | undefined;
}

/** Posts `name` with `args` to the program now, keeping the raw answer for
 *  the page to take; does nothing outside the program. */
export function postAhead(name: string, args: object = {}): void {
  const channel = globalThis.webkit?.messageHandlers?.tw;
  if (!channel) return;
  let posted: Promise<unknown>;
  try {
    posted = channel.postMessage(JSON.stringify({ cmd: name, args }));
  } catch {
    return; // the page's own call will meet the same refusal and show it
  }
  // A failure is the taker's to show; one never taken is not an error.
  posted.catch(() => undefined);
  (globalThis.__twPostedAhead ??= new Map()).set(earlyCallKey(name, args), posted);
}

/** The raw answer of the same call posted ahead, once; else undefined. */
export function takePostedAhead(name: string, args: object = {}): Promise<unknown> | undefined {
  const key = earlyCallKey(name, args);
  const posted = globalThis.__twPostedAhead?.get(key);
  globalThis.__twPostedAhead?.delete(key);
  return posted;
}
