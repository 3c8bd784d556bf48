// The main view's frame: the layout switch, the row opened after a move, the
// welcome screen and the reminder of the recovery key.
import { assert, callsOf, drawnRows, listShown, rowAt, sideItem, text, until, waitForCalls } from './helpers.mjs';

const box = (page, selector) => page.locator(selector).evaluate((el) => el.getBoundingClientRect().toJSON());

export const mainViewTests = [
  {
    name: 'layout: the message goes below the list and back beside it; the choice and a stored height are kept',
    open: { config: { bigInbox: 300, settings: { list_stack: '250' } } },
    run: async (page) => {
      await listShown(page);
      const beside = [await box(page, '.list-pane'), await box(page, '.reading-pane')];
      assert.ok(beside[1].left >= beside[0].right - 1);
      assert.equal(Math.round(beside[0].width), 600);
      await page.click('[title="Message below the list"]');
      await until(page, () => document.querySelector('.main-view').classList.contains('stack'));
      const below = [await box(page, '.list-pane'), await box(page, '.reading-pane')];
      assert.ok(below[1].top >= below[0].bottom - 1);
      assert.equal(Math.round(below[0].height), 250);
      assert.deepEqual(await callsOf(page, 'set_setting'), [{ key: 'layout', value: 'stack' }]);
      assert.equal(await page.locator('[title="Message below the list"]').getAttribute('aria-pressed'), 'true');
      await page.click('[title="Message beside the list"]');
      assert.deepEqual((await waitForCalls(page, 'set_setting', 2))[1], { key: 'layout', value: 'side' });
    },
  },
  {
    name: 'actions: archiving the last row opens the one before it; the tools follow the targets',
    open: { config: { bigInbox: 300 } },
    run: async (page) => {
      await listShown(page);
      for (const title of ['Archive', 'Delete (Del)', 'Move to folder', 'Mark as read']) {
        assert.equal(await page.locator(`[title="${title}"]`).isDisabled(), true, title);
      }
      await sideItem(page, 'Spam').click();
      await until(page, () => document.querySelector('.list-body').offsetHeight === 15 * 38);
      const rows = await drawnRows(page);
      const [before, last] = rows.slice(-2);
      await rowAt(page, 14).click();
      assert.equal(await page.locator('[title="Mark as unread"]').isDisabled(), false);
      await page.click('[title="Archive"]');
      assert.deepEqual((await waitForCalls(page, 'move_to_role', 1))[0], { ids: [last.id], role: 'archive' });
      await until(page, (id) => document.querySelector('.msg-row.selected')?.dataset.id === String(id), before.id);
      await until(page, () => document.querySelector('.list-body').offsetHeight === 14 * 38);
      const opened = await callsOf(page, 'get_message');
      assert.deepEqual(opened.at(-1), { id: before.id });
    },
  },
  {
    name: 'welcome: without accounts a card offers to add one; once added, its inbox shows behind the settings',
    open: { config: { accounts: 0 } },
    run: async (page) => {
      await page.waitForSelector('.welcome-card');
      assert.equal(
        (await text(page, '.welcome-card')).replace(/\n+/g, '\n'),
        'Welcome to Tanglewick\nAdd a mail account to get started. Your mail is copied to this computer\nso reading and searching stay instant, even offline.\nAdd an account',
      );
      assert.equal(await page.locator('.sidebar, .search-box').count(), 0);
      assert.equal(await page.locator('.welcome-bar .window-button').count(), 3);
      await page.click('text=Add an account');
      assert.equal(await text(page, '.settings-heading'), 'Add an account');
      await page.getByLabel('Email address').fill('sam@lindworks.example');
      await page.getByLabel('Password', { exact: true }).fill('secret');
      await page.click('.editor-foot >> text=Add account');
      const saved = (await waitForCalls(page, 'save_account', 1))[0].input;
      assert.equal(saved.imap_host, 'imap.lindworks.example');
      await until(page, () => document.querySelector('.settings-heading')?.textContent === 'Mail accounts');
      assert.equal(await text(page, '.account-card-name'), 'Lindworks');
      await page.waitForSelector('.sidebar');
      assert.equal(await page.locator('.dialog').count(), 1);
      await until(page, () => document.querySelector('.list-title')?.textContent.includes('Lindworks'));
      const lists = await callsOf(page, 'list_messages');
      assert.deepEqual([lists.at(-1).view.account_id, lists.at(-1).view.role], [1, 'inbox']);
    },
  },
  {
    name: 'welcome: accounts that could not be read are no reason to offer adding one',
    open: { config: { accounts: 0 }, beforeLoad: 'window.__mock.failNext("get_accounts", "The database is busy")' },
    run: async (page) => {
      await page.waitForSelector('.toast');
      assert.equal(await text(page, '.toast'), 'The database is busy');
      await page.waitForSelector('.sidebar');
      assert.equal(await page.locator('.welcome-card').count(), 0);
    },
  },
  {
    name: 'recovery reminder: 2.5 s after a quiet start, not while a dialog is open, once; "I\'ve saved it" tells the program',
    // The start is held until the clock stands still, so that the test alone
    // moves it from the moment the page is loaded.
    open: { config: { bigInbox: 300, recovery: { exists: true, saved: false } }, clock: true, beforeLoad: 'window.__mock.hold("get_sync_status")' },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.release('get_sync_status', 0, true));
      await page.locator('.sync-panel').waitFor();
      await page.clock.runFor(2000);
      await sideItem(page, 'Settings').click();
      await page.clock.runFor(5000);
      assert.deepEqual(await callsOf(page, 'recovery_status'), []);
      await page.click('.dialog-head [title="Close"]');
      await page.clock.runFor(2400);
      assert.deepEqual(await callsOf(page, 'recovery_status'), []);
      await page.clock.runFor(200);
      await waitForCalls(page, 'recovery_show', 1);
      await page.waitForSelector('.recovery-code');
      assert.equal(await text(page, '.dialog-head h2'), 'Your recovery key');
      assert.equal(await text(page, '.recovery-code'), 'K7QF-2M9D-XR4T-8WPL-C3VN-H6JB-Y5ZS');
      await page.click('text=Save to a file');
      await until(page, () => document.querySelector('.recovery-hint')?.textContent.startsWith('Saved. Keep the file'));
      assert.equal(await page.locator('.dialog-foot button').first().innerText(), 'Remind me later');
      await page.click("text=I've saved it");
      await waitForCalls(page, 'recovery_saved', 1);
      await until(page, () => !document.querySelector('.dialog'));
      await sideItem(page, 'Settings').click();
      await page.click('.dialog-head [title="Close"]');
      await page.clock.runFor(10000);
      assert.equal((await callsOf(page, 'recovery_status')).length, 1);
    },
  },
  {
    name: 'recovery reminder: a dialog opened while the program fetches the key keeps the screen; the key shows at the next quiet moment',
    open: { config: { bigInbox: 300, recovery: { exists: true, saved: false } }, clock: true, beforeLoad: 'window.__mock.hold("get_sync_status")' },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => {
        window.__mock.hold('recovery_show');
        window.__mock.release('get_sync_status', 0, true);
      });
      await page.locator('.sync-panel').waitFor();
      await page.clock.runFor(2600);
      await waitForCalls(page, 'recovery_show', 1);
      await sideItem(page, 'Settings').click();
      await page.evaluate(() => window.__mock.release('recovery_show', 0, true));
      await page.clock.runFor(100);
      assert.deepEqual(await page.$$eval('.dialog-head h2', (hs) => hs.map((h) => h.textContent)), ['Settings']);
      await page.click('.dialog-head [title="Close"]');
      await page.clock.runFor(2600);
      await waitForCalls(page, 'recovery_show', 2);
      await page.waitForSelector('.recovery-code');
      assert.equal(await text(page, '.dialog-head h2'), 'Your recovery key');
    },
  },
  {
    name: 'recovery reminder: a key already saved is not shown',
    open: { config: { bigInbox: 300 }, clock: true, beforeLoad: 'window.__mock.hold("get_sync_status")' },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.release('get_sync_status', 0, true));
      await page.clock.runFor(3000);
      await waitForCalls(page, 'recovery_status', 1);
      for (let i = 0; i < 3; i++) await page.evaluate(() => Promise.resolve());
      assert.deepEqual(await callsOf(page, 'recovery_show'), []);
      assert.equal(await page.locator('.dialog').count(), 0);
    },
  },
];
