// The settings dialog's General page: its settings written through the
// program, the archive button's choices, the encryption section and the
// recovery key dialog it opens.
import { assert, callsOf, listShown, sideItem, text, until, waitForCalls } from './helpers.mjs';

const dataDir = '/home/mara/.local/share/tanglewick';
const general = (config = {}) => ({ config: { bigInbox: 300, ...config, settings: { data_dir: dataDir, ...config.settings } } });

async function openGeneral(page) {
  await listShown(page);
  await openSettingsPastReminder(page);
  await page.click('.settings-nav-item >> text=General');
  await page.waitForSelector('.general-page');
}

/** With a key not yet saved, the recovery reminder may come up before the
 *  click reaches Settings; it is put off as a person would. */
async function openSettingsPastReminder(page) {
  for (let attempt = 0; attempt < 10 && !(await page.locator('.settings-nav-item').count()); attempt += 1) {
    const later = page.locator('.recovery-layer .dialog-foot button', { hasText: 'Remind me later' });
    if (await later.count()) await later.click();
    await sideItem(page, 'Settings').click({ timeout: 3000 }).catch(() => {});
  }
  await page.locator('.settings-nav-item').first().waitFor();
}

/** Shows the page again, so that its sections load what they show anew. */
async function reopenGeneral(page) {
  await page.click('.settings-nav-item >> text=Accounts');
  await page.click('.settings-nav-item >> text=General');
  await page.waitForSelector('.general-page');
}

const checkBox = (page, label) => page.locator('label.check', { hasText: label }).locator('input');
const sectionTitles = (page) => page.$$eval('.general-page .settings-heading', (hs) => hs.map((h) => h.textContent));
const statusText = (page) => text(page, '.encryption-status');
const sectionFailure = (page) => page.locator('.settings-section .settings-small.failed');
const keyDialog = (page) => page.locator('.recovery-layer .dialog');

async function showKey(page) {
  await page.click('text=Show recovery key');
  await keyDialog(page).waitFor();
}

