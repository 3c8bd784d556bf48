import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { type LinkBox, siteWarning, tipPlacement, tipText } from './link-rules';

export interface LinkTipState extends LinkBox {
  href: string;
}

/** Where a link under the pointer goes, with a warning when it leads to
 *  another site than the one the mail came from. */
export function LinkTip({ tip, sender }: { tip: LinkTipState; sender: string | undefined }) {
  const el = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const warning = siteWarning(tip.href, sender);
  useLayoutEffect(() => {
    const box = el.current!;
    setPlace(tipPlacement(tip, { width: box.offsetWidth, height: box.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
  }, [tip.href, tip.left, tip.top, tip.bottom]);
  return (
    <div
      ref={el}
      class={warning ? 'link-tip warn' : 'link-tip'}
      role="tooltip"
      style={place ? { left: `${place.left}px`, top: `${place.top}px` } : { left: '0px', top: '0px', visibility: 'hidden' }}
    >
      <div class="link-tip-text">{tipText(tip.href)}</div>
      {warning && <div class="link-tip-warning">{warning}</div>}
    </div>
  );
}
