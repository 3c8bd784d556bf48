// The settings dialog: its pages, the accounts with their removal, and the
// account editor with its presets and its checks.
import { assert, callsOf, listShown, sideItem, text, until, waitForCalls } from './helpers.mjs';

const small = { config: { bigInbox: 300 } };

async function openSettings(page) {
  await listShown(page);
  await sideItem(page, 'Settings').click();
  await page.waitForSelector('.settings');
}

async function newAccountForm(page) {
  await openSettings(page);
  await page.click('text=Add account');
  await until(page, () => document.querySelector('.settings-heading')?.textContent === 'Add an account');
}

const field = (page, label) => page.getByLabel(label, { exact: true });
const server = (page, legend, label) =>
  page.locator('fieldset', { hasText: legend }).locator(`label:has(> span:text-is("${label}"))`).locator('input, select');
const addButton = (page) => page.locator('.editor-foot .button.primary');

/** In the page: the rows of the account editor's two-column and server
 *  grids, each with the tops and bottoms of its fields' inputs and the
 *  heights of their labels. */
function editorRows() {
  const rows = [];
  for (const grid of document.querySelectorAll('.account-editor .editor-columns, .account-editor .server-row')) {
    const byTop = new Map();
    for (const field of grid.children) {
      const top = Math.round(field.getBoundingClientRect().top);
      const input = field.querySelector('input, select').getBoundingClientRect();
      const label = field.querySelector('span').getBoundingClientRect();
      byTop.set(top, [...(byTop.get(top) ?? []), { top: input.top, bottom: input.bottom, label: label.height }]);
    }
    rows.push(...byTop.values());
  }
  return rows;
}

