import type { ComponentType } from 'preact';
import { ComposePage } from './pages/compose-page';
import { MainView } from './main/main-view';
import { MessageWindowPage } from './pages/message-window-page';
import { UnlockPage } from './pages/unlock-page';
import { type PageView, pageViewOf } from './page-views';

const pagesByView: Readonly<Record<PageView, ComponentType>> = {
  compose: ComposePage,
  message: MessageWindowPage,
  unlock: UnlockPage,
};

/** The page a window shows, chosen by the `view` parameter of its URL's
 *  query (`search`, e.g. "?view=compose"); anything unknown is the main view. */
export function pageFor(search: string): ComponentType {
  const view = pageViewOf(search);
  // The main view's seed is optional: the page draws without it.
  return view === null ? (MainView as ComponentType) : pagesByView[view];
}
