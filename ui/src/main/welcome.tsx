import { viewerBuild } from '../flavour';
import { LogoMark, LogoWide } from '../frame/logo';
import { WindowButtons } from '../frame/window-buttons';

/** The main window before any account exists: the bar and one card. */
export function Welcome({ onAdd }: { onAdd: () => void }) {
  return (
    <div class="welcome-view">
      <header class="welcome-bar">
        <div class="top-logo" data-drag-region>
          <LogoWide remote={viewerBuild} />
        </div>
        <div class="drag-fill" data-drag-region />
        <WindowButtons />
      </header>
      <div class="welcome-card-place">
        <div class="welcome-card">
          <LogoMark size={96} />
          <h1>Welcome to Tanglewick</h1>
          <p>
            Add a mail account to get started. Your mail is copied to this computer
            <br />
            so reading and searching stay instant, even offline.
          </p>
          <button type="button" class="button primary" onClick={onAdd}>
            Add an account
          </button>
        </div>
      </div>
    </div>
  );
}
