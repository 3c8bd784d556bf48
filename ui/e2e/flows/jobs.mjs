// The job bar in the sidebar, the folder menu's export, and the export,
// backup and restore dialogs of the settings' section, against the mock
// program, whose job a test drives by hand.
import { assert, callsOf, listShown, sideItem, text, until, waitForCalls } from './helpers.mjs';

const report = (page, progress) => page.evaluate((p) => window.__mock.jobs.report(p), progress);
const setDialogAnswer = (page, answer) => page.evaluate((a) => (window.__mock.jobs.dialogAnswer = a), answer);
const barText = (page) => page.evaluate(() => document.querySelector('.job-bar')?.innerText.trim() ?? null);
const finished = (kind, result, error = null) => ({ kind, done: 1, total: 1, text: '', finished: true, error, result });

const dest = '/home/mara/Exports/Tanglewick export 2024-06-12';

// Finished jobs and what the bar says of them; each replaces the one before.
const summaries = [
  [finished('export', { folder: dest, folders: 1, messages: 1, missing: 0 }), `Exported 1 message from 1 folder to ${dest}.`],
  [
    finished('export', { folder: dest, folders: 3, messages: 12345, missing: 3 }),
    `Exported 12,345 messages from 3 folders to ${dest}. 3 messages could not be read.`,
  ],
  [
    finished('backup', { accounts: 1, file: '/home/mara/Tanglewick backup 2024-06-12.tanglewick-backup', folders: 0, messages: 0 }),
    'Backed up 0 messages from 0 folders on this computer, and 1 account, to /home/mara/Tanglewick backup 2024-06-12.tanglewick-backup.',
  ],
  [finished('restore', { accounts_added: [], already_here: 0, folders: 1, messages: 1, need_password: [] }), 'Restored 1 message.'],
  [
    finished('restore', { accounts_added: ['Work', 'Studio'], already_here: 5, folders: 2, messages: 12, need_password: ['Work', 'Studio'] }),
    'Restored 12 messages (5 were already here). Add the password for Work, Studio in Settings → Accounts → Edit.',
  ],
  [
    finished('import', { already_here: 2, folder: 'Old projects/2019', messages: 3, unreadable: ['notes.eml', 'broken.mbox'] }),
    'Imported 3 messages into Old projects › 2019 (2 were already there). Could not read: notes.eml, broken.mbox.',
  ],
  [finished('import', { already_here: 0, folder: 'Letters', messages: 1, unreadable: [] }), 'Imported 1 message into Letters.'],
  [finished('backup', null, 'Cancelled'), 'Backup cancelled.'],
  [finished('restore', null, 'This is not a Tanglewick backup file.'), 'Restore failed: This is not a Tanglewick backup file.'],
];

/** In the page: where the lines of the job bar's text break (up to four
 *  characters either side of a "|"), and whether anything in the bar is
 *  wider than the bar. */
function barLines() {
  const bar = document.querySelector('.job-bar');
  const chars = [];
  const walker = document.createTreeWalker(bar.querySelector('.job-summary, .job-text'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.length; i++) {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const rect = range.getBoundingClientRect();
      // A space at the end of a line has no width and belongs to no line.
      chars.push({ c: node.data[i], top: rect.width > 0 ? Math.round(rect.top) : null, right: rect.right });
    }
  }
  const text = chars.map((x) => x.c).join('');
  const breaks = [];
  let lineTop = null;
  chars.forEach((x, i) => {
    if (x.top === null) return;
    if (lineTop !== null && x.top > lineTop) breaks.push(`${text.slice(Math.max(0, i - 4), i)}|${text.slice(i, i + 4)}`);
    lineTop = x.top;
  });
  const box = bar.getBoundingClientRect();
  const inside = [...bar.querySelectorAll('*')].every((e) => e.getBoundingClientRect().right <= box.right + 0.5);
  return { breaks, overflows: !inside || chars.some((x) => x.right > box.right + 0.5) || bar.scrollWidth > bar.clientWidth };
}

