// Stands in for the page of a message opened in its own window.
export function MessageWindowPage() {
  return (
    <main class="placeholder">
      <h1>Message</h1>
    </main>
  );
}
