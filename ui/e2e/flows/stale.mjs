// Answers of older loads are dropped.
import { assert, callsOf, drawnRows, listShown, mockRows, sideItem, until } from './helpers.mjs';

const view = (role) => ({ account_id: null, kind: 'role', role, folder_id: null, sort: 'date', desc: true });

export const staleTests = [
  {
    name: 'stale: an older view answering last does not replace the newer one',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.hold('list_messages'));
      await sideItem(page, 'Sent').click();
      await sideItem(page, 'Archive').click();
      await until(page, () => window.__mock.heldCount('list_messages') === 2);
      await page.evaluate(() => window.__mock.release('list_messages', 1));
      const archive = await mockRows(page, view('archive'));
      await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), archive[0].id);
      await page.evaluate(() => window.__mock.release('list_messages', 0, true));
      // The Sent answer has arrived by now; the list still shows the archive.
      await until(page, () => window.__mock.heldCount('list_messages') === 0);
      await page.evaluate(() => new Promise(requestAnimationFrame));
      assert.equal((await drawnRows(page))[0].id, archive[0].id);
      assert.ok((await page.innerText('.list-title')).startsWith('Archive'));
    },
  },
  {
    name: 'stale: a page fetched for the old view is not added to the new one',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.hold('list_messages'));
      await page.evaluate(() => {
        const el = document.querySelector('.list-scroll');
        el.scrollTop = el.scrollHeight;
      });
      await until(page, () => window.__mock.heldCount('list_messages') === 1);
      await sideItem(page, 'Spam').click();
      await until(page, () => window.__mock.heldCount('list_messages') === 2);
      await page.evaluate(() => window.__mock.release('list_messages', 1));
      await until(page, () => document.querySelector('.list-title')?.textContent.startsWith('Spam'));
      await page.evaluate(() => window.__mock.release('list_messages', 0, true));
      await until(page, () => window.__mock.heldCount('list_messages') === 0);
      await page.evaluate(() => new Promise(requestAnimationFrame));
      const junk = await mockRows(page, view('junk'));
      assert.equal(await page.evaluate(() => document.querySelector('.list-body').offsetHeight / 38), junk.length);
    },
  },
  {
    name: 'stale: a search typed while another runs is sent at once; the replaced ones fail unseen, in any order',
    open: { config: { bigInbox: 3000 }, clock: true },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.hold('search_messages'));
      for (const text of ['invoice', 'print', 'printer']) {
        await page.fill('.search-box input', text);
        await page.clock.runFor(100);
      }
      await until(page, () => window.__mock.heldCount('search_messages') === 3);
      const queries = (await callsOf(page, 'search_messages')).map((a) => a.query);
      assert.deepEqual(queries, ['invoice', 'print', 'printer'], 'no text waits for the running search');
      // The newest answers first, the replaced ones (failed) after it.
      await page.evaluate(() => window.__mock.release('search_messages', 2));
      const printer = await page.evaluate(() => window.__mock.store.search('printer', 400));
      await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), printer.rows[0].id);
      await page.evaluate(() => window.__mock.release('search_messages', 0, true));
      await until(page, () => window.__mock.heldCount('search_messages') === 0);
      await page.clock.runFor(100);
      assert.equal(await page.locator('.toast').count(), 0, 'a replaced search shows no error');
      assert.equal((await drawnRows(page))[0].id, printer.rows[0].id);
      assert.ok((await page.innerText('.list-head')).includes(`${printer.total.toLocaleString()} result`));
    },
  },
  {
    name: 'stale: the results of a text typed over are not shown; the newer text is searched after its wait',
    open: { config: { bigInbox: 3000 }, clock: true },
    run: async (page) => {
      await listShown(page);
      const inboxFirst = (await drawnRows(page))[0].id;
      await page.evaluate(() => window.__mock.hold('search_messages'));
      await page.fill('.search-box input', 'invoice');
      await page.clock.runFor(100);
      await until(page, () => window.__mock.heldCount('search_messages') === 1);
      await page.fill('.search-box input', 'print');
      await page.evaluate(() => window.__mock.release('search_messages', 0));
      await until(page, () => window.__mock.heldCount('search_messages') === 0);
      await page.clock.runFor(20);
      assert.equal((await drawnRows(page))[0].id, inboxFirst, 'the answer for "invoice" came after "print" was typed');
      assert.equal((await callsOf(page, 'search_messages')).length, 1, 'the newer text still waits');
      await page.clock.runFor(100);
      await until(page, () => window.__mock.heldCount('search_messages') === 1);
      await page.evaluate(() => window.__mock.release('search_messages', 0, true));
      const print = await page.evaluate(() => window.__mock.store.search('print', 400));
      await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), print.rows[0].id);
      assert.deepEqual((await callsOf(page, 'search_messages')).map((a) => a.query), ['invoice', 'print']);
      assert.equal(await page.locator('.toast').count(), 0);
    },
  },
  {
    name: 'stale: a refresh during a search waits for it instead of stopping it, then searches again',
    open: { config: { bigInbox: 3000 }, clock: true },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.hold('search_messages'));
      await page.fill('.search-box input', 'invoice');
      await page.clock.runFor(100);
      await until(page, () => window.__mock.heldCount('search_messages') === 1);
      for (let i = 0; i < 3; ++i) {
        await page.evaluate(() => window.__mock.emit('mail-changed', { account_id: null }));
        await page.clock.runFor(300);
      }
      assert.equal((await callsOf(page, 'search_messages')).length, 1, 'the running search is not replaced');
      await page.evaluate(() => window.__mock.release('search_messages', 0, true));
      await until(page, () => window.__mock.callsOf('search_messages').length === 2);
      await page.clock.runFor(100);
      const invoice = await page.evaluate(() => window.__mock.store.search('invoice', 400));
      await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), invoice.rows[0].id);
      assert.deepEqual((await callsOf(page, 'search_messages')).map((a) => a.query), ['invoice', 'invoice']);
      assert.equal(await page.locator('.toast').count(), 0);
    },
  },
  {
    name: 'stale: a search that fails while it is the newest shows its error',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.failNext('search_messages', 'database is locked'));
      await page.fill('.search-box input', 'invoice');
      await page.waitForSelector('.toast');
      assert.equal(await page.innerText('.toast'), 'database is locked');
    },
  },
];
