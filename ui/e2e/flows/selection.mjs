// Clicks, Ctrl and Shift, the keyboard, the row menu and actions on rows.
import { assert, callsOf, drawnRows, listShown, text, until, rowAt, waitForCalls } from './helpers.mjs';

const selectedIds = async (page) => (await drawnRows(page)).filter((r) => r.selected).map((r) => r.id);
const idAt = async (page, i) => Number(await rowAt(page, i).getAttribute('data-id'));

export const selectionTests = [
  {
    name: 'selection: a click opens, Ctrl adds and removes, Shift takes a range',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      const ids = await Promise.all([0, 1, 2, 3, 4, 5].map((i) => idAt(page, i)));
      await rowAt(page, 1).click();
      assert.deepEqual((await waitForCalls(page, 'get_message', 1))[0], { id: ids[1] });
      await page.waitForSelector('.reader-subject');
      assert.deepEqual(await selectedIds(page), [ids[1]]);
      await rowAt(page, 3).click({ modifiers: ['Control'] });
      assert.deepEqual(await selectedIds(page), [ids[1], ids[3]]);
      assert.equal(await text(page, '.list-count'), '2 selected');
      await rowAt(page, 1).click({ modifiers: ['Control'] });
      assert.deepEqual(await selectedIds(page), [ids[3]]);
      // Ctrl moved the anchor to the row it removed.
      await rowAt(page, 4).click({ modifiers: ['Shift'] });
      assert.deepEqual(await selectedIds(page), [ids[1], ids[2], ids[3], ids[4]]);
      await rowAt(page, 5).click({ modifiers: ['Control'] });
      await rowAt(page, 3).click({ modifiers: ['Shift'] });
      assert.deepEqual(await selectedIds(page), [ids[3], ids[4], ids[5]]);
      assert.equal((await callsOf(page, 'get_message')).length, 1, 'Ctrl and Shift open nothing');
      await page.keyboard.press('Control+a');
      assert.equal(await text(page, '.list-count'), '200 selected');
    },
  },
  {
    name: 'selection: arrow down opens the first row when none is open, then the next',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      const ids = await Promise.all([0, 1].map((i) => idAt(page, i)));
      await page.focus('.list-scroll');
      await page.keyboard.press('ArrowDown');
      await until(page, (id) => window.__mock.callsOf('get_message').at(-1)?.args.id === id, ids[0]);
      await page.keyboard.press('ArrowDown');
      await until(page, (id) => window.__mock.callsOf('get_message').at(-1)?.args.id === id, ids[1]);
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      await until(page, (id) => window.__mock.callsOf('get_message').length === 4 && window.__mock.callsOf('get_message').at(-1).args.id === id, ids[0]);
      assert.deepEqual(await selectedIds(page), [ids[0]]);
    },
  },
  {
    name: 'selection: opening an unread row marks it read at once and tells the program',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      const unread = page.locator('.msg-row.unread').first();
      const id = Number(await unread.getAttribute('data-id'));
      await unread.click();
      await until(page, (i) => !document.querySelector(`.msg-row[data-id="${i}"]`).classList.contains('unread'), id);
      assert.deepEqual((await waitForCalls(page, 'set_flag', 1))[0], { ids: [id], flag: 'seen', value: true });
    },
  },
  {
    name: 'row menu: a right click selects the row and shows only the program menu',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      const id = await idAt(page, 2);
      const prevented = page.evaluate(() => new Promise((done) => document.addEventListener('contextmenu', (e) => setTimeout(() => done(e.defaultPrevented)), { once: true })));
      await rowAt(page, 2).click({ button: 'right' });
      assert.equal(await prevented, true);
      await page.waitForSelector('.menu');
      assert.deepEqual(await selectedIds(page), [id]);
      const labels = await page.$$eval('.menu-item', (items) => items.map((i) => i.textContent));
      assert.deepEqual(labels.slice(0, 4), ['Reply', 'Reply to all', 'Forward', 'Open in new window']);
      assert.ok(labels.includes('Move to…') && labels.includes('Archive') && labels.includes('Mark as spam') && labels.at(-1) === 'Delete');
      await page.click('.menu-item:has-text("Open in new window")');
      assert.deepEqual((await waitForCalls(page, 'open_message_window', 1))[0], { id });
      assert.equal(await page.locator('.menu').count(), 0);
      const inField = page.evaluate(() => new Promise((done) => document.addEventListener('contextmenu', (e) => setTimeout(() => done(e.defaultPrevented)), { once: true })));
      await page.click('.search-box input', { button: 'right' });
      assert.equal(await inField, false, 'the search field keeps the browser menu');
    },
  },
  {
    name: 'row menu: on a selection it acts on every selected row; Delete moves to the bin and opens the next',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      const ids = await Promise.all([0, 1, 2, 3].map((i) => idAt(page, i)));
      await rowAt(page, 0).click();
      await rowAt(page, 1).click({ modifiers: ['Shift'] });
      await rowAt(page, 1).click({ button: 'right' });
      await page.click('.menu-item:has-text("Add star"), .menu-item:has-text("Remove star")');
      const flag = (await waitForCalls(page, 'set_flag', 1)).at(-1);
      assert.deepEqual(flag.ids.sort(), [ids[0], ids[1]].sort());
      await page.keyboard.press('Delete');
      const move = (await waitForCalls(page, 'move_to_role', 1))[0];
      assert.deepEqual({ ...move, ids: move.ids.sort() }, { ids: [ids[0], ids[1]].sort(), role: 'trash' });
      await until(page, (gone) => !document.querySelector(`.msg-row[data-id="${gone}"]`), ids[0]);
      await until(page, (next) => window.__mock.callsOf('get_message').at(-1)?.args.id === next, ids[2]);
      assert.deepEqual(await selectedIds(page), [ids[2]]);
    },
  },
  {
    name: 'row star: toggles that row alone without selecting it',
    open: { config: { bigInbox: 3000, settings: { columns: 'star,from,subject,date' } } },
    run: async (page) => {
      await listShown(page);
      await page.waitForSelector('.star-button');
      const id = await idAt(page, 1);
      const star = rowAt(page, 1).locator('.star-button');
      const wasOn = await star.evaluate((el) => el.classList.contains('on'));
      assert.equal(await star.getAttribute('title'), wasOn ? 'Remove star' : 'Add star');
      await star.click();
      assert.deepEqual((await waitForCalls(page, 'set_flag', 1))[0], { ids: [id], flag: 'flagged', value: !wasOn });
      await until(page, ([i, on]) => document.querySelector(`.msg-row[data-id="${i}"] .star-button`).classList.contains('on') === on, [id, !wasOn]);
      assert.deepEqual(await selectedIds(page), []);
      assert.equal((await callsOf(page, 'get_message')).length, 0);
    },
  },
];
