// Typing in the list to jump to a row.
import { assert, callsOf, drawnRows, inboxView, listShown, mockRows, until, waitForCalls } from './helpers.mjs';

const selected = async (page) => (await drawnRows(page)).filter((r) => r.selected);
const normal = (s) => s.toLowerCase().replace(/^["' ]+/, '');

export const typeAheadTests = [
  {
    name: 'type-ahead: "re" in the clicked subject column chooses the first match and opens it half a second later',
    open: { config: { bigInbox: 3000 }, clock: true },
    run: async (page) => {
      await listShown(page);
      // A plain click on a subject cell remembers the column (and opens that row).
      await page.locator('.msg-row .subject').nth(3).click();
      await waitForCalls(page, 'get_message', 1);
      await page.keyboard.type('re');
      const rows = await mockRows(page, inboxView);
      const want = rows.slice(0, 200).find((r) => normal(r.subject).startsWith('re'));
      await until(page, (id) => document.querySelector('.msg-row.selected')?.dataset.id === String(id), want.id);
      await page.clock.runFor(450);
      assert.equal((await callsOf(page, 'get_message')).length, 1, 'not opened before 500 ms');
      await page.clock.runFor(60);
      await until(page, (id) => window.__mock.callsOf('get_message').at(-1).args.id === id, want.id);
      // After a pause of more than 3 s the text starts again: "q" matches the
      // subject that starts with a quote.
      await page.clock.runFor(3100);
      await page.keyboard.type('q');
      const q = rows.slice(0, 200).find((r) => normal(r.subject).startsWith('q'));
      await until(page, (id) => document.querySelector('.msg-row.selected')?.dataset.id === String(id), q.id);
      assert.equal((await selected(page)).length, 1);
    },
  },
  {
    name: 'type-ahead: a text not among the loaded rows asks the program for its position',
    // The fake clock keeps the keys of one text together however slow the
    // machine is.
    open: { config: { bigInbox: 20000, settings: { sort: 'subject:asc' } }, clock: true },
    run: async (page) => {
      await waitForCalls(page, 'list_messages', 2);
      await until(page, () => document.querySelector('.list-header [data-col=subject] .icon'));
      await page.focus('.list-scroll');
      await page.keyboard.type('upd');
      const view = { ...inboxView, sort: 'subject', desc: false };
      // The first key already has no match among the loaded rows; once its
      // answer loaded the rows up to the match, the next keys find it there.
      const position = (await waitForCalls(page, 'view_position', 1))[0];
      assert.deepEqual(position, { view, id: null, field: 'subject', prefix: 'u' });
      const rows = await mockRows(page, view);
      const at = rows.findIndex((r) => r.subject.toLowerCase().startsWith('upd'));
      assert.ok(at > 200, `the first match is at ${at}`);
      await until(page, (id) => document.querySelector('.msg-row.selected')?.dataset.id === String(id), rows[at].id);
      const last = (await callsOf(page, 'list_messages')).at(-1);
      assert.deepEqual([last.offset, last.limit], [0, at + 200]);
      const box = await page.locator('.msg-row.selected').boundingBox();
      const list = await page.locator('.list-scroll').boundingBox();
      assert.ok(Math.abs(box.y + 19 - (list.y + 30 + (list.height - 30) / 2)) < 20, 'the chosen row is in the middle');
    },
  },
];
