import type { ComponentType } from 'preact';
import { ComposePage } from './pages/compose-page';
import { MainView } from './main/main-view';
import { MessageWindowPage } from './pages/message-window-page';
import { UnlockPage } from './pages/unlock-page';

const pagesByView: Readonly<Record<string, ComponentType>> = {
  compose: ComposePage,
  message: MessageWindowPage,
  unlock: UnlockPage,
};

/** The page a window shows, chosen by the `view` parameter of its URL's
 *  query (`search`, e.g. "?view=compose"); anything unknown is the main view. */
export function pageFor(search: string): ComponentType {
  const view = new URLSearchParams(search).get('view') ?? '';
  // The main view's seed is optional: the page draws without it.
  return Object.hasOwn(pagesByView, view) ? pagesByView[view]! : (MainView as ComponentType);
}
