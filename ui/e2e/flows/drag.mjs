// Dragging rows onto sidebar folders.
import { assert, callsOf, drawnRows, listShown, sideItem, until, rowAt, waitForCalls } from './helpers.mjs';


export const dragTests = [
  {
    name: 'drag: selected rows dropped on Archive move there; a row alone onto a project folder',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      const ids = (await drawnRows(page)).slice(0, 4).map((r) => r.id);
      await rowAt(page, 0).click();
      await rowAt(page, 1).click({ modifiers: ['Control'] });
      await rowAt(page, 1).dragTo(sideItem(page, 'Archive'));
      const move = (await waitForCalls(page, 'move_to_role', 1))[0];
      assert.deepEqual({ ...move, ids: move.ids.sort() }, { ids: [ids[0], ids[1]].sort(), role: 'archive' });
      await until(page, (gone) => !document.querySelector(`.msg-row[data-id="${gone}"]`), ids[1]);
      // An unselected row carries only itself.
      const lone = (await drawnRows(page)).find((r) => !r.selected);
      await page.locator(`.msg-row[data-id="${lone.id}"]`).dragTo(sideItem(page, 'Aurora'));
      assert.deepEqual((await waitForCalls(page, 'move_messages', 1))[0], { ids: [lone.id], folderId: 8 });
    },
  },
  {
    name: 'drag: Sent, Drafts, the grouping folder and an inbox of two accounts take nothing; bad data is ignored',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      for (const label of ['Sent', 'Drafts', 'Inbox', 'Starred']) await rowAt(page, 0).dragTo(sideItem(page, label));
      await rowAt(page, 0).dragTo(sideItem(page, 'Clients'));
      await page.evaluate(() => {
        const target = [...document.querySelectorAll('.side-item')].find((b) => b.textContent.includes('Bin'));
        for (const data of ['not json', '{"ids": [1]}', '[]', '[1.5]']) {
          const dt = new DataTransfer();
          dt.setData('application/x-tanglewick', data);
          target.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
          target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
        }
      });
      // Drops are handled as they happen, so a real one after them shows
      // that none of the others called anything.
      const id = (await drawnRows(page))[0].id;
      await rowAt(page, 0).dragTo(sideItem(page, 'Spam'));
      await waitForCalls(page, 'move_to_role', 1);
      assert.deepEqual(await callsOf(page, 'move_to_role'), [{ ids: [id], role: 'junk' }]);
      assert.deepEqual(await callsOf(page, 'move_messages'), []);
    },
  },
];
