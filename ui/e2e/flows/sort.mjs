// Sorting by the headers, keeping the open row in place, and the sender
// column of sent folders.
import { assert, callsOf, drawnRows, inboxView, listShown, mockRows, scrollUntilHeld, showRow, sideItem, until, waitForCalls } from './helpers.mjs';

const settingCalls = async (page, key) => (await callsOf(page, 'set_setting')).filter((c) => c.key === key).map((c) => c.value);
const arrowOf = (page, col) => page.locator(`.list-header [data-col=${col}] .icon`).count();

export const sortTests = [
  {
    name: 'sort: a header sorts, the same header reverses, and the order is stored',
    open: { config: { bigInbox: 5000 } },
    run: async (page) => {
      await listShown(page);
      await page.click('.list-header [data-col=subject]');
      let calls = await waitForCalls(page, 'list_messages', 2);
      assert.deepEqual(calls[1], { view: { ...inboxView, sort: 'subject', desc: false }, offset: 0, limit: 200 });
      const bySubject = await mockRows(page, { ...inboxView, sort: 'subject', desc: false });
      await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), bySubject[0].id);
      assert.equal(await arrowOf(page, 'subject'), 1);
      assert.equal(await arrowOf(page, 'date'), 0);
      await page.click('.list-header [data-col=subject]');
      calls = await waitForCalls(page, 'list_messages', 3);
      assert.deepEqual(calls[2].view, { ...inboxView, sort: 'subject', desc: true });
      await page.click('.list-header [data-col=from]');
      calls = await waitForCalls(page, 'list_messages', 4);
      assert.deepEqual(calls[3].view, { ...inboxView, sort: 'from', desc: false });
      await page.click('.list-header [data-col=date]');
      calls = await waitForCalls(page, 'list_messages', 5);
      assert.deepEqual(calls[4].view, inboxView);
      await until(page, () => window.__mock.callsOf('set_setting').length >= 4);
      assert.deepEqual(await settingCalls(page, 'sort'), ['subject:asc', 'subject:desc', 'from:asc', 'date:desc']);
      assert.equal(await page.getAttribute('.list-header [data-col=subject]', 'title'), 'Sort by subject');
    },
  },
  {
    name: 'sort: in the Sent folder the sender header reads "To" and sorts by "to"',
    open: { config: { bigInbox: 2000 } },
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Sent').click();
      await until(page, () => document.querySelector('.list-header [data-col=from]').textContent === 'To');
      assert.equal(await page.getAttribute('.list-header [data-col=from]', 'title'), 'Sort by to');
      const row = (await drawnRows(page))[0];
      assert.match(row.from, /^To: [^<>]+$/);
      await page.click('.list-header [data-col=from]');
      const calls = await callsOf(page, 'list_messages');
      await until(page, () => window.__mock.callsOf('list_messages').some((c) => c.args.view.sort === 'to'));
      assert.ok(calls.length >= 2);
      const last = (await callsOf(page, 'list_messages')).at(-1);
      assert.deepEqual(last.view, { account_id: null, kind: 'role', role: 'sent', folder_id: null, sort: 'to', desc: false });
    },
  },
  {
    name: 'sort: the open row, about the 5000th in the new order, stays where it was on screen',
    run: async (page) => {
      await listShown(page);
      await scrollUntilHeld(page, 5000);
      // Of the rows loaded by date, the one that stands nearest to the
      // 5000th place when sorted by subject.
      const bySubject = await mockRows(page, { ...inboxView, sort: 'subject', desc: false });
      const byDate = (await mockRows(page, inboxView)).slice(0, 5000);
      const place = new Map(bySubject.map((r, i) => [r.id, i]));
      const index = byDate.reduce((best, r, i) => (Math.abs(place.get(r.id) - 4999) < Math.abs(place.get(byDate[best].id) - 4999) ? i : best), 0);
      const id = byDate[index].id;
      const at = place.get(id);
      assert.ok(at > 4000 && at < 6000, `the row is the ${at + 1}th by subject`);
      const row = await showRow(page, index);
      const unread = await row.evaluate((el) => el.classList.contains('unread'));
      const loads = (await callsOf(page, 'list_messages')).length;
      await row.click();
      await waitForCalls(page, 'get_message', 1);
      // Opening an unread row marks it read and the list is loaded again.
      if (unread) await waitForCalls(page, 'list_messages', loads + 1);
      const before = await row.evaluate((el) => el.getBoundingClientRect().top);
      const listCalls = (await callsOf(page, 'list_messages')).length;
      await page.click('.list-header [data-col=subject]');
      const position = (await waitForCalls(page, 'view_position', 1))[0];
      assert.deepEqual(position, { view: { ...inboxView, sort: 'subject', desc: false }, id, field: null, prefix: null });
      const calls = await waitForCalls(page, 'list_messages', listCalls + 2);
      assert.deepEqual(calls.slice(listCalls).map((c) => [c.offset, c.limit]), [[0, 200], [0, at + 200]]);
      await until(
        page,
        ([rowId, top]) => {
          const el = document.querySelector(`.msg-row[data-id="${rowId}"]`);
          return el && Math.abs(el.getBoundingClientRect().top - top) < 1 && el.classList.contains('selected');
        },
        [id, before],
      );
      assert.equal(await page.evaluate(() => document.querySelector('.list-body').offsetHeight / 38), at + 200);
    },
  },
  {
    name: 'sort: search results are sorted in the page, keeping the open one',
    open: { config: { bigInbox: 5000 } },
    run: async (page) => {
      await listShown(page);
      await page.fill('.search-box input', 'budget');
      await waitForCalls(page, 'search_messages', 1);
      await until(page, () => document.querySelector('.list-title').textContent.startsWith('Search'));
      const newest = await drawnRows(page);
      await page.click('.list-header [data-col=subject]');
      await until(page, (first) => document.querySelector('.msg-row')?.dataset.id !== String(first), newest[0].id);
      const subjects = (await drawnRows(page)).map((r) => r.subject.toLowerCase());
      const sorted = [...subjects].sort((a, b) => a.localeCompare(b, undefined, { sensitivity: 'base' }));
      assert.deepEqual(subjects.slice(0, 8), sorted.slice(0, 8));
      assert.equal((await callsOf(page, 'search_messages')).length, 1, 'no new search for another order');
      await page.click('.list-header [data-col=date]');
      await until(page, (first) => document.querySelector('.msg-row')?.dataset.id === String(first), newest[0].id);
    },
  },
];
