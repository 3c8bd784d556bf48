import { describe, expect, it } from 'vitest';
import { pageFor } from '../src/page-choice';
import { ComposePage } from '../src/pages/compose-page';
import { MainView } from '../src/main/main-view';
import { MessageWindowPage } from '../src/pages/message-window-page';
import { UnlockPage } from '../src/pages/unlock-page';

describe('pageFor', () => {
  it.each([
    ['?view=compose', ComposePage],
    ['?view=message', MessageWindowPage],
    ['?view=unlock', UnlockPage],
    ['?view=compose&stash=k1', ComposePage],
    ['?id=5&view=message', MessageWindowPage],
    ['', MainView],
    ['?', MainView],
    ['?view=', MainView],
    ['?view=main', MainView],
    ['?view=Compose', MainView],
    ['?view=toString', MainView],
    ['?view=__proto__', MainView],
    ['?other=compose', MainView],
  ])('%s', (search, page) => {
    expect(pageFor(search)).toBe(page);
  });
});