export const jobTests = [
  {
    name: 'job bar: a long path breaks only after its "/" or at a space, and nothing overflows the narrowest window',
    open: { config: { bigInbox: 200 }, viewport: { width: 920, height: 560 } },
    run: async (page, app) => {
      await listShown(page);
      const folder = '/home/mara.lindqvist/Documents/Correspondence/Tanglewick-exports/2024-06-12';
      const file = '/home/mara.lindqvist/Backups/Tanglewick-backup-2024-06-12-evening.tanglewick-backup';
      const jobs = [
        finished('export', { folder, folders: 3, messages: 12345, missing: 0 }),
        finished('backup', { accounts: 2, file, folders: 1, messages: 7 }),
        { kind: 'import', done: 1, total: 4, text: '/media/mara/USB-stick/Old-mail/2019-archive-of-the-project.mbox', finished: false, error: null, result: null },
      ];
      for (const job of jobs) {
        await report(page, job);
        await until(page, (f) => document.querySelector(f ? '.job-summary' : '.job-text') !== null, job.finished);
        const { breaks, overflows } = await page.evaluate(barLines);
        assert.equal(overflows, false, job.kind);
        assert.ok(breaks.length >= 2, `${job.kind}: the text takes one line only: ${breaks}`);
        // After a separator, at a space, or after a hyphen as any text does.
        for (const at of breaks) assert.match(at, /[/ -]\||\| /, `${job.kind} breaks inside a name: ${at}`);
        await app.shot(page, `job-bar-path-${job.kind}`);
      }
    },
  },
  {
    name: 'job bar: every finished job says what it did, in red when it failed; a new job replaces a finished one',
    open: { config: { bigInbox: 200 } },
    run: async (page, app) => {
      await listShown(page);
      await waitForCalls(page, 'job_status', 1);
      assert.equal(await page.locator('.job-bar').count(), 0);
      for (const [job, summary] of summaries) {
        await report(page, job);
        await until(page, (s) => document.querySelector('.job-summary')?.textContent === s, summary);
        const failed = await page.locator('.job-bar.failed').count();
        assert.equal(failed, job.error === null ? 0 : 1, summary);
        if (summary.startsWith('Restored 12') || summary.startsWith('Restore failed')) await app.shot(page, `job-bar-${job.kind}-${failed ? 'failed' : 'done'}`);
      }
      const colour = await page.evaluate(() => getComputedStyle(document.querySelector('.job-summary')).color);
      assert.equal(colour, 'rgb(200, 68, 47)');
      // A new job's progress takes the finished one's place.
      await report(page, { kind: 'export', done: 0, total: 10, text: 'Work › Inbox', finished: false, error: null, result: null });
      await until(page, () => document.querySelector('.job-bar.running') !== null);
      assert.equal(await page.locator('.job-summary').count(), 0);
    },
  },
  {
    name: 'job bar: a running job shown at once, its progress, Cancel, then Close dismisses the finished job',
    open: {
      config: { bigInbox: 200 },
      beforeLoad: `window.__mock.jobs.current = { kind: 'backup', done: 2, total: 5, text: '<b>Old projects</b>', finished: false, error: null, result: null };`,
    },
    run: async (page, app) => {
      await page.waitForSelector('.job-bar.running');
      assert.equal(await barText(page), 'Backing up… <b>Old projects</b>\nCancel');
      assert.equal(await text(page, '.job-text b'), 'Backing up…');
      const width = () => page.evaluate(() => document.querySelector('.job-progress-fill').style.width);
      assert.equal(await width(), '40%');
      await app.shot(page, 'job-bar-running');
      // Whole percent, at most 100, and nothing without a total.
      for (const [done, total, shown] of [[1, 3, '33%'], [2, 3, '67%'], [7, 5, '100%'], [3, 0, '0%']]) {
        await report(page, { done, total, text: 'Letters' });
        await until(page, (w) => document.querySelector('.job-progress-fill').style.width === w, shown);
      }
      for (const [kind, heading] of [['export', 'Exporting…'], ['restore', 'Restoring…'], ['import', 'Importing…']]) {
        await report(page, { kind });
        await until(page, (h) => document.querySelector('.job-text b').textContent === h, heading);
      }
      await page.click('.job-bar >> text=Cancel');
      await waitForCalls(page, 'job_cancel', 1);
      await page.evaluate(() => window.__mock.failNext('job_cancel', 'No job'));
      await page.click('.job-bar >> text=Cancel');
      await waitForCalls(page, 'job_cancel', 2);
      await report(page, { finished: true, error: 'Cancelled' });
      await until(page, () => document.querySelector('.job-summary')?.textContent === 'Import cancelled.');
      await page.click('.job-bar [title="Close"]');
      await waitForCalls(page, 'job_dismiss', 1);
      assert.equal(await page.locator('.job-bar').count(), 0);
      assert.equal(await page.evaluate(() => window.__mock.jobs.current), null);
    },
  },
  {
    name: 'export: the folder menu opens the dialog with only that folder; cancelled stays, a failure shows, true closes',
    open: { config: { bigInbox: 200 } },
    run: async (page) => {
      await listShown(page);
      await sideItem(page, 'Old projects').click({ button: 'right' });
      await page.click('.menu-item:has-text("Export this folder…")');
      await page.waitForSelector('.dialog');
      assert.equal(await text(page, '.dialog-head h2'), 'Export mail');
      const folders = () =>
        page.$$eval('.export-folder', (rows) => rows.map((r) => [r.querySelector('.export-folder-name').textContent, r.querySelector('small').textContent, r.querySelector('input').checked]));
      const work = (await folders()).slice(0, 12);
      assert.deepEqual(work.map(([name]) => name), [
        'Inbox', 'Drafts', 'Sent', 'Archive', 'Spam', 'Bin', 'Clients/Aurora', 'Clients/Beacon', 'Clients/Beacon/Invoices', 'Reports',
        'On this computer › Old projects', 'On this computer › Old projects › 2019',
      ]);
      assert.deepEqual((await folders()).filter(([, , on]) => on).map(([name]) => name), ['On this computer › Old projects']);
      // The chosen folder is scrolled into the list's view.
      await until(page, () => {
        const list = document.querySelector('.export-list').getBoundingClientRect();
        const row = document.querySelector('.export-folder input:checked').parentElement.getBoundingClientRect();
        return row.top >= list.top - 1 && row.bottom <= list.bottom + 1;
      });
      assert.equal(work[10][1], '25');
      const accounts = await page.$$eval('.export-account-check', (rows) => rows.map((r) => [r.textContent, r.querySelector('input').checked]));
      assert.deepEqual(accounts, [['Work', false], ['Personal', false], ['Studio', false]]);
      assert.deepEqual(await page.$$eval('input[name="export-format"]', (r) => r.map((x) => [x.parentElement.textContent, x.checked])), [
        ['One .mbox file per folder', true],
        ['One .eml file per message', false],
      ]);
      assert.equal(await text(page, '.settings-note'), 'These files are not encrypted. Anyone who can open them can read your mail.');
      const go = page.locator('.dialog-foot button').last();
      assert.equal(await go.innerText(), 'Choose where and export');

      // The account's box checks all its folders, then none.
      await page.click('.export-account-check:has-text("Work") input');
      assert.equal((await folders()).filter(([, , on]) => on).length, 12);
      await page.click('.export-account-check:has-text("Work") input');
      assert.equal((await folders()).filter(([, , on]) => on).length, 0);
      assert.equal(await go.isDisabled(), true);
      await page.click('.export-folder:has-text("On this computer › Old projects › 2019") input');
      await page.click('.export-folder:has-text("Letters") input');
      await page.check('input[name="export-format"] >> nth=1');

      await setDialogAnswer(page, null);
      await go.click();
      assert.deepEqual((await waitForCalls(page, 'export_mail', 1))[0], { folderIds: [41, 42], format: 'eml' });
      await until(page, () => document.querySelector('.dialog-foot button:last-child').textContent === 'Choose where and export');
      assert.equal(await page.locator('.dialog').count(), 1);
      assert.equal(await text(page, '.dialog-error'), '');

      await page.evaluate(() => window.__mock.failNext('export_mail', 'Wait for the export, backup or import that is running to finish first.'));
      await go.click();
      await until(page, () => document.querySelector('.dialog-error').textContent === 'Wait for the export, backup or import that is running to finish first.');

      await setDialogAnswer(page, '/home/mara/Exports');
      await go.click();
      await waitForCalls(page, 'export_mail', 3);
      await until(page, () => !document.querySelector('.dialog'));
    },
  },
  {
    name: 'export and backup section: the three buttons; the export starts with every exportable folder checked',
    open: { path: '/gallery.html' },
    run: async (page, app) => {
      await page.evaluate(() => window.__gallery.exportBackup(window.__mock.store.data.accounts, window.__mock.store.foldersWithCounts()));
      assert.equal(await text(page, '.export-backup-section h3'), 'Export and backup');
      assert.equal(
        await text(page, '.export-backup-section p'),
        'Mail kept only on this computer exists nowhere else. Back it up from time to time, or export it to files any email app can open.',
      );
      assert.deepEqual(await page.$$eval('.export-backup-section .card-buttons button', (b) => b.map((x) => x.textContent)), ['Export mail…', 'Back up…', 'Restore a backup…']);
      await page.click('text=Export mail…');
      const boxes = await page.$$eval('.export-folder input', (i) => i.map((x) => x.checked));
      assert.ok(boxes.length > 20 && boxes.every(Boolean));
      // "Clients" cannot be opened on the server, so it cannot be exported.
      assert.equal(await page.locator('.export-folder-name', { hasText: /^Clients$/ }).count(), 0);
      assert.deepEqual(await page.$$eval('.export-account-check input', (i) => i.map((x) => x.checked)), [true, true, true]);
      await app.shot(page, 'export-dialog-all-folders');
      await page.click('.export-account-check:has-text("Personal") input');
      await page.click('.dialog-foot >> text=Choose where and export');
      const [args] = await waitForCalls(page, 'export_mail', 1);
      assert.equal(args.format, 'mbox');
      assert.ok(!args.folderIds.includes(20) && args.folderIds.includes(1) && args.folderIds.includes(30));
      await until(page, () => !document.querySelector('.dialog'));
    },
  },
  {
    name: 'backup dialog: the password rules keep the button disabled until two equal passwords of 8 characters',
    open: { path: '/gallery.html' },
    run: async (page, app) => {
      await page.evaluate(() => window.__gallery.exportBackup([], []));
      await page.click('text=Back up…');
      assert.equal(await text(page, '.dialog-head h2'), 'Back up');
      assert.deepEqual(await page.$$eval('.dialog input', (i) => i.map((x) => [x.type, x.autocomplete])), [['password', 'new-password'], ['password', 'new-password']]);
      await until(page, () => document.activeElement === document.querySelector('.dialog input'));
      const go = page.locator('.dialog-foot button').last();
      const note = () => page.evaluate(() => document.querySelector('.job-password-note')?.textContent ?? '');
      // [first, second, note, enabled]
      const cases = [
        ['', '', '', false],
        ['abcdefg', '', 'At least 8 characters.', false],
        ['abcdefg', 'abcdefg', 'At least 8 characters.', false],
        ['😀😀😀😀', '😀😀😀😀', 'At least 8 characters.', false],
        ['abcdefgh', '', '', false],
        ['abcdefgh', 'abcdefgX', 'The two passwords are different.', false],
        ['abcdefgh', 'abcdefgh', '', true],
        ['åäöåäöåä', 'åäöåäöåä', '', true],
      ];
      for (const [first, second, shown, enabled] of cases) {
        await page.fill('.dialog .field:nth-of-type(1) input', first);
        await page.fill('.dialog .field:nth-of-type(2) input', second);
        assert.equal(await note(), shown, `${first} / ${second}`);
        assert.equal(await go.isDisabled(), !enabled, `${first} / ${second}`);
        if (first === 'abcdefg' && second === '') await app.shot(page, 'backup-dialog-short-password');
      }
      await setDialogAnswer(page, null);
      await go.click();
      assert.deepEqual((await waitForCalls(page, 'backup_create', 1))[0], { password: 'åäöåäöåä' });
      await until(page, () => document.querySelector('.dialog-foot button:last-child').textContent === 'Choose where and back up');
      await page.evaluate(() => window.__mock.failNext('backup_create', 'The disk is full'));
      await go.click();
      await until(page, () => document.querySelector('.dialog-error').textContent === 'The disk is full');
      await setDialogAnswer(page, '/home/mara/b.tanglewick-backup');
      await go.click();
      await until(page, () => !document.querySelector('.dialog'));
      assert.equal((await callsOf(page, 'backup_create')).length, 3);
    },
  },
  {
    name: 'restore dialog: a file first, then its password; Enter restores; a cancelled pick changes nothing; failures in the foot',
    open: { path: '/gallery.html' },
    run: async (page, app) => {
      await page.evaluate(() => window.__gallery.exportBackup([], []));
      await page.click('text=Restore a backup…');
      assert.equal(await text(page, '.dialog-head h2'), 'Restore a backup');
      const go = page.locator('.dialog-foot button').last();
      assert.equal(await go.isDisabled(), true);
      assert.equal(await page.locator('.dialog input').count(), 0);
      await setDialogAnswer(page, null);
      await page.click('text=Choose the backup file');
      await waitForCalls(page, 'backup_pick', 1);
      assert.equal(await page.locator('.restore-path').count(), 0);
      await page.evaluate(() => window.__mock.failNext('backup_pick', 'That is not a file on this computer'));
      await page.click('text=Choose the backup file');
      await until(page, () => document.querySelector('.dialog-error').textContent === 'That is not a file on this computer');

      const file = '/home/mara/Tanglewick backup 2024-06-12.tanglewick-backup';
      await setDialogAnswer(page, file);
      await page.click('text=Choose the backup file');
      await page.waitForSelector('.restore-path');
      assert.equal(await text(page, '.restore-path'), file);
      assert.equal(await text(page, '.restore-pick button'), 'Choose another file');
      assert.equal(await text(page, '.dialog .field span'), "The backup's password");
      await until(page, () => document.activeElement?.matches('.dialog input[type=password]'));
      assert.equal(await go.isDisabled(), true);
      await page.keyboard.press('Enter');
      assert.deepEqual(await callsOf(page, 'backup_restore'), []);

      await page.keyboard.type('wrong horse');
      await app.shot(page, 'restore-dialog');
      await page.evaluate(() => window.__mock.failNext('backup_restore', 'Wait for the export, backup or import that is running to finish first.'));
      await page.keyboard.press('Enter');
      await until(page, () => document.querySelector('.dialog-error').textContent.startsWith('Wait for'));
      await page.keyboard.press('Enter');
      assert.deepEqual((await waitForCalls(page, 'backup_restore', 2))[1], { password: 'wrong horse' });
      await until(page, () => !document.querySelector('.dialog'));
    },
  },
];
