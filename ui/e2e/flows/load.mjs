// Loading the list, paging, the stored columns and order, and server texts
// shown as text.
import { assert, callsOf, drawnRows, heldRows, holdFirstFrameBound, inboxView, listShown, mockRows, scrollUntilHeld, sideItem, text, until, waitForCalls } from './helpers.mjs';

const headers = (page) => page.$$eval('.list-header .hcell', (cells) => cells.map((c) => c.dataset.col));

export const loadTests = [
  {
    name: 'load: the inbox of all accounts, 200 rows, only the visible ones drawn',
    run: async (page) => {
      await listShown(page);
      const [first] = await callsOf(page, 'list_messages');
      assert.deepEqual(first, { view: inboxView, offset: 0, limit: 200 });
      assert.equal(await heldRows(page), 200);
      const drawn = await drawnRows(page);
      assert.ok(drawn.length > 10 && drawn.length < 50, `${drawn.length} rows drawn`);
      const expected = await mockRows(page, inboxView);
      assert.deepEqual(drawn.slice(0, 5).map((r) => r.id), expected.slice(0, 5).map((r) => r.id));
      assert.equal((await text(page, '.list-title')).replace(/\s+/g, ' ').trim(), 'Inbox — All accounts');
      const unread = expected.filter((r) => !r.seen).length;
      await until(page, (n) => document.querySelector('.list-count').textContent === `${n.toLocaleString('en-GB')} unread`, unread);
      assert.deepEqual(await headers(page), ['status', 'from', 'subject', 'preview', 'folder', 'attach', 'date']);
      assert.equal(await page.getAttribute('.list-header [data-col=date]', 'title'), 'Sort by date');
    },
  },
  {
    name: 'load: the date column is as wide as its widest date from the first frame on',
    // The page's own font, which may come at any time, is never had: the
    // font stays the same throughout.
    open: {
      prepare: (page) => page.route('**/*.woff2', (route) => route.fulfill({ status: 200, contentType: 'font/woff2', body: '' })),
      beforeLoad: `new MutationObserver((_, seen) => {
        const list = document.querySelector('.list-scroll');
        if (!list || !document.querySelector('.msg-row')) return;
        seen.disconnect();
        const cells = [...document.querySelectorAll('.msg-row .cell.date')];
        window.__firstDates = {
          width: list.style.getPropertyValue('--date-width'),
          cells: cells.length,
          cut: cells.filter((c) => c.scrollWidth > c.clientWidth).length,
        };
      }).observe(document, { childList: true, subtree: true });`,
    },
    run: async (page) => {
      await listShown(page);
      const first = await page.evaluate(() => window.__firstDates);
      assert.ok(first && first.cells > 10 && /^\d+px$/.test(first.width), JSON.stringify(first));
      assert.equal(first.cut, 0, `no date is cut short in the first rows (${first.width})`);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
      const cut = await page.$$eval('.msg-row .cell.date', (cells) => cells.filter((c) => c.scrollWidth > c.clientWidth).length);
      assert.equal(cut, 0, 'nor later');
      const settled = await page.$eval('.list-scroll', (list) => list.style.getPropertyValue('--date-width'));
      assert.equal(first.width, settled, 'the first rows have the width the list measures in itself');
    },
  },
  {
    name: 'load: server texts are shown as text, never as markup',
    run: async (page) => {
      await listShown(page);
      const row = page.locator('.msg-row', { hasText: 'Quarterly numbers' });
      assert.equal(await row.locator('.subject').textContent(), '<b>Quarterly numbers</b> & <script>window.__pwned = true</script>');
      assert.equal(await row.locator('.from').textContent(), '<img src=x onerror=alert(1)> Mallory');
      assert.equal(await row.locator('b, script, img').count(), 0);
      await page.evaluate(() => window.__mock.emit('sync-status', { account_id: 1, state: 'error', text: '<b>Login refused</b> & <i>gone</i>' }));
      await until(page, () => document.querySelector('.sync-text').textContent === 'Work: <b>Login refused</b> & <i>gone</i>');
      assert.equal(await page.locator('.sync-panel b, .sync-panel i').count(), 0);
      await row.click();
      await page.waitForSelector('.reader-subject');
      assert.equal(await text(page, '.reader-subject'), '<b>Quarterly numbers</b> & <script>window.__pwned = true</script>');
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    },
  },
  {
    name: 'paging: a 450-row folder loads 200, 200 and 50, then stops',
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Personal').click();
      await until(page, () => document.querySelector('.list-title').textContent.includes('Personal'));
      await until(page, () => document.querySelector('.list-body').offsetHeight === 200 * 38);
      assert.equal(await text(page, '.list-more'), 'Loading more…');
      assert.equal(await scrollUntilHeld(page, 450), 450);
      const pages = (await callsOf(page, 'list_messages')).filter((c) => c.view.account_id === 2);
      assert.deepEqual(pages.map((c) => [c.offset, c.limit]), [[0, 200], [200, 200], [400, 200]]);
      assert.equal(await page.locator('.list-more').count(), 0);
    },
  },
  {
    name: 'load: rows drawn deep in the list sit at their own places, one below the other, in the list\'s order',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      await scrollUntilHeld(page, 600);
      await page.evaluate(() => {
        document.querySelector('.list-scroll').scrollTop = 500 * 38;
      });
      await until(page, () => document.querySelector('.msg-row[aria-rowindex="502"]') !== null);
      const placed = await page.evaluate(() => {
        const body = document.querySelector('.list-body').getBoundingClientRect().top;
        return [...document.querySelectorAll('.msg-row')].map((row) => ({
          id: Number(row.dataset.id),
          index: Number(row.getAttribute('aria-rowindex')) - 2,
          offset: row.getBoundingClientRect().top - body,
        }));
      });
      const expected = await mockRows(page, inboxView);
      assert.ok(placed.length > 10, `${placed.length} rows drawn`);
      placed.forEach((row, k) => {
        assert.equal(row.index, placed[0].index + k, 'in the order of the list');
        assert.equal(row.offset, row.index * 38, `row ${row.index} at its place`);
        assert.equal(row.id, expected[row.index].id, `row ${row.index} shows its message`);
      });
    },
  },
  {
    name: 'load: a stored "size:asc" order shows the smallest first',
    open: { config: { bigInbox: 3000, settings: { sort: 'size:asc' } } },
    run: async (page) => {
      const calls = await waitForCalls(page, 'list_messages', 2);
      assert.deepEqual(calls[1].view, { ...inboxView, sort: 'size', desc: false });
      const expected = await mockRows(page, { ...inboxView, sort: 'size', desc: false });
      await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), expected[0].id);
      assert.ok(expected[0].size <= expected[1].size);
    },
  },
  {
    name: 'load: an unknown stored order gives date descending, stored columns are cleaned',
    open: { config: { bigInbox: 3000, settings: { sort: 'colour:asc', columns: 'date,date,nonsense' } } },
    run: async (page) => {
      await until(page, () => document.querySelectorAll('.list-header .hcell').length === 1);
      assert.deepEqual(await headers(page), ['date']);
      assert.equal((await callsOf(page, 'list_messages')).length, 1, 'no second load for the default order');
    },
  },
  {
    name: 'load: with one account its inbox is shown and "All accounts" is not offered',
    open: { config: { accounts: 1, bigInbox: 2000 } },
    run: async (page) => {
      await until(page, () => document.querySelector('.list-title')?.textContent.includes('Work'));
      assert.equal(await page.locator('.side-label', { hasText: 'All accounts' }).count(), 0);
      // Every account's inbox answered before the settings holds the same
      // rows, so it serves; the list reloads as that account's inbox.
      assert.equal((await callsOf(page, 'list_messages')).length, 1);
      await page.evaluate(() => window.__mock.emit('mail-changed', { account_id: 1 }));
      const calls = await waitForCalls(page, 'list_messages', 2);
      assert.equal(calls[1].view.account_id, 1);
    },
  },
  {
    name: "start: the first rows are drawn in the page's own font, and a font that never comes does not hold them",
    open: {
      // On a busy machine the font may take longer than the bound, and the
      // page then rightly draws without it: the second half's case.
      beforeLoad: `${holdFirstFrameBound}
      new MutationObserver((_, seen) => {
        if (!document.querySelector('.msg-row')) return;
        seen.disconnect();
        window.__facesAtRows = [...document.fonts].filter((f) => f.style === 'normal').map((f) => f.status);
      }).observe(document, { childList: true, subtree: true });`,
    },
    run: async (page, app) => {
      await listShown(page);
      const statuses = await page.evaluate(() => window.__facesAtRows);
      assert.ok(statuses.length >= 4 && statuses.every((s) => s === 'loaded'), statuses.join());
      // Its requests are never answered, so the page's load event never comes.
      const unserved = await app.open({ prepare: (p) => p.route('**/*.woff2', () => {}), waitUntil: 'domcontentloaded' });
      try {
        await listShown(unserved);
      } finally {
        await unserved.context().close();
      }
    },
  },
  {
    name: 'start: the first frame already holds the rows, in the stored order, layout and columns',
    open: {
      config: { bigInbox: 3000, settings: { sort: 'size:asc', layout: 'stack', columns: 'from,subject,size' } },
      // Notes every frame's first row (or none) from the start of the page.
      beforeLoad: `${holdFirstFrameBound} window.__frames = []; const note = () => { const list = document.querySelector('.list-scroll');
        if (list) window.__frames.push(list.querySelector('.msg-row')?.dataset.id ?? null);
        if (window.__frames.length < 400) requestAnimationFrame(note); }; requestAnimationFrame(note);`,
    },
    run: async (page) => {
      const expected = await mockRows(page, { ...inboxView, sort: 'size', desc: false });
      await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), expected[0].id);
      const frames = await page.evaluate(() => window.__frames);
      assert.equal(frames[0], String(expected[0].id), 'the first frame with a list shows the smallest message first');
      assert.equal(await page.locator('.main-view.stack').count(), 1, 'the stored layout from the start');
      assert.deepEqual(await headers(page), ['from', 'subject', 'size']);
    },
  },
  {
    name: 'start: answers that come after the first frame never undo what the user chose meanwhile',
    // The settings are held past the first frame's wait (the fake clock
    // jumps over it as the page loads), so the page draws without them.
    open: { config: { bigInbox: 3000, settings: { sort: 'size:asc', layout: 'stack' } }, clock: true, beforeLoad: 'window.__mock.hold("get_settings")' },
    run: async (page) => {
      // The page was drawn as the clock stopped: its effects wait for it.
      await page.clock.runFor(100);
      await listShown(page);
      await page.click('.list-header [data-col=subject]');
      await until(page, () => window.__mock.callsOf('list_messages').some((c) => c.args.view.sort === 'subject'));
      await page.evaluate(() => window.__mock.release('get_settings', 0, true));
      const bySubject = await mockRows(page, { ...inboxView, sort: 'subject', desc: false });
      await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), bySubject[0].id);
      // The answers reach the page as promise callbacks: any load they made
      // has been sent by the time the next task runs.
      await page.evaluate(() => true);
      await page.clock.runFor(1000);
      const sorts = (await callsOf(page, 'list_messages')).map((c) => `${c.view.sort}:${c.view.desc}`);
      assert.deepEqual(sorts, ['date:true', 'subject:false'], 'no load in the stored order after the user chose one');
      assert.equal(await page.locator('.list-header [data-col=subject] .icon').count(), 1);
      assert.equal(await page.locator('.main-view.stack').count(), 0, 'the layout stays as drawn');
    },
  },
  {
    name: 'load: a local folder shows the note band; a failed load goes to the toast and keeps the rows',
    open: { config: { bigInbox: 2000 } },
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Old projects').click();
      await page.waitForSelector('.note-band');
      assert.match(await text(page, '.note-band'), /^Kept only on this computer, not on the mail server\. Save your recovery key \(Settings → General\) so it can be unlocked if Linux is reinstalled\.$/);
      await until(page, () => document.querySelector('.list-body').offsetHeight === 25 * 38);
      await page.evaluate(() => window.__mock.failNext('list_messages', 'The database is busy'));
      await sideItem(page, 'Reports').click();
      await page.waitForSelector('.toast');
      assert.equal(await text(page, '.toast'), 'The database is busy');
      assert.equal(await heldRows(page), 25);
    },
  },
];
