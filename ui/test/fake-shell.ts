import { vi } from 'vitest';

/** A call as the page sent it to the shell's "tw" handler. */
export interface SentCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** Puts `post` in the place of the shell's "tw" handler: it gets each
 *  call's text and gives back the answer's text as the shell would. */
export function installShell(post: (message: string) => Promise<unknown>) {
  const postMessage = vi.fn(post);
  globalThis.webkit = { messageHandlers: { tw: { postMessage } } };
  return postMessage;
}

/** A shell answering each call with what `answer` gives for it (a value, or
 *  a promise that may never settle); a thrown text is the command's error.
 *  The calls are kept in the order they left. */
export function answeringShell(answer: (call: SentCall) => unknown): SentCall[] {
  const sent: SentCall[] = [];
  installShell((message) => {
    const call = JSON.parse(message) as SentCall;
    sent.push(call);
    return Promise.resolve()
      .then(() => answer(call))
      .then(
        (value) => JSON.stringify({ ok: value }),
        (error) => JSON.stringify({ error: String(error) }),
      );
  });
  return sent;
}

/** Takes the stand-in away again. */
export function removeShell() {
  globalThis.webkit = undefined;
}
