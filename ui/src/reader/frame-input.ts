// The events of a message's document, whichever way they reach the page.
//
// The message is shown in a frame sandboxed without scripts. Chromium still
// runs listeners that the page attaches to such a frame's document; WebKit
// runs none, so in the program the shell's web-process module listens
// natively instead and hands each event, while it is dispatched, to
// window.__twFrameInput(frame, input). Either way the frame's handler gets
// the same record and answers whether the event's default action is
// cancelled.

/** One event of the frame's document. */
export interface FrameInput {
  type: string;
  /** The node of the frame's document the event is aimed at. */
  target: EventTarget | null;
  key?: string;
  ctrlKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  button?: number;
}

/** Handles one event; true cancels its default action. */
export type FrameInputHandler = (input: FrameInput) => boolean;

declare global {
  var __twFrameBridge: boolean | undefined;
  var __twFrameInput: ((frame: Element, input: FrameInput) => boolean) | undefined;
}

const handlers = new WeakMap<Element, FrameInputHandler>();

/** True when the shell hands the frames' events to the page (the page's
 *  own listeners on a frame's document would never run). */
export function framesBridged(): boolean {
  return globalThis.__twFrameBridge === true;
}

/** Events of `frame`'s documents go to `handler` until the returned
 *  function is called. Only where the shell hands them over. */
export function takeBridgedInput(frame: Element, handler: FrameInputHandler): () => void {
  globalThis.__twFrameInput ??= (from, input) => handlers.get(from)?.(input) ?? false;
  handlers.set(frame, handler);
  return () => {
    if (handlers.get(frame) === handler) handlers.delete(frame);
  };
}

/** The frame's own listeners, where the engine runs them: each event of
 *  the document (and leaving its root) goes to `handler`. */
export function listenToDocument(doc: Document, handler: FrameInputHandler) {
  const pass = (e: Event) => {
    const keys = e as KeyboardEvent & MouseEvent;
    const input: FrameInput = {
      type: e.type,
      target: e.target,
      key: keys.key,
      ctrlKey: keys.ctrlKey,
      shiftKey: keys.shiftKey,
      altKey: keys.altKey,
      metaKey: keys.metaKey,
      button: keys.button,
    };
    if (handler(input)) e.preventDefault();
  };
  for (const type of ['click', 'auxclick', 'mouseover', 'keydown']) doc.addEventListener(type, pass);
  doc.documentElement.addEventListener('mouseleave', pass);
}