export const generalTests = [
  {
    name: 'general page: sections in order, each check box writes "1" or "0", a failed write shows at the end of the page',
    open: general({ settings: { reply_window: '1' } }),
    run: async (page) => {
      await openGeneral(page);
      assert.deepEqual(await sectionTitles(page), ['Reading', 'Archive button', 'Writing', 'Search', 'Storage', 'Encryption', 'Export and backup']);
      const checks = [
        ['Hide pictures hosted on the web until I ask', 'block_remote', true],
        ['Open replies and forwards in a separate window', 'reply_window', true],
        ['Also search inside attachments', 'index_attachments', false],
      ];
      for (const [label, key, checked] of checks) {
        assert.equal(await checkBox(page, label).isChecked(), checked, label);
        await checkBox(page, label).click();
        await checkBox(page, label).click();
        const written = (await callsOf(page, 'set_setting')).filter((c) => c.key === key).map((c) => c.value);
        assert.deepEqual(written, checked ? ['0', '1'] : ['1', '0'], key);
      }
      assert.equal(
        await text(page, 'label.check:has-text("Also search inside attachments") small'),
        'Indexes the text of PDF, Word, Excel, PowerPoint and text attachments in the background. Uses more disk space; turn it on once and existing mail is indexed too.',
      );
      assert.equal(
        await page.locator('.settings-section', { hasText: 'Storage' }).locator('.settings-text').innerText(),
        `Mail, the search index and settings are kept on this computer in\n${dataDir}\nPasswords are kept in your desktop's keyring.`,
      );

      await page.evaluate(() => window.__mock.failNext('set_setting', 'The database is busy'));
      await checkBox(page, 'Also search inside attachments').click();
      await until(page, () => document.querySelector('.general-page > :last-child')?.textContent === 'The database is busy');
      assert.equal(await checkBox(page, 'Also search inside attachments').isChecked(), true, 'the page shows the change at once');
    },
  },
  {
    name: 'general page: senders whose pictures always show, each hidden again by its button',
    open: general({ settings: { remote_senders: 'News@Shop.example\n\n  ann@aurora.example \nbob@beacon.example', block_remote: '0' } }),
    run: async (page) => {
      await openGeneral(page);
      assert.equal(await checkBox(page, 'Hide pictures hosted on the web until I ask').isChecked(), false);
      assert.equal(await text(page, '.remote-senders .settings-text'), 'Pictures always show for');
      assert.deepEqual(await page.locator('.remote-senders li').allInnerTexts(), ['news@shop.example', 'ann@aurora.example', 'bob@beacon.example']);
      await page.click('[title="Hide pictures from ann@aurora.example again"]');
      assert.deepEqual((await waitForCalls(page, 'set_setting', 1))[0], { key: 'remote_senders', value: 'news@shop.example\nbob@beacon.example' });
      assert.deepEqual(await page.locator('.remote-senders li').allInnerTexts(), ['news@shop.example', 'bob@beacon.example']);
      await page.click('[title="Hide pictures from news@shop.example again"]');
      await page.click('[title="Hide pictures from bob@beacon.example again"]');
      assert.deepEqual((await waitForCalls(page, 'set_setting', 3))[2], { key: 'remote_senders', value: '' });
      assert.equal(await page.locator('.remote-senders').count(), 0);
    },
  },
  {
    name: 'archive button: one select per account with folders kept here, named when there are several accounts; the choice is written',
    open: general({ accounts: 2, settings: { archive_local_2: '42' } }),
    run: async (page) => {
      await openGeneral(page);
      const selects = page.locator('.archive-choice');
      assert.deepEqual(await selects.locator('span').allInnerTexts(), ['Work: archive moves mail to', 'Personal: archive moves mail to']);
      assert.deepEqual(await selects.nth(0).locator('option').allInnerTexts(), [
        'The Archive folder on the mail server',
        'Old projects (on this computer)',
        'Old projects › 2019 (on this computer)',
      ]);
      assert.deepEqual([await selects.nth(0).locator('select').inputValue(), await selects.nth(1).locator('select').inputValue()], ['', '42']);
      await selects.nth(0).locator('select').selectOption({ label: 'Old projects › 2019 (on this computer)' });
      assert.deepEqual((await waitForCalls(page, 'set_setting', 1))[0], { key: 'archive_local_1', value: '41' });
    },
  },
  {
    name: 'archive button: one account reads "Archive moves mail to"; an archive account offers only its folders and none is chosen until set',
    open: general({ accounts: 1 }),
    run: async (page) => {
      await openGeneral(page);
      assert.deepEqual(await page.locator('.archive-choice span').allInnerTexts(), ['Archive moves mail to']);
      await page.click('.settings-nav-item >> text=Accounts');
      await page.click('.account-card >> text=Remove');
      await page.click('text=Keep those as an archive');
      await until(page, () => document.querySelector('.account-card .chip')?.textContent === 'Archive');
      await page.click('.settings-nav-item >> text=General');
      const select = page.locator('.archive-choice select');
      assert.deepEqual(await select.locator('option').allInnerTexts(), ['Old projects (on this computer)', 'Old projects › 2019 (on this computer)']);
      assert.equal(await select.evaluate((s) => s.selectedIndex), -1, 'no folder looks chosen while the program would use none');
      await select.selectOption('40');
      assert.deepEqual((await waitForCalls(page, 'set_setting', 1))[0], { key: 'archive_local_1', value: '40' });
    },
  },
  {
    name: 'encryption section: each status reads as its text; the setting shows until the status arrives',
    open: general({ settings: { encryption: 'encrypting 10%' }, recovery: { exists: true, saved: true } }),
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.hold('recovery_status'));
      await sideItem(page, 'Settings').click();
      await page.click('.settings-nav-item >> text=General');
      const background = 'Encrypted. Mail stored by an older Tanglewick is being encrypted in the background';
      assert.equal(await statusText(page), `${background} (10%)`);
      await page.evaluate(() => window.__mock.release('recovery_status', 0, true));
      const table = [
        ['on', "Encrypted. Your mail, the search index and settings on this computer are encrypted with a key kept in your desktop's keyring, which only your user account can use."],
        ['encrypting 73%', `${background} (73%)`],
        ['on (2 message files could not be encrypted)', `${background}: 2 message files could not be encrypted`],
        ['off: the database could not be encrypted (disk full)', 'Not fully encrypted: the database could not be encrypted (disk full)'],
      ];
      for (const [status, shown] of table) {
        await page.evaluate((s) => window.__mock.answerNext('recovery_status', { exists: true, saved: true, status: s }), status);
        await reopenGeneral(page);
        await until(page, (want) => document.querySelector('.encryption-status')?.textContent === want, shown);
      }
      assert.equal(await text(page, '.encryption-status strong'), 'Not fully encrypted:');
      assert.equal(await text(page, '.settings-section .settings-small'), 'Your recovery key is saved. Showing it again asks for your password first.');

      await page.evaluate(() => window.__mock.answerNext('recovery_status', { exists: true, saved: false, status: 'on' }));
      await reopenGeneral(page);
      await until(page, () => document.querySelector('.settings-section .settings-note')?.textContent ===
        "You haven't saved your recovery key yet. Without it, mail kept only on this computer can't be read if Linux is reinstalled.");
      await page.evaluate(() => window.__mock.failNext('recovery_status', 'Could not read keys.json'));
      await reopenGeneral(page);
      await until(page, () => document.querySelector('.settings-small.failed')?.textContent === 'Could not read keys.json');
    },
  },
  {
    name: 'encryption section: a dismissed confirmation shows nothing, other failures show; a new key is asked for, shown, and the status loaded again',
    open: general({ recovery: { exists: true, saved: true } }),
    run: async (page) => {
      await openGeneral(page);
      await waitForCalls(page, 'recovery_status', 1);
      await page.evaluate(() => window.__mock.failNext('recovery_show', 'cancelled'));
      await page.click('text=Show recovery key');
      await waitForCalls(page, 'recovery_show', 1);
      await until(page, () => !document.querySelector('.settings-section button[disabled]'));
      assert.equal(await sectionFailure(page).count(), 0);
      assert.equal(await keyDialog(page).count(), 0);
      await page.evaluate(() => window.__mock.failNext('recovery_show', 'The recovery key is not on this computer any more. Make a new one.'));
      await page.click('text=Show recovery key');
      await until(page, () => document.querySelector('.settings-small.failed')?.textContent === 'The recovery key is not on this computer any more. Make a new one.');

      await page.click('text=Make a new recovery key');
      const confirm = page.locator('.dialog', { hasText: 'Make a new recovery key?' });
      assert.equal(await confirm.locator('.dialog-text').innerText(), 'The recovery key you saved before stops working. Save the new one in its place.');
      assert.deepEqual(await confirm.locator('.dialog-foot button').allInnerTexts(), ['Cancel', 'Make a new key']);
      await confirm.locator('text=Cancel').click();
      assert.equal(await confirm.count(), 0);
      assert.deepEqual(await callsOf(page, 'recovery_new'), []);

      await page.click('text=Make a new recovery key');
      await page.evaluate(() => window.__mock.failNext('recovery_new', 'cancelled'));
      await confirm.locator('text=Make a new key').click();
      await until(page, () => !document.querySelector('.dialog-text'));
      assert.equal(await sectionFailure(page).count(), 0, '"cancelled" is not shown, and the old failure is gone');
      assert.equal(await keyDialog(page).count(), 0);

      await page.click('text=Make a new recovery key');
      await confirm.locator('text=Make a new key').click();
      await keyDialog(page).waitFor();
      assert.equal(await text(page, '.recovery-code'), 'P4GW-7KXD-N2RA-5TCM-Q8HF-3VYE-J6UB');
      assert.equal(await keyDialog(page).locator('.dialog-foot button').first().innerText(), 'Close');
      await waitForCalls(page, 'recovery_status', 2);
      await until(page, () => document.querySelector('.settings-section .settings-note')?.textContent.startsWith("You haven't saved your recovery key yet."));
      await page.click("text=I've saved it");
      await until(page, () => !document.querySelector('.recovery-layer'));
      await waitForCalls(page, 'recovery_status', 3);
      await until(page, () => document.querySelector('.settings-section .settings-small')?.textContent.startsWith('Your recovery key is saved.'));
    },
  },
  {
    name: 'recovery key dialog: save to a file, copy and print; a failure replaces the hint; Close and a failed "I\'ve saved it"',
    open: general({ recovery: { exists: true, saved: false } }),
    run: async (page) => {
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await openGeneral(page);
      await showKey(page);
      assert.equal(await text(page, '.recovery-layer .dialog-head h2'), 'Your recovery key');
      assert.equal(
        await text(page, '.recovery-layer .dialog-text'),
        "Tanglewick encrypts the mail it keeps on this computer. If Linux is reinstalled or this drive moves to another computer, you'll need this key to read mail that is kept only here. Mail on your email provider's servers can always be downloaded again.",
      );
      assert.deepEqual(await page.locator('.recovery-buttons button').allInnerTexts(), ['Save to a file', 'Print', 'Copy']);
      assert.deepEqual(await keyDialog(page).locator('.dialog-foot button').allInnerTexts(), ['Close', "I've saved it"]);
      const hint = () => page.locator('.recovery-hint').innerText();

      await page.click('text=Save to a file');
      await until(page, () => document.querySelector('.recovery-hint')?.textContent === 'Saved. Keep the file somewhere other than this computer, such as a USB stick.');
      await page.evaluate(() => window.__mock.failNext('recovery_save_file', 'Permission denied'));
      await page.click('text=Save to a file');
      await until(page, () => document.querySelector('.recovery-hint.failed')?.textContent === 'Permission denied');
      await page.evaluate(() => window.__mock.answerNext('recovery_save_file', false));
      await page.click('text=Save to a file');
      await waitForCalls(page, 'recovery_save_file', 3);
      await until(page, () => !document.querySelector('.recovery-buttons button[disabled]'));
      assert.equal(await hint(), 'Permission denied', 'a dismissed save dialog changes nothing');

      await page.click('.recovery-buttons >> text=Copy');
      await until(page, () => document.querySelector('.recovery-hint')?.textContent === 'Copied. Paste it somewhere safe, such as a password manager.');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'K7QF-2M9D-XR4T-8WPL-C3VN-H6JB-Y5ZS');
      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
      });
      await page.click('.recovery-buttons >> text=Copy');
      await until(page, () => document.querySelector('.recovery-hint.failed')?.textContent === 'Write permission denied.');

      await page.evaluate(() => {
        window.__printed = 0;
        window.print = () => (window.__printed += 1);
      });
      await page.click('.recovery-buttons >> text=Print');
      assert.equal(await page.evaluate(() => window.__printed), 1);
      await page.emulateMedia({ media: 'print' });
      const sheet = await page.evaluate(() => {
        const el = document.querySelector('.print-sheet');
        const code = getComputedStyle(el.querySelector('.print-code'));
        const dialog = getComputedStyle(document.querySelector('.recovery-layer .dialog'));
        return {
          texts: [...el.children].map((c) => c.textContent.replace(/\s+/g, ' ').trim()),
          shown: getComputedStyle(el).visibility,
          points: Math.round((parseFloat(code.fontSize) * 72) / 96),
          weight: code.fontWeight,
          family: code.fontFamily,
          dialog: dialog.visibility,
        };
      });
      assert.deepEqual(sheet, {
        texts: [
          'Tanglewick recovery key',
          'K7QF-2M9D-XR4T-8WPL-C3VN-H6JB-Y5ZS',
          'Tanglewick asks for this key if Linux is reinstalled or the drive moves to another computer, to unlock mail kept only on that computer. Keep it somewhere safe, away from the computer itself.',
        ],
        shown: 'visible',
        points: 22,
        weight: '700',
        family: 'ui-monospace, "Cascadia Mono", Consolas, monospace',
        dialog: 'hidden',
      });
      await page.emulateMedia({ media: 'screen' });
      assert.equal(await page.locator('.print-sheet').isVisible(), false);

      await page.evaluate(() => window.__mock.failNext('recovery_saved', 'Could not write keys.json'));
      await page.click("text=I've saved it");
      await until(page, () => document.querySelector('.recovery-layer .dialog-error')?.textContent === 'Could not write keys.json');
      await keyDialog(page).locator('.dialog-foot >> text=Close').click();
      assert.equal(await page.locator('.recovery-layer').count(), 0);
      assert.equal(await page.locator('.settings').count(), 1, 'the settings stay open');
    },
  },
];
