// The colours an account can take, in the order new accounts take them.
export const accountColours = ['#f26a1b', '#4e8f6e', '#3b7dd8', '#a855c7', '#d9a514', '#d9485f', '#2aa3a3', '#6b655e'] as const;

/** The colour of a new account when `count` accounts exist. */
export function nextAccountColour(count: number): string {
  return accountColours[((count % accountColours.length) + accountColours.length) % accountColours.length]!;
}
