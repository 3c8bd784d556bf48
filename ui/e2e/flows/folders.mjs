// Making, renaming, deleting and filling folders from the sidebar, and the
// sidebar's own sections.
import { assert, callsOf, listShown, sideItem, text, until, waitForCalls } from './helpers.mjs';

/** What the open menu offers, separators as "". */
function menuEntries(page) {
  return page.$$eval('.menu > *', (items) => items.map((i) => (i.classList.contains('menu-separator') ? '' : i.textContent)));
}

function dialogTitle(page) {
  return text(page, '.dialog-head h2');
}

const small = { config: { bigInbox: 300 } };

export const folderTests = [
  {
    name: 'sidebar: the view just chosen shows as chosen while the pointer still rests on it',
    open: small,
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Archive').click();
      await until(page, () => [...document.querySelectorAll('.side-item.active .side-label')].some((l) => l.textContent === 'Archive'));
      assert.equal(await sideItem(page, 'Archive').evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(253, 230, 214)');
    },
  },
  {
    name: 'folders: "New folder" asks where, then which account; a folder on this computer opens once made',
    open: small,
    run: async (page) => {
      await listShown(page);
      const button = page.locator('[title="New folder"]');
      const box = await button.boundingBox();
      await button.click();
      assert.deepEqual(await menuEntries(page), ['On the mail server', 'On this computer only']);
      const menuTop = await page.locator('.menu').evaluate((m) => m.getBoundingClientRect().top);
      assert.equal(Math.round(menuTop), Math.round(box.y + box.height / 2 + 8));
      await page.click('.menu-item:has-text("On the mail server")');
      assert.deepEqual(await menuEntries(page), ['In Work', 'In Personal', 'In Studio']);
      assert.equal(await page.locator('.menu-item .dot').count(), 3);
      await page.click('.menu-item:has-text("In Personal")');
      assert.equal(await dialogTitle(page), 'New folder');
      assert.equal(await text(page, '.dialog .field span'), 'Folder name');
      await page.keyboard.type(' Trips ');
      await page.keyboard.press('Enter');
      assert.deepEqual((await waitForCalls(page, 'create_folder', 1))[0], { accountId: 2, name: 'Trips', parentId: null, local: false });
      await sideItem(page, 'Trips').waitFor();

      await sideItem(page, 'Work').click();
      await page.click('[title="New folder on this computer"]');
      assert.equal(await dialogTitle(page), 'New folder on this computer');
      assert.equal(await text(page, '.dialog .field span'), 'Folder name (kept only in Tanglewick on this computer, not on the mail server)');
      await page.keyboard.type('Keep');
      await page.click('.dialog-foot >> text=Create');
      assert.deepEqual((await waitForCalls(page, 'create_folder', 2))[1], { accountId: 1, name: 'Keep', parentId: null, local: true });
      await until(page, () => [...document.querySelectorAll('.side-item.active .side-label')].some((l) => l.textContent === 'Keep'));
      const lists = await callsOf(page, 'list_messages');
      assert.equal(lists.at(-1).view.account_id, 1);
    },
  },
  {
    name: 'folders: the folder menu makes subfolders, renames, imports and deletes with their texts',
    open: small,
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Old projects').click({ button: 'right' });
      assert.deepEqual(await menuEntries(page), ['New subfolder…', 'Rename…', '', 'Import mail into this folder…', 'Export this folder…', '', 'Delete folder…']);
      await page.click('.menu-item:has-text("Rename…")');
      assert.equal(await dialogTitle(page), 'Rename folder');
      assert.deepEqual(await page.evaluate(() => [document.activeElement.value, document.activeElement.selectionEnd]), ['Old projects', 12]);
      await page.keyboard.type('Past');
      await page.click('.dialog-foot >> text=Rename');
      assert.deepEqual((await waitForCalls(page, 'rename_folder', 1))[0], { folderId: 40, name: 'Past' });
      await sideItem(page, 'Past').waitFor();

      await sideItem(page, '2019').click({ button: 'right' });
      await page.click('.menu-item:has-text("New subfolder…")');
      assert.equal(await dialogTitle(page), 'New subfolder on this computer');
      await page.keyboard.type('Spring');
      await page.keyboard.press('Enter');
      assert.deepEqual((await waitForCalls(page, 'create_folder', 1))[0], { accountId: 1, name: 'Spring', parentId: 41, local: true });

      await sideItem(page, 'Letters').click({ button: 'right' });
      await page.click('.menu-item:has-text("Import mail into this folder…")');
      assert.deepEqual((await waitForCalls(page, 'import_mail', 1))[0], { folderId: 42 });

      await sideItem(page, 'Aurora').click();
      await sideItem(page, 'Aurora').click({ button: 'right' });
      assert.deepEqual(await menuEntries(page), ['New subfolder…', 'Rename…', 'New folder on this computer…', '', 'Export this folder…', '', 'Delete folder…']);
      await page.click('.menu-item:has-text("Delete folder…")');
      assert.equal(await dialogTitle(page), 'Delete "Aurora"?');
      assert.equal(await text(page, '.dialog-text'), 'The folder and the 60 messages in it will be deleted from the mail server. This cannot be undone.');
      await page.click('.dialog-foot >> text=Delete folder');
      assert.deepEqual((await waitForCalls(page, 'delete_folder', 1))[0], { folderId: 8 });
      await until(page, () => [...document.querySelectorAll('.side-item.active .side-label')].some((l) => l.textContent === 'Inbox'));
      await until(page, () => ![...document.querySelectorAll('.side-label')].some((l) => l.textContent === 'Aurora'));

      await sideItem(page, 'Past').click({ button: 'right' });
      await page.click('.menu-item:has-text("Delete folder…")');
      assert.equal(
        await text(page, '.dialog-text'),
        'The folder, any folders inside it, and the 25 messages in it will be deleted. They are kept only on this computer, so they cannot be downloaded again. This cannot be undone.',
      );
      await page.evaluate(() => window.__mock.failNext('delete_folder', 'Built-in folders cannot be deleted'));
      await page.click('.dialog-foot >> text=Delete folder');
      await until(page, () => document.querySelector('.dialog-error')?.textContent === 'Built-in folders cannot be deleted');
    },
  },
  {
    name: 'sidebar: sections collapse; an account without projects offers "New folder"; counters and tooltips',
    open: small,
    run: async (page) => {
      await listShown(page);
      assert.equal(await page.locator('.side-item', { hasText: 'All accounts' }).locator('.counter').count(), 0);
      assert.equal(await sideItem(page, 'Work').getAttribute('title'), 'mara.lind@northwind.example');
      assert.equal(await sideItem(page, 'Beacon').getAttribute('title'), 'Clients/Beacon — Work');
      assert.equal(await sideItem(page, '2019').getAttribute('title'), 'Old projects/2019 — Work, on this computer');
      const indent = (label) => sideItem(page, label).evaluate((b) => b.style.paddingLeft);
      assert.deepEqual([await indent('Clients'), await indent('Beacon'), await indent('Invoices')], ['18px', '36px', '54px']);
      assert.equal(await sideItem(page, 'Clients').isDisabled(), true);
      const folders = page.locator('.side-head', { hasText: 'Folders' });
      await folders.locator('[title="Collapse"]').click();
      assert.equal(await page.locator('.side-label', { hasText: /^Inbox$/ }).count(), 0);
      await folders.locator('[title="Expand"]').click();
      await sideItem(page, 'Inbox').waitFor();

      await sideItem(page, 'Studio').click();
      assert.deepEqual(
        await page.$$eval('.side-label', (ls) => ls.map((l) => l.textContent)).then((ls) => ls.slice(ls.indexOf('Inbox'))),
        ['Inbox', 'Starred', 'Sent', 'Archive', 'Bin', 'New folder', 'Settings'],
      );
      const item = sideItem(page, 'New folder');
      assert.match(await item.getAttribute('class'), /faint/);
      await item.click();
      assert.deepEqual(await menuEntries(page), ['On the mail server', 'On this computer only']);
      await page.click('.menu-item:has-text("On the mail server")');
      assert.equal(await dialogTitle(page), 'New folder');
      await page.keyboard.type('Ideas');
      await page.keyboard.press('Enter');
      assert.deepEqual((await waitForCalls(page, 'create_folder', 1))[0], { accountId: 3, name: 'Ideas', parentId: null, local: false });
    },
  },
];
