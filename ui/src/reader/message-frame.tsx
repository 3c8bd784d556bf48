import { useEffect, useMemo, useRef } from 'preact/hooks';
import { productFontFaces } from '../fonts/font-faces';
import { type FrameInput, framesBridged, listenToDocument, takeBridgedInput } from './frame-input';
import type { LinkBox } from './link-rules';

const frameStyle = `html{overflow-y:hidden}
body{margin:0;padding:0 2px 2px 0;font:15px/1.6 "Finlandica Variable","Segoe UI Variable Text","Segoe UI",system-ui,-apple-system,sans-serif;color:#1f1c19;overflow-wrap:anywhere;word-break:break-word;background:transparent}
img{max-width:100%;height:auto}
a{color:#b2501a}
blockquote{border-left:2px solid #d8cfc4;margin-left:.8ex;padding-left:1.2ex}
pre{white-space:pre-wrap}
table{max-width:100%}`;

/** The content policy of a message's document: nothing may load but the
 *  pictures inside the message (and from the web when `showRemote`), inline
 *  styles and the product font. */
export function framePolicy(showRemote: boolean): string {
  const images = showRemote ? 'img-src data: cid: https: http:' : 'img-src data: cid:';
  return `default-src 'none'; ${images}; style-src 'unsafe-inline'; font-src data: 'self';`;
}

// Pictures held back keep their place but show no broken-picture sign.
const heldBackStyle = '\nimg:not([src^="data:" i]){visibility:hidden}';

/** The message's own document around its (already sanitised) HTML. */
export function frameDocument(html: string, showRemote: boolean): string {
  const style = showRemote ? frameStyle : frameStyle + heldBackStyle;
  return `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${framePolicy(showRemote)}"><base target="_blank"><style>${productFontFaces}\n${style}</style></head><body>${html}</body></html>`;
}

/** The frame's height for its document: the body's height with room for a
 *  horizontal scroll bar when the document is wider than the frame. */
export function frameHeight(bodyScrollHeight: number, wider: boolean): number {
  return Math.max(60, Math.ceil(bodyScrollHeight) + (wider ? 18 : 4));
}

interface MessageFrameProps {
  html: string;
  showRemote: boolean;
  onLink: (href: string) => void;
  /** The link under the pointer in page coordinates, or null when none. */
  onHover?: (href: string | null, box: LinkBox | null) => void;
}

interface FrameHandlers {
  onLink: (href: string) => void;
  onHover?: ((href: string | null, box: LinkBox | null) => void) | undefined;
}

function linkOf(target: EventTarget | null): HTMLAnchorElement | null {
  const node = target as Node | null;
  // A text node inside the link is the target of a click on its words.
  const el = node?.nodeType === Node.TEXT_NODE ? node.parentElement : (node as Element | null);
  return (el?.closest?.('a') as HTMLAnchorElement | null) ?? null;
}

/** What the page does with one event of the message's document: links go
 *  to the link handler instead of being followed, the link under the
 *  pointer is reported with its place in page coordinates, and keys are
 *  passed to the page's shortcuts. True cancels the event's own action. */
export function handleFrameInput(input: FrameInput, frame: HTMLIFrameElement, handlers: FrameHandlers): boolean {
  switch (input.type) {
    case 'click': {
      const link = linkOf(input.target);
      if (!link) return false;
      handlers.onLink(link.getAttribute('href') ?? '');
      return true;
    }
    case 'auxclick':
      return linkOf(input.target) !== null;
    case 'mouseover': {
      const link = linkOf(input.target);
      if (!link || !link.hasAttribute('href')) {
        handlers.onHover?.(null, null);
        return false;
      }
      const at = frame.getBoundingClientRect();
      const box = link.getBoundingClientRect();
      handlers.onHover?.(link.getAttribute('href') ?? '', { left: at.left + box.left, top: at.top + box.top, bottom: at.top + box.bottom });
      return false;
    }
    case 'mouseleave':
      handlers.onHover?.(null, null);
      return false;
    case 'keydown': {
      const passed = new KeyboardEvent('keydown', {
        key: input.key ?? '',
        ctrlKey: input.ctrlKey ?? false,
        shiftKey: input.shiftKey ?? false,
        metaKey: input.metaKey ?? false,
        bubbles: true,
        cancelable: true,
      });
      window.dispatchEvent(passed);
      return passed.defaultPrevented;
    }
    default:
      return false;
  }
}

/** The message in a sandboxed frame that runs no script; the frame grows to
 *  its content, links go to `onLink`, and keys reach the page's shortcuts. */
export function MessageFrame({ html, showRemote, onLink, onHover }: MessageFrameProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const resize = useRef<ResizeObserver | null>(null);
  const doc = useMemo(() => frameDocument(html, showRemote), [html, showRemote]);
  const handlers = useRef<FrameHandlers>({ onLink, onHover });
  handlers.current = { onLink, onHover };
  const take = (input: FrameInput) => handleFrameInput(input, frame.current!, handlers.current);

  useEffect(() => () => resize.current?.disconnect(), []);
  // In the program the shell hands the frame's events over, whatever
  // document the frame holds at the time.
  useEffect(() => (framesBridged() && frame.current ? takeBridgedInput(frame.current, take) : undefined), []);

  // Given as the element's own handler, so that it is in place before the
  // frame is inserted: a small document can finish loading before effects run.
  const onLoad = () => {
    const el = frame.current;
    const d = el?.contentDocument;
    if (!el || !d?.body) return;
    const fit = () => {
      const wider = d.documentElement.scrollWidth > el.clientWidth;
      el.style.height = `${frameHeight(d.body.scrollHeight, wider)}px`;
    };
    fit();
    resize.current?.disconnect();
    resize.current = new ResizeObserver(fit);
    resize.current.observe(d.body);
    if (!framesBridged()) listenToDocument(d, take);
  };

  return <iframe ref={frame} class="message-frame" title="Message" sandbox="allow-same-origin" srcdoc={doc} onLoad={onLoad} />;
}
