import { useEffect, useMemo, useRef } from 'preact/hooks';
import { productFontFaces } from '../fonts/font-faces';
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

function linkOf(target: EventTarget | null): HTMLAnchorElement | null {
  const el = target as Element | null;
  return (el?.closest?.('a') as HTMLAnchorElement | null) ?? null;
}

/** The message in a sandboxed frame that runs no script; the frame grows to
 *  its content, links go to `onLink`, and keys reach the page's shortcuts. */
export function MessageFrame({ html, showRemote, onLink, onHover }: MessageFrameProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const resize = useRef<ResizeObserver | null>(null);
  const doc = useMemo(() => frameDocument(html, showRemote), [html, showRemote]);
  const handlers = useRef({ onLink, onHover });
  handlers.current = { onLink, onHover };

  useEffect(() => () => resize.current?.disconnect(), []);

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
    d.addEventListener('click', (e) => {
      const link = linkOf(e.target);
      if (!link) return;
      e.preventDefault();
      handlers.current.onLink(link.getAttribute('href') ?? '');
    });
    d.addEventListener('auxclick', (e) => {
      if (linkOf(e.target)) e.preventDefault();
    });
    d.addEventListener('mouseover', (e) => {
      const link = linkOf(e.target);
      if (!link || !link.hasAttribute('href')) {
        handlers.current.onHover?.(null, null);
        return;
      }
      const at = el.getBoundingClientRect();
      const box = link.getBoundingClientRect();
      handlers.current.onHover?.(link.getAttribute('href') ?? '', { left: at.left + box.left, top: at.top + box.top, bottom: at.top + box.bottom });
    });
    d.documentElement.addEventListener('mouseleave', () => handlers.current.onHover?.(null, null));
    d.addEventListener('keydown', (e) => {
      const passed = new KeyboardEvent('keydown', { key: e.key, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, metaKey: e.metaKey, bubbles: true, cancelable: true });
      window.dispatchEvent(passed);
      if (passed.defaultPrevented) e.preventDefault();
    });
  };

  return <iframe ref={frame} class="message-frame" title="Message" sandbox="allow-same-origin" srcdoc={doc} onLoad={onLoad} />;
}
