/** A settings page's failure note; nothing when there is no failure. */
export function SettingsNote({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p class="settings-note error" role="alert">
      {text}
    </p>
  );
}
