// The window's own title bar, the toast, and the keys that reach the
// program.
import { assert, callsOf, listShown, text, until, waitForCalls } from './helpers.mjs';

export const chromeTests = [
  {
    name: 'chrome: the window buttons and the drag regions call the shell',
    open: { config: { bigInbox: 1000 } },
    run: async (page) => {
      await listShown(page);
      await page.click('[title="Minimise"]');
      await page.click('[title="Maximise"]');
      await page.click('[title="Close"]');
      await page.mouse.move(100, 36);
      await page.mouse.down();
      await page.mouse.up();
      const fill = await page.locator('.drag-fill').first().boundingBox();
      await page.mouse.move(fill.x + fill.width / 2, fill.y + 20);
      await page.mouse.down();
      await page.mouse.up();
      await waitForCalls(page, 'window_start_dragging', 2);
      for (const cmd of ['window_minimize', 'window_toggle_maximize', 'window_close']) assert.equal((await callsOf(page, cmd)).length, 1, cmd);
      await page.click('.search-box input');
      assert.equal((await callsOf(page, 'window_start_dragging')).length, 2, 'the search box does not drag');
    },
  },
  {
    name: 'toast: an error shows for 6 s; a newer one replaces it and stays a full 6 s',
    open: { config: { bigInbox: 1000 }, clock: true },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => {
        window.__mock.failNext('sync_now', 'The server did not answer');
        window.__mock.failNext('sync_now', 'No connection to imap.fastpost.example');
      });
      await page.keyboard.press('F5');
      await page.waitForSelector('.toast');
      assert.equal(await text(page, '.toast'), 'The server did not answer');
      await page.clock.runFor(4000);
      await page.click('.sync-panel');
      await until(page, () => document.querySelector('.toast')?.textContent === 'No connection to imap.fastpost.example');
      await page.clock.runFor(5000);
      assert.equal(await page.locator('.toast').count(), 1, 'the second toast outlives the first one’s timer');
      await page.clock.runFor(1100);
      await until(page, () => !document.querySelector('.toast'));
    },
  },
  {
    name: 'keys: Ctrl+N writes a new message, Ctrl+R replies (in a window when asked for), F5 checks for mail',
    open: { config: { bigInbox: 1000, settings: { reply_window: '1' } } },
    run: async (page) => {
      await listShown(page);
      await page.keyboard.press('Control+n');
      assert.deepEqual((await waitForCalls(page, 'open_compose', 1))[0], { mode: 'new', id: null, accountId: 1, to: null, stash: null });
      await page.locator('.msg-row').first().click();
      const id = Number(await page.locator('.msg-row').first().getAttribute('data-id'));
      await page.keyboard.press('Control+r');
      await page.keyboard.press('Control+Shift+R');
      const composes = await waitForCalls(page, 'open_compose', 3);
      assert.deepEqual(composes.slice(1).map((c) => [c.mode, c.id]), [['reply', id], ['reply_all', id]]);
      await page.keyboard.press('F5');
      await waitForCalls(page, 'sync_now', 1);
    },
  },
];
