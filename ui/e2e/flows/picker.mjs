// The column picker and the splitter.
import { assert, callsOf, inboxView, listShown, until, waitForCalls } from './helpers.mjs';

const headers = (page) => page.$$eval('.list-header .hcell', (cells) => cells.map((c) => c.dataset.col));
const row = (page, label) => page.locator('.picker-row', { hasText: label });
const columnSettings = async (page) => (await callsOf(page, 'set_setting')).filter((c) => c.key === 'columns').map((c) => c.value);

export const pickerTests = [
  {
    name: 'columns: hide, show, move, sort and reset, each change stored',
    open: { config: { bigInbox: 3000 } },
    run: async (page) => {
      await listShown(page);
      await page.click('[title="Choose columns and their order"]');
      const box = await page.locator('.picker').boundingBox();
      const button = await page.locator('[title="Choose columns and their order"]').boundingBox();
      assert.ok(box.x >= 8 && box.x + 260 <= 1340, `picker at ${box.x}`);
      assert.equal(Math.round(box.y), Math.round(button.y + button.height + 6));
      await row(page, 'Preview').locator('input').uncheck();
      assert.deepEqual(await headers(page), ['status', 'from', 'subject', 'folder', 'attach', 'date']);
      await row(page, 'Size').locator('input').check();
      assert.deepEqual((await headers(page)).at(-1), 'size');
      await row(page, 'Size').locator('[title="Move left"]').click();
      assert.deepEqual((await headers(page)).slice(-2), ['size', 'date']);
      assert.equal(await row(page, 'Unread marker').locator('[title="Move left"]').isDisabled(), true);
      await row(page, 'Size').locator('[title="Sort by size"]').click();
      const calls = await waitForCalls(page, 'list_messages', 2);
      assert.deepEqual(calls[1].view, { ...inboxView, sort: 'size', desc: true });
      assert.equal(await row(page, 'Size').locator('button').first().getAttribute('title'), 'Sorted by size: click to reverse');
      await page.selectOption('.picker select[aria-label="Direction"]', 'asc');
      assert.equal(await page.locator('.picker select[aria-label="Direction"] option:checked').innerText(), 'Smallest first');
      await page.selectOption('.picker select[aria-label="Sort by"]', 'subject');
      assert.equal(await page.locator('.picker select[aria-label="Direction"] option:checked').innerText(), 'A to Z');
      await page.click('.picker >> text=Reset to default');
      assert.deepEqual(await headers(page), ['status', 'from', 'subject', 'preview', 'folder', 'attach', 'date']);
      await until(page, () => window.__mock.callsOf('set_setting').filter((c) => c.args.key === 'sort').at(-1)?.args.value === 'date:desc');
      assert.deepEqual(await columnSettings(page), [
        'status,from,subject,folder,attach,date',
        'status,from,subject,folder,attach,date,size',
        'status,from,subject,folder,attach,size,date',
        'status,from,subject,preview,folder,attach,date',
      ]);
      await page.mouse.click(700, 600);
      assert.equal(await page.locator('.picker').count(), 0);
    },
  },
  {
    name: 'columns: the last shown column cannot be hidden; Escape closes the picker',
    open: { config: { bigInbox: 2000, settings: { columns: 'subject' } } },
    run: async (page) => {
      await listShown(page);
      await page.click('[title="Choose columns and their order"]');
      assert.equal(await row(page, 'Subject').locator('input').isDisabled(), true);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('.picker').count(), 0);
    },
  },
  {
    name: 'columns: the oldest dates are shown whole, also with the size column beside them',
    open: { config: { bigInbox: 300, settings: { sort: 'date:asc', columns: 'status,from,subject,date,size' } } },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => document.fonts.ready);
      const dates = () =>
        page.$$eval('.msg-row .date', (cells) => cells.map((c) => ({ text: c.textContent, cut: c.scrollWidth > c.clientWidth })));
      const shown = await dates();
      assert.match(shown[0].text, /^\d\d\/\d\d\/\d{4}$/);
      assert.deepEqual(shown.filter((d) => d.cut), []);
      const header = await page.locator('.list-header [data-col="date"]').boundingBox();
      const cell = await page.locator('.msg-row .date').first().boundingBox();
      assert.equal(Math.round(header.width), Math.round(cell.width));
      await page.click('[title="Choose columns and their order"]');
      await row(page, 'Size').locator('[title="Move left"]').click();
      assert.deepEqual((await headers(page)).slice(-2), ['size', 'date']);
      assert.deepEqual((await dates()).filter((d) => d.cut), []);
    },
  },
  {
    name: 'splitter: dragging sizes the list within its bounds and stores the size',
    open: { config: { bigInbox: 2000 } },
    run: async (page) => {
      await listShown(page);
      const width = async () => (await page.locator('.list-pane').boundingBox()).width;
      assert.equal(Math.round(await width()), 600);
      const handle = await page.locator('.splitter').boundingBox();
      const x = handle.x + handle.width / 2;
      const y = handle.y + 200;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 90, y, { steps: 4 });
      assert.equal(await page.evaluate(() => document.body.classList.contains('resizing-cols')), true);
      await page.mouse.up();
      assert.equal(Math.round(await width()), 690);
      await page.mouse.move(x + 90, y);
      await page.mouse.down();
      await page.mouse.move(5, y, { steps: 4 });
      await page.mouse.up();
      assert.equal(Math.round(await width()), 300);
      const sizes = (await callsOf(page, 'set_setting')).filter((c) => c.key === 'list_side').map((c) => c.value);
      assert.deepEqual(sizes, ['690', '300']);
      await page.click('[title="Message below the list"]');
      assert.equal(Math.round((await page.locator('.list-pane').boundingBox()).height), 300);
      const stack = await page.locator('.splitter').boundingBox();
      await page.mouse.move(stack.x + 300, stack.y + stack.height / 2);
      await page.mouse.down();
      await page.mouse.move(stack.x + 300, 875, { steps: 3 });
      await page.mouse.up();
      assert.equal(Math.round((await page.locator('.list-pane').boundingBox()).height), 880 - 72 - 200);
      assert.deepEqual((await callsOf(page, 'set_setting')).filter((c) => c.key === 'list_stack' || c.key === 'layout').map((c) => [c.key, c.value]), [
        ['layout', 'stack'],
        ['list_stack', '608'],
      ]);
    },
  },
];
