// Dialogs standing over other dialogs: Escape closes only the one on top,
// and not while its action runs.
import { assert, listShown, sideItem, until, waitForCalls } from './helpers.mjs';

const dialogTitles = (page) => page.$$eval('.dialog-head h2', (hs) => hs.map((h) => h.textContent));
const shownTitles = (page, titles) => until(page, (t) => JSON.stringify([...document.querySelectorAll('.dialog-head h2')].map((h) => h.textContent)) === t, JSON.stringify(titles));

async function openGeneral(page) {
  await listShown(page);
  await sideItem(page, 'Settings').click();
  await page.click('.settings-nav-item >> text=General');
  await page.waitForSelector('.general-page');
}

// The General page's buttons and the dialog each opens over the settings.
const nested = [
  ['Show recovery key', 'Your recovery key'],
  ['Make a new recovery key', 'Make a new recovery key?'],
  ['Export mail…', 'Export mail'],
  ['Back up…', 'Back up'],
  ['Restore a backup…', 'Restore a backup'],
];

export const layerTests = [
  {
    name: 'dialog layers: Escape closes only the dialog opened over Settings, wherever the focus is; a second Escape closes Settings',
    open: { config: { bigInbox: 200, recovery: { exists: true, saved: true } } },
    run: async (page) => {
      await openGeneral(page);
      for (const [button, title] of nested) {
        await page.click(`.general-page button:text-is("${button}")`);
        await shownTitles(page, ['Settings', title]);
        await page.keyboard.press('Escape');
        await shownTitles(page, ['Settings']);
        assert.equal(await page.locator('.general-page').count(), 1, `${title}: the settings stay on their page`);
      }
      // The backup dialog puts the focus in its password field.
      await page.click('.general-page button:text-is("Back up…")');
      await until(page, () => document.activeElement?.type === 'password');
      await page.keyboard.press('Escape');
      await shownTitles(page, ['Settings']);

      await page.keyboard.press('Escape');
      await shownTitles(page, []);
    },
  },
  {
    name: 'dialog layers: while a dialog over Settings runs its action, Escape closes neither; afterwards it closes the top one',
    open: { config: { bigInbox: 200, recovery: { exists: true, saved: true } } },
    run: async (page) => {
      await openGeneral(page);
      // The backup waits for the program's file dialog.
      await page.evaluate(() => window.__mock.hold('backup_create'));
      await page.click('.general-page button:text-is("Back up…")');
      const fields = page.locator('.dialog input[type=password]');
      await fields.nth(0).fill('correct horse');
      await fields.nth(1).fill('correct horse');
      await page.click('.dialog-foot >> text=Choose where and back up');
      await waitForCalls(page, 'backup_create', 1);
      await until(page, () => [...document.querySelectorAll('.dialog-foot button')].some((b) => b.textContent === 'Working…'));
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      // A key press that closed something would show once the page drew again.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.deepEqual(await dialogTitles(page), ['Settings', 'Back up']);
      // The user cancelled the file dialog: the backup dialog stays, idle.
      await page.evaluate(() => (window.__mock.jobs.dialogAnswer = null));
      await page.evaluate(() => window.__mock.release('backup_create', 0, true));
      await until(page, () => [...document.querySelectorAll('.dialog-foot button')].some((b) => b.textContent === 'Choose where and back up'));
      await page.keyboard.press('Escape');
      await shownTitles(page, ['Settings']);

      // The same for a question: "Make a new key" waits for the system's confirmation.
      await page.evaluate(() => window.__mock.hold('recovery_new'));
      await page.click('.general-page button:text-is("Make a new recovery key")');
      await page.click('.dialog-foot >> text=Make a new key');
      await waitForCalls(page, 'recovery_new', 1);
      await page.keyboard.press('Escape');
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.deepEqual(await dialogTitles(page), ['Settings', 'Make a new recovery key?']);
      await page.evaluate(() => window.__mock.release('recovery_new', 0, true));
      await shownTitles(page, ['Settings', 'Your recovery key']);
      await page.keyboard.press('Escape');
      await shownTitles(page, ['Settings']);
      await page.keyboard.press('Escape');
      await shownTitles(page, []);
    },
  },
];
