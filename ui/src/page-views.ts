// The windows' pages besides the main view, named by the `view` parameter of
// their URL's query. Kept apart from the pages themselves, so that the main
// window's first calls can be sent before any page's code has loaded.

export const pageViews = ['compose', 'message', 'unlock'] as const;
export type PageView = (typeof pageViews)[number];

/** The page named by the query `search` (e.g. "?view=compose"), or null
 *  for the main view, which anything unknown is. */
export function pageViewOf(search: string): PageView | null {
  const view = new URLSearchParams(search).get('view') ?? '';
  return (pageViews as readonly string[]).includes(view) ? (view as PageView) : null;
}
