// Stands in for the compose window's page.
export function ComposePage() {
  return (
    <main class="placeholder">
      <h1>New message</h1>
    </main>
  );
}
