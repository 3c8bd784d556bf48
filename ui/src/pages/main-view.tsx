import { viewerBuild } from '../flavour';

// Stands in for the main window's page until the mail view is built.
export function MainView() {
  return (
    <main class="placeholder">
      <h1 class="product">Tanglewick</h1>
      {viewerBuild && <p class="product-remote">REMOTE</p>}
      <p class="muted">The mail view is coming.</p>
    </main>
  );
}
