import { Icon } from '../icons/icon';
import { windowOps } from '../shell/window';

/** Minimise, Maximise and Close at the right end of a page's title bar;
 *  `onClose` replaces the plain close where a page must ask first. */
export function WindowButtons({ onClose }: { onClose?: () => void }) {
  return (
    <div class="window-buttons">
      <button type="button" class="window-button" title="Minimise" onClick={() => windowOps.minimise()}>
        <Icon name="minus" size={16} />
      </button>
      <button type="button" class="window-button" title="Maximise" onClick={() => windowOps.toggleMaximise()}>
        <Icon name="square" size={14} />
      </button>
      <button type="button" class="window-button close" title="Close" onClick={onClose ?? (() => windowOps.close())}>
        <Icon name="x" size={16} />
      </button>
    </div>
  );
}