export const settingsTests = [
  ...[
    ['an edited account’s long password label', { width: 1340, height: 880 }, 'edit'],
    ['a narrow window', { width: 600, height: 760 }, 'new'],
  ].map(([what, viewport, form]) => ({
    name: `account editor: the fields of a row stay in line when a label wraps (${what})`,
    open: { ...small, viewport },
    run: async (page, app) => {
      if (form === 'new') {
        await newAccountForm(page);
        await page.click('text=Show server settings');
      } else {
        await openSettings(page);
        await page.locator('.account-card', { hasText: 'Personal' }).locator('text=Edit').click();
      }
      await page.waitForSelector('.server-settings');
      const rows = await page.evaluate(editorRows);
      assert.ok(await page.$eval('.settings-page', (p) => p.scrollWidth <= p.clientWidth), 'the form is wider than its page');
      assert.ok(rows.some((r) => new Set(r.map((f) => f.label)).size > 1), `no label wraps here: ${JSON.stringify(rows)}`);
      for (const row of rows) {
        assert.equal(new Set(row.map((f) => f.top)).size, 1, `inputs out of line: ${JSON.stringify(row)}`);
        assert.equal(new Set(row.map((f) => f.bottom)).size, 1, `inputs out of line: ${JSON.stringify(row)}`);
      }
      await app.shot(page, `account-editor-${form}-${viewport.width}`);
    },
  })),
  {
    name: 'settings: three pages, one card per account with its address and server, and the closing hint',
    open: small,
    run: async (page) => {
      await openSettings(page);
      assert.equal(await text(page, '.dialog-head h2'), 'Settings');
      assert.deepEqual(await page.$$eval('.settings-nav-item', (b) => b.map((x) => x.textContent)), ['Accounts', 'General', 'Other computers']);
      assert.equal(await text(page, '.settings-nav-item.active'), 'Accounts');
      assert.equal(await text(page, '.settings-heading'), 'Mail accounts');
      assert.deepEqual(
        await page.$$eval('.account-card-text', (c) => c.map((x) => x.innerText)),
        [
          'Work\nmara.lind@northwind.example · imap.northwind.example',
          'Personal\nmara@fastpost.example · imap.fastpost.example',
          'Studio\nhello@lindworks.example · imap.lindworks.example',
        ],
      );
      assert.equal(
        await text(page, '.settings-hint'),
        'Removing an account deletes its local copy only. Nothing is deleted from the mail server. Mail in its "On this computer" folders can be kept as an archive.',
      );
      const nav = await page.locator('.settings-nav').boundingBox();
      assert.equal(Math.round(nav.width), 190);
      const dialog = await page.locator('.dialog').boundingBox();
      assert.deepEqual([Math.round(dialog.width), Math.round(dialog.height)], [760, 600]);
    },
  },
  {
    name: 'account editor: a provider fills the servers and its note; Microsoft only notes; an unknown domain shows the servers',
    open: small,
    run: async (page) => {
      await newAccountForm(page);
      assert.equal(await addButton(page).innerText(), 'Add account');
      assert.equal(await addButton(page).isDisabled(), true);
      assert.equal(await page.locator('.swatch.chosen').getAttribute('title'), '#a855c7');
      assert.equal(await text(page, '.server-hint'), 'Server details are filled in from your address. Show server settings');
      await field(page, 'Email address').fill('ann.lee@gmail.com');
      await page.keyboard.press('Tab');
      assert.equal(await text(page, '.provider-note'), 'Gmail needs an app password for now (Google Account → Security → App passwords). Sign in with Google is planned.');
      assert.equal(await field(page, 'Account label in Tanglewick').inputValue(), 'Gmail');
      assert.equal(await page.locator('.server-settings').count(), 0);
      await page.click('text=Show server settings');
      assert.deepEqual(
        [
          await server(page, 'IMAP', 'Server').inputValue(),
          await server(page, 'IMAP', 'Port').inputValue(),
          await server(page, 'SMTP', 'Server').inputValue(),
          await server(page, 'SMTP', 'Port').inputValue(),
          await field(page, 'Sign-in name (usually your email address)').inputValue(),
        ],
        ['imap.gmail.com', '993', 'smtp.gmail.com', '465', 'ann.lee@gmail.com'],
      );
      await field(page, 'Password').fill('app-password');
      assert.equal(await addButton(page).isDisabled(), false);
      await page.click('.editor-foot >> text=Cancel');

      await page.click('text=Add account');
      await field(page, 'Email address').fill('ann@outlook.com');
      await page.keyboard.press('Tab');
      assert.equal(await text(page, '.provider-note'), 'Microsoft accounts need Sign in with Microsoft, which is planned but not available yet.');
      assert.equal(await page.locator('.server-settings').count(), 0);
      await page.click('text=Show server settings');
      assert.equal(await server(page, 'IMAP', 'Server').inputValue(), '');
      await page.click('.editor-foot >> text=Cancel');

      await page.click('text=Add account');
      await field(page, 'Email address').fill('  pat@Kettle.Example ');
      await page.keyboard.press('Tab');
      await page.waitForSelector('.server-settings');
      assert.equal(await page.locator('.provider-note').count(), 0);
      assert.deepEqual(
        [await server(page, 'IMAP', 'Server').inputValue(), await server(page, 'SMTP', 'Server').inputValue(), await field(page, 'Account label in Tanglewick').inputValue()],
        ['imap.kettle.example', 'smtp.kettle.example', 'Kettle'],
      );
    },
  },
  {
    name: 'account editor: security moves a default port to the new default, a custom port stays; a port keeps numbers only',
    open: small,
    run: async (page) => {
      await newAccountForm(page);
      await page.click('text=Show server settings');
      const smtpSecurity = server(page, 'SMTP', 'Security');
      const smtpPort = server(page, 'SMTP', 'Port');
      assert.deepEqual(await smtpSecurity.evaluate((s) => [...s.options].map((o) => `${o.value}=${o.text}`)), ['tls=SSL/TLS', 'starttls=STARTTLS']);
      await smtpSecurity.selectOption('starttls');
      assert.equal(await smtpPort.inputValue(), '587');
      await smtpPort.fill('2525');
      await smtpSecurity.selectOption('tls');
      assert.equal(await smtpPort.inputValue(), '2525');
      await server(page, 'IMAP', 'Security').selectOption('starttls');
      assert.equal(await server(page, 'IMAP', 'Port').inputValue(), '143');
      await server(page, 'IMAP', 'Port').fill('14x');
      assert.equal(await server(page, 'IMAP', 'Port').inputValue(), '0');
    },
  },
  {
    name: 'account editor: a failed save shows its text under the form; the form outlives closing the dialog until Cancel',
    open: small,
    run: async (page) => {
      await newAccountForm(page);
      await field(page, 'Email address').fill('ann@gmail.com');
      await page.keyboard.press('Tab');
      await field(page, 'Password').fill('wrong');
      await field(page, 'Your name, as recipients see it').fill('Ann Lee');
      await page.evaluate(() => {
        window.__mock.hold('save_account');
        window.__mock.failNext('save_account', 'Incoming mail (IMAP): Authentication failed');
      });
      await addButton(page).click();
      assert.equal(await addButton(page).innerText(), 'Checking the servers…');
      assert.equal(await addButton(page).isDisabled(), true);
      await page.evaluate(() => window.__mock.release('save_account', 0, true));
      await until(page, () => document.querySelector('.settings-note.error')?.textContent === 'Incoming mail (IMAP): Authentication failed');
      await page.waitForSelector('.server-settings');
      assert.equal(await addButton(page).innerText(), 'Add account');
      const sent = (await callsOf(page, 'save_account'))[0].input;
      assert.deepEqual(Object.keys(sent), ['id', 'name', 'email', 'display_name', 'color', 'username', 'imap_host', 'imap_port', 'imap_security', 'smtp_host', 'smtp_port', 'smtp_security', 'accept_invalid_certs', 'password']);
      assert.equal(sent.id, null);

      await page.click('.dialog-head [title="Close"]');
      await sideItem(page, 'Settings').click();
      assert.equal(await text(page, '.settings-heading'), 'Add an account');
      assert.equal(await field(page, 'Your name, as recipients see it').inputValue(), 'Ann Lee');
      assert.equal(await field(page, 'Email address').inputValue(), 'ann@gmail.com');
      await page.waitForSelector('.server-settings');
      await field(page, 'Email address').fill('ann');
      await page.evaluate(() => window.__mock.failNext('save_account', 'Enter a valid email address'));
      await addButton(page).click();
      await until(page, () => document.querySelector('.settings-note.error')?.textContent === 'Enter a valid email address');
      await page.click('.editor-foot >> text=Cancel');
      await page.click('.dialog-head [title="Close"]');
      await sideItem(page, 'Settings').click();
      assert.equal(await text(page, '.settings-heading'), 'Mail accounts');
    },
  },
  {
    name: 'account editor: an account is edited with its servers shown and the saved password kept unless typed',
    open: small,
    run: async (page) => {
      await openSettings(page);
      await page.locator('.account-card', { hasText: 'Personal' }).locator('text=Edit').click();
      assert.equal(await text(page, '.settings-heading'), 'Edit Personal');
      assert.equal(await field(page, 'Password (leave empty to keep the saved one)').inputValue(), '');
      assert.equal(await server(page, 'IMAP', 'Server').inputValue(), 'imap.fastpost.example');
      assert.equal(await addButton(page).innerText(), 'Save changes');
      assert.equal(await addButton(page).isDisabled(), false);
      await field(page, 'Account label in Tanglewick').fill('Home');
      await page.click('.swatch[title="#2aa3a3"]');
      assert.equal(await text(page, '.settings-heading'), 'Edit Personal');
      await addButton(page).click();
      const input = (await waitForCalls(page, 'save_account', 1))[0].input;
      assert.deepEqual([input.id, input.name, input.color, input.password, input.email], [2, 'Home', '#2aa3a3', '', 'mara@fastpost.example']);
      await until(page, () => document.querySelector('.settings-heading')?.textContent === 'Mail accounts');
      await until(page, () => [...document.querySelectorAll('.account-card-name')].some((n) => n.textContent === 'Home'));
      await sideItem(page, 'Home').waitFor();
    },
  },
  {
    name: 'removal: mail kept here offers an archive; otherwise Remove or Keep; one card at a time; the view leaves a removed account',
    open: small,
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Work').click();
      await sideItem(page, 'Settings').click();
      const card = (label) => page.locator('.account-card').filter({ has: page.locator('.account-card-name', { hasText: new RegExp(`^${label}`) }) });
      await card('Work').locator('text=Remove').click();
      assert.equal(await text(page, '.removal p'), '37 messages are kept only on this computer, in "On this computer" folders.');
      assert.deepEqual(await card('Work').locator('.removal button').allInnerTexts(), ['Keep those as an archive', 'Delete everything', 'Cancel']);
      await card('Studio').locator('text=Remove').click();
      assert.equal(await page.locator('.removal').count(), 1);
      assert.equal(await text(page, '.removal p'), 'Remove from this computer?');
      assert.deepEqual(await card('Studio').locator('.removal button').allInnerTexts(), ['Remove', 'Keep']);
      await card('Studio').locator('text=Keep').click();
      assert.equal(await page.locator('.removal').count(), 0);

      await card('Work').locator('text=Remove').click();
      await page.evaluate(() => window.__mock.failNext('delete_account', 'The database is busy'));
      await page.click('text=Keep those as an archive');
      await until(page, () => document.querySelector('.settings-note.error')?.textContent === 'The database is busy');
      await page.click('text=Keep those as an archive');
      assert.deepEqual((await waitForCalls(page, 'delete_account', 2))[1], { id: 1, keepLocal: true });
      await until(page, () => document.querySelector('.account-card .chip')?.textContent === 'Archive');
      assert.equal(await text(page, '.account-card-text'), 'Work\nArchive\nmara.lind@northwind.example · kept on this computer only, not connected to a mail server');
      assert.equal(await card('Work').locator('text=Edit').count(), 0);

      await card('Work').locator('text=Remove').click();
      assert.equal(await text(page, '.removal p'), 'Delete this archive for good?');
      await card('Work').locator('.removal button', { hasText: /^Delete$/ }).click();
      assert.deepEqual((await waitForCalls(page, 'delete_account', 3))[2], { id: 1, keepLocal: false });
      await until(page, () => document.querySelectorAll('.account-card').length === 2);
      await until(page, () => [...document.querySelectorAll('.side-item.active .side-label')].some((l) => l.textContent === 'All accounts'));
      const lists = await callsOf(page, 'list_messages');
      assert.equal(lists.at(-1).view.account_id, null);
    },
  },
];
