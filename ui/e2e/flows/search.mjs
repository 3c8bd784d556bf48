// Searching from the search box.
import { assert, callsOf, drawnRows, listShown, text, until, waitForCalls } from './helpers.mjs';

export const searchTests = [
  {
    name: 'search: waits 70 ms after the last key, then shows results with marked snippets',
    open: { clock: true },
    run: async (page) => {
      await listShown(page);
      await page.click('.search-box input');
      await page.keyboard.type('bud');
      await page.clock.runFor(40);
      await page.keyboard.type('get');
      await page.clock.runFor(69);
      assert.equal((await callsOf(page, 'search_messages')).length, 0);
      await page.clock.runFor(2);
      assert.deepEqual(await waitForCalls(page, 'search_messages', 1), [{ query: 'budget', limit: 400 }]);
      await until(page, () => document.querySelector('.list-title')?.textContent === 'Search — all mail');
      const info = await page.evaluate(() => window.__mock.store.search('budget', 400));
      assert.match(await text(page, '.list-count'), new RegExp(`^${info.total.toLocaleString('en-GB')} results · (under 1 ms|\\d+ ms)$`));
      await page.waitForSelector('.msg-row .preview mark');
      assert.equal(await page.locator('.side-item.active').count(), 0, 'no view is marked during a search');
      assert.equal(await text(page, '.list-more'), `Showing the newest 400 of ${info.total.toLocaleString('en-GB')} — add a word to narrow it down.`);
      const row = (await drawnRows(page))[0];
      assert.ok(row.preview.toLowerCase().includes('budget') || row.subject.toLowerCase().includes('budget'));
    },
  },
  {
    name: 'search: nothing found, then Escape clears the search and loads the view again',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      await page.keyboard.press('Control+k');
      assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('.search-box input')), true);
      await page.keyboard.type('xylophone');
      await until(page, () => document.querySelector('.list-empty p')?.textContent === 'Nothing matches “xylophone”.');
      assert.deepEqual(await page.$$eval('.list-empty p', (ps) => ps.map((p) => p.textContent)), [
        'Nothing matches “xylophone”.',
        'Try fewer words, or from:, to:, subject: or file: to narrow a word.',
      ]);
      const loads = (await callsOf(page, 'list_messages')).length;
      await page.keyboard.press('Escape');
      await waitForCalls(page, 'list_messages', loads + 1);
      await listShown(page);
      assert.equal(await page.inputValue('.search-box input'), '');
      assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('.search-box input')), false);
      assert.equal((await text(page, '.list-title')).replace(/\s+/g, ' ').trim(), 'Inbox — All accounts');
    },
  },
  {
    name: 'search: one result reads "1 result"; a view chosen during a search ends it',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      await page.fill('.search-box input', 'zeppelin');
      await until(page, () => /^1 result · /.test(document.querySelector('.list-count').textContent));
      await page.locator('.side-item:has-text("Archive")').click();
      await until(page, () => document.querySelector('.list-title')?.textContent.startsWith('Archive'));
      assert.equal(await page.inputValue('.search-box input'), '');
    },
  },
];
