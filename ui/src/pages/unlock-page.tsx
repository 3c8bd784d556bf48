// Stands in for the unlock window's page.
export function UnlockPage() {
  return (
    <main class="placeholder">
      <h1>Unlock</h1>
    </main>
  );
}
