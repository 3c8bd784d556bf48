import { Icon } from '../icons/icon';
import type { BannerState } from './gate-state';

/** Over the mail, at the top centre: contact with the Host lost, or just back. */
export function ConnectionBanner({ banner, host }: { banner: BannerState; host: string }) {
  if (banner === 'lost') {
    return (
      <div class="connection-banner lost" role="alert">
        <Icon name="alert" size={17} />
        <span>
          <strong>Lost contact with Tanglewick on {host}.</strong> Mail can't be read or changed until it's back. Trying again…
        </span>
      </div>
    );
  }
  if (banner === 'back') {
    return (
      <div class="connection-banner back" role="status">
        <Icon name="check" size={17} />
        <span> Back in contact with {host}.</span>
      </div>
    );
  }
  return null;
}
