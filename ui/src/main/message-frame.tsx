import { useEffect, useMemo, useRef } from 'preact/hooks';
import { productFontFaces } from '../fonts/font-faces';

const frameStyle = `html{overflow-y:hidden}
body{margin:0;padding:0 2px 2px 0;font:15px/1.6 "Finlandica Variable","Segoe UI Variable Text","Segoe UI",system-ui,-apple-system,sans-serif;color:#1f1c19;overflow-wrap:anywhere;background:transparent}
img{max-width:100%;height:auto}
a{color:#b2501a}
blockquote{border-left:2px solid #d8cfc4;margin-left:.8ex;padding-left:1.2ex}
pre{white-space:pre-wrap}
table{max-width:100%}`;

/** The message's own document: nothing may load but pictures inside the
 *  message (and from the web when `showRemote`), and the product font. */
export function frameDocument(html: string, showRemote: boolean): string {
  const images = showRemote ? 'img-src data: cid: https: http:' : 'img-src data: cid:';
  const policy = `default-src 'none'; ${images}; style-src 'unsafe-inline'; font-src data: 'self';`;
  return `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${policy}"><base target="_blank"><style>${productFontFaces}\n${frameStyle}</style></head><body>${html}</body></html>`;
}

interface MessageFrameProps {
  html: string;
  showRemote: boolean;
  onLink: (href: string) => void;
}

/** The message in a sandboxed frame that runs no script; the frame grows to
 *  its content, links go to `onLink`, and keys reach the page's shortcuts. */
export function MessageFrame({ html, showRemote, onLink }: MessageFrameProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const resize = useRef<ResizeObserver | null>(null);
  const doc = useMemo(() => frameDocument(html, showRemote), [html, showRemote]);
  const linkRef = useRef(onLink);
  linkRef.current = onLink;

  useEffect(() => () => resize.current?.disconnect(), []);

  // Given as the element's own handler, so that it is in place before the
  // frame is inserted: a small document can finish loading before effects run.
  const onLoad = () => {
    const el = frame.current;
    const d = el?.contentDocument;
    if (!el || !d?.body) return;
    const fit = () => {
      const wider = d.documentElement.scrollWidth > el.clientWidth;
      el.style.height = `${Math.max(60, Math.ceil(d.body.scrollHeight) + (wider ? 18 : 4))}px`;
    };
    fit();
    resize.current?.disconnect();
    resize.current = new ResizeObserver(fit);
    resize.current.observe(d.body);
    d.addEventListener('click', (e) => {
      const link = (e.target as Element | null)?.closest?.('a');
      if (!link) return;
      e.preventDefault();
      linkRef.current(link.getAttribute('href') ?? '');
    });
    d.addEventListener('keydown', (e) => {
      window.dispatchEvent(
        new KeyboardEvent('keydown', { key: e.key, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, metaKey: e.metaKey, bubbles: true }),
      );
    });
  };

  return <iframe ref={frame} class="message-frame" title="Message" sandbox="allow-same-origin" srcdoc={doc} onLoad={onLoad} />;
}
