// The dialogs the list opens: deleting mail kept only on this computer,
// and moving to a folder.
import { assert, callsOf, drawnRows, listShown, sideItem, text, until, viewShown, rowAt, waitForCalls } from './helpers.mjs';


export const dialogTests = [
  {
    name: 'dialogs: deleting two messages kept only here asks first; the answer moves them to the bin',
    open: { config: { bigInbox: 2000 } },
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Old projects').click();
      await until(page, () => document.querySelector('.list-body').offsetHeight === 25 * 38);
      const ids = (await drawnRows(page)).slice(0, 2).map((r) => r.id);
      await rowAt(page, 0).click();
      await rowAt(page, 1).click({ modifiers: ['Shift'] });
      await page.keyboard.press('Delete');
      await page.waitForSelector('.dialog');
      assert.equal(await text(page, '.dialog-head h2'), 'Delete 2 messages for good?');
      assert.equal(await text(page, '.dialog-text'), 'They are kept only on this computer, not on the mail server, so they cannot be downloaded again.');
      assert.deepEqual(await callsOf(page, 'move_to_role'), []);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('.dialog').count(), 0);
      await page.keyboard.press('Delete');
      await page.click('.dialog-foot >> text=Delete');
      const move = (await waitForCalls(page, 'move_to_role', 1))[0];
      assert.deepEqual({ ...move, ids: move.ids.sort() }, { ids: ids.sort(), role: 'trash' });
      await until(page, () => document.querySelector('.list-body').offsetHeight === 23 * 38);
      assert.equal(await page.locator('.dialog').count(), 0);
    },
  },
  {
    name: 'dialogs: a server folder moves to the bin without asking',
    open: { config: { bigInbox: 2000 } },
    run: async (page) => {
      await listShown(page);
      await rowAt(page, 0).click();
      await page.click('[title="Delete (Del)"]');
      await waitForCalls(page, 'move_to_role', 1);
      assert.equal(await page.locator('.dialog').count(), 0);
    },
  },
  {
    name: 'dialogs: "Move to…" finds a folder by its name and Enter moves there',
    open: { config: { bigInbox: 2000 } },
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Work').click();
      await viewShown(page, { account_id: 1, kind: 'role', role: 'inbox', folder_id: null, sort: 'date', desc: true });
      const id = (await drawnRows(page))[2].id;
      await rowAt(page, 2).click({ button: 'right' });
      await page.click('.menu-item:has-text("Move to…")');
      await page.waitForSelector('.dialog');
      assert.equal(await text(page, '.dialog-head h2'), 'Move to folder');
      const labels = await page.$$eval('.move-item', (items) => items.map((i) => i.textContent));
      assert.equal(labels[0], 'Inbox');
      assert.ok(labels.includes('Old projects · on this computer'));
      await until(page, () => document.activeElement?.matches('.dialog input'));
      await page.keyboard.type('beac');
      assert.deepEqual(await page.$$eval('.move-item', (items) => items.map((i) => i.textContent)), ['Clients/Beacon', 'Clients/Beacon/Invoices']);
      assert.equal(await page.locator('.move-item.highlighted').innerText(), 'Clients/Beacon');
      await page.keyboard.press('Enter');
      assert.deepEqual((await waitForCalls(page, 'move_messages', 1))[0], { ids: [id], folderId: 9 });
      await page.keyboard.type('x');
      await until(page, (gone) => !document.querySelector(`.msg-row[data-id="${gone}"]`), id);
      await page.click('[title="Move to folder"]');
      await until(page, () => document.activeElement?.matches('.dialog input'));
      await page.keyboard.type('zzz');
      await until(page, () => document.querySelector('.move-list')?.textContent === 'No folder matches.');
    },
  },
];
