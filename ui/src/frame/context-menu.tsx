import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Icon, type IconName } from '../icons/icon';
import { placeInside } from './menu-placement';

/** A menu entry; one without a label is a separator line. */
export interface MenuItem {
  label?: string;
  icon?: IconName;
  /** A colour dot in place of an icon (accounts). */
  dot?: string;
  danger?: boolean;
  disabled?: boolean;
  action?: () => void;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  onClose: () => void;
}

/** The program's own menu, kept wholly inside the window; a press or right
 *  click outside closes it, and choosing an entry closes it before the
 *  entry's action runs. */
export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    const el = menu.current!;
    setPlace(placeInside(x, y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [x, y, items]);

  useEffect(() => {
    const outside = (e: Event) => {
      if (!menu.current?.contains(e.target as Node)) closeRef.current();
    };
    document.addEventListener('mousedown', outside, true);
    document.addEventListener('contextmenu', outside, true);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      document.removeEventListener('contextmenu', outside, true);
    };
  }, []);

  const choose = (item: MenuItem) => {
    onClose();
    item.action?.();
  };
  const style = place ? { left: `${place.left}px`, top: `${place.top}px` } : { left: `${x}px`, top: `${y}px`, visibility: 'hidden' };
  return (
    <div ref={menu} class="menu" role="menu" style={style} onContextMenu={(e) => e.preventDefault()}>
      {items.map((item, i) =>
        item.label === undefined ? (
          <div key={i} class="menu-separator" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            class={item.danger ? 'menu-item danger' : 'menu-item'}
            disabled={item.disabled}
            onClick={() => choose(item)}
          >
            {item.dot ? <span class="dot" style={{ background: item.dot }} /> : item.icon ? <Icon name={item.icon} size={16} /> : <span class="menu-gap" />}
            <span class="menu-label">{item.label}</span>
          </button>
        ),
      )}
    </div>
  );
}
