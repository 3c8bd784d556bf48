// The settings' "Other computers" page against the mock program's remote
// access: the status asked for while the page is shown, turning access on
// and off, the port, the devices, the failed sign-ins and the certificate.
import { assert, callsOf, listShown, sideItem, text, until, waitForCalls } from './helpers.mjs';

// The fake clock stands at 10:00 UTC on 12 June 2024 once the page is loaded.
const now = Date.UTC(2024, 5, 12, 10, 0) / 1000;

const device = (id, name, extra = {}) => ({
  device_id: id,
  name,
  accounts: ['mara.lind@northwind.example'],
  last_seen: now - 100,
  address: '192.168.1.31',
  connected: false,
  remembered: false,
  ...extra,
});

const twoDevices = [
  device('d-laptop', 'Mara’s laptop', {
    accounts: ['mara.lind@northwind.example', 'mara@fastpost.example'],
    last_seen: now - 20,
    address: '192.168.1.31',
    connected: true,
    remembered: true,
  }),
  device('d-studio', 'studio-desktop', { last_seen: now - 2 * 3600, address: '100.101.7.4', remembered: true }),
];

const failures = (count) =>
  Array.from({ length: count }, (_, i) => ({ at: now - 60 * (i + 1) * 7, addr: `203.0.113.${i + 1}`, email: `guess${i + 1}@northwind.example` }));

const running = {
  enabled: true,
  addresses: [
    { address: '192.168.1.20', name: 'wlp2s0' },
    { address: '100.100.1.1', name: 'tailscale0' },
    { address: '10.8.0.2', name: 'wg0' },
  ],
  devices: twoDevices,
  failures: failures(3),
};

/** The settings dialog in the gallery, against the mock with `remote` as
 *  its remote access; the fake clock when `clock`. */
const gallery = (remote = {}, clock = true) => ({ path: '/gallery.html', config: { bigInbox: 50, remote }, clock });

/** Opens the dialog on the page; with the fake clock, lets its effects run,
 *  so that the first status is asked for. */
async function openRemote(page, { clock = true } = {}) {
  await page.evaluate(() => window.__gallery.settings(window.__mock.store.data.accounts, window.__mock.store.foldersWithCounts(), window.__mock.settings));
  await page.click('.settings-nav-item >> text=Other computers');
  if (clock) await page.clock.runFor(100);
  await page.waitForSelector('.remote-page');
}

const check = (page, label) => page.locator('label.check', { hasText: label }).locator('input');
const accessBox = (page) => check(page, 'Let Tanglewick Remote on other computers use this mail');
const lanBox = (page) => check(page, 'Only this network and VPNs');
const portField = (page) => page.getByLabel('Port', { exact: true });
const changePort = (page) => page.locator('.remote-port button');
const note = (page) => page.locator('.remote-page > .settings-note.error');
const noteText = (page, want) => until(page, (w) => document.querySelector('.remote-page > .settings-note.error')?.textContent === w, want);
const sectionTitles = (page) => page.$$eval('.remote-page .settings-heading', (hs) => hs.map((h) => h.textContent));
const cards = (page) =>
  page.$$eval('.device-card', (cs) =>
    cs.map((c) => ({
      name: c.querySelector('.device-name').textContent,
      detail: c.querySelector('.device-detail').textContent,
      dot: getComputedStyle(c.querySelector('.dot')).backgroundColor,
    })),
  );
const failureLines = (page) => page.$$eval('.remote-failures li', (ls) => ls.map((l) => l.textContent));
const statusCount = async (page) => (await callsOf(page, 'remote_status')).length;

export const remoteAccessTests = [
  {
    name: 'remote page: the status is asked at once and every 5 s while shown, not on another page nor once the dialog is closed',
    open: gallery(),
    run: async (page) => {
      await openRemote(page);
      assert.equal(await statusCount(page), 1);
      await page.clock.runFor(4800);
      assert.equal(await statusCount(page), 1);
      await page.clock.runFor(200);
      await waitForCalls(page, 'remote_status', 2);

      // Each answer replaces what is shown.
      await page.evaluate((d) => window.__mock.remote.devices.push(d), device('d-new', 'kitchen-pc'));
      await page.clock.runFor(5000);
      await until(page, () => document.querySelector('.device-name')?.textContent === 'kitchen-pc');
      assert.equal(await statusCount(page), 3);

      await page.click('.settings-nav-item >> text=General');
      await page.waitForSelector('.general-page');
      await page.clock.runFor(15000);
      assert.equal(await statusCount(page), 3);

      await page.click('.settings-nav-item >> text=Other computers');
      await page.clock.runFor(100);
      await waitForCalls(page, 'remote_status', 4);
      await page.clock.runFor(5000);
      await waitForCalls(page, 'remote_status', 5);

      await page.click('.dialog-head [title="Close"]');
      await until(page, () => !document.querySelector('.dialog'));
      await page.clock.runFor(15000);
      assert.equal(await statusCount(page), 5);
    },
  },
  {
    name: 'remote page: until a status arrives only the hint shows, "Not available in this preview." or the failure',
    open: gallery({}, false),
    run: async (page) => {
      await page.evaluate(() => {
        window.__mock.failNext('remote_status', 'This command is not available yet');
        window.__mock.hold('remote_status');
      });
      await page.evaluate(() => window.__gallery.settings(window.__mock.store.data.accounts, [], window.__mock.settings));
      await page.click('.settings-nav-item >> text=Other computers');
      await waitForCalls(page, 'remote_status', 1);
      assert.equal(await text(page, '.settings-page'), 'Not available in this preview.');
      await page.evaluate(() => window.__mock.release('remote_status', 0, true));
      await until(page, () => document.querySelector('.settings-page')?.innerText === 'This command is not available yet');
      assert.equal(await page.locator('.remote-page').count(), 0);

      await page.click('.settings-nav-item >> text=Accounts');
      await page.click('.settings-nav-item >> text=Other computers');
      await page.waitForSelector('.remote-page');
      assert.deepEqual(await sectionTitles(page), ['Other computers', 'Connected computers', 'Certificate']);
      assert.equal(await note(page).count(), 0);
    },
  },
  {
    name: 'remote page: a failed ask after the first status shows in the note at the end, and the next status clears it',
    open: gallery(),
    run: async (page) => {
      await openRemote(page);
      await page.evaluate(() => window.__mock.failNext('remote_status', 'The database is busy'));
      await page.clock.runFor(5000);
      await noteText(page, 'The database is busy');
      assert.equal(await page.locator('.remote-page > :last-child').getAttribute('class'), 'settings-note error');
      await page.clock.runFor(5000);
      await until(page, () => !document.querySelector('.remote-page > .settings-note'));
      assert.equal(await accessBox(page).isChecked(), false);
    },
  },
  {
    name: 'remote page: turning access on shows the address, the other addresses and the fingerprint; off hides them',
    open: gallery({ addresses: running.addresses }, false),
    run: async (page) => {
      await openRemote(page, { clock: false });
      assert.equal(await page.locator('.remote-address').count(), 0);
      assert.equal(await portField(page).inputValue(), '47900');
      await accessBox(page).click();
      assert.deepEqual((await waitForCalls(page, 'remote_configure', 1))[0], { enabled: true, port: 47900, lanOnly: true });
      await page.waitForSelector('.remote-address');
      assert.equal(await accessBox(page).isChecked(), true);
      const lines = (await text(page, '.remote-address')).split('\n').filter((l) => l !== '');
      assert.deepEqual(lines.slice(0, 4), [
        'Address to enter in Tanglewick Remote',
        '192.168.1.20 · port 47900',
        'wlp2s0. If that does not work, this computer also has: 100.100.1.1 (tailscale0), 10.8.0.2 (wg0)',
        'Certificate fingerprint (check it matches the first time a computer connects)',
      ]);
      assert.equal(lines[4], await page.evaluate(() => window.__mock.remote.status().fingerprint));
      assert.match(await text(page, '.remote-fingerprint'), /^([0-9A-F]{4} ){15}[0-9A-F]{4}$/);
      assert.match(await page.locator('.remote-fingerprint').evaluate((el) => getComputedStyle(el).fontFamily), /^ui-monospace, "Cascadia Mono", Consolas, monospace$/);
      assert.equal(await text(page, '.remote-address strong'), '192.168.1.20');
      // The addresses and the fingerprint can be selected and copied; the
      // fingerprint's groups stand eight on each of two lines.
      for (const shown of ['.remote-address strong', '.remote-others', '.remote-fingerprint']) {
        assert.equal(await page.locator(shown).evaluate((el) => getComputedStyle(el).userSelect), 'text', shown);
      }
      const groupsPerLine = await page.locator('.remote-fingerprint').evaluate((el) => {
        const node = el.firstChild;
        const tops = [];
        for (let i = 0; i < 16; i++) {
          const range = document.createRange();
          range.setStart(node, i * 5);
          range.setEnd(node, i * 5 + 4);
          tops.push(Math.round(range.getBoundingClientRect().top));
        }
        return [...new Set(tops)].map((top) => tops.filter((t) => t === top).length);
      });
      assert.deepEqual(groupsPerLine, [8, 8]);

      await accessBox(page).click();
      assert.deepEqual((await waitForCalls(page, 'remote_configure', 2))[1], { enabled: false, port: 47900, lanOnly: true });
      await until(page, () => !document.querySelector('.remote-address'));
      assert.equal(await accessBox(page).isChecked(), false);
    },
  },
  {
    name: 'remote page: one address or none has no extra line; none reads "this computer\'s address"',
    open: gallery({ enabled: true, addresses: [] }, false),
    run: async (page) => {
      await openRemote(page, { clock: false });
      assert.equal(await text(page, '.remote-address-line'), "this computer's address · port 47900");
      await page.evaluate(() => window.__mock.remote.addresses.push({ address: '192.168.1.20', name: 'eth0' }));
      await page.click('.settings-nav-item >> text=Accounts');
      await page.click('.settings-nav-item >> text=Other computers');
      await until(page, () => document.querySelector('.remote-address-line')?.textContent === '192.168.1.20 · port 47900');
      assert.equal(await page.locator('.remote-others').count(), 0);
    },
  },
  {
    name: 'remote page: a start that fails shows its error; a free port then starts it; enabled but not running reads "Starting…"',
    open: gallery({}, false),
    run: async (page, app) => {
      await page.evaluate(() => window.__mock.remote.takenPorts.push(47900));
      await openRemote(page, { clock: false });
      await accessBox(page).click();
      await until(page, () => document.querySelector('.remote-state')?.textContent === 'Port 47900 is already in use by another program. Choose another port.');
      assert.equal(await page.locator('.remote-state').getAttribute('class'), 'settings-note error remote-state');
      assert.equal(await page.locator('.remote-address').count(), 0);
      assert.equal(await accessBox(page).isChecked(), true);

      await portField(page).fill('47901');
      await changePort(page).click();
      assert.deepEqual((await waitForCalls(page, 'remote_configure', 2))[1], { enabled: true, port: 47901, lanOnly: true });
      await page.waitForSelector('.remote-address');
      assert.equal(await page.locator('.remote-state').count(), 0);
      assert.equal(await text(page, '.remote-address-line'), '192.168.1.20 · port 47901');

      // A server still starting: the page's own polls answer so too, so the
      // note stays until the test reads it.
      await page.evaluate(() => { window.__mock.remote.startsLater = true; });
      await lanBox(page).click();
      await until(page, () => document.querySelector('.remote-state')?.textContent === 'Starting…');
      assert.equal(await page.locator('.remote-state').getAttribute('class'), 'settings-note remote-state');
    },
  },
  {
    name: 'remote page: a port of 80 or 8080.5 is refused without a call; "Change port" waits for a change; a new port is the field\'s own',
    open: gallery(),
    run: async (page) => {
      await openRemote(page);
      const field = portField(page);
      assert.equal(Math.round((await field.boundingBox()).width), 140);
      assert.deepEqual(await field.evaluate((f) => [f.type, f.min, f.max]), ['number', '1024', '65535']);
      assert.equal(await changePort(page).isDisabled(), true);
      assert.equal(await text(page, '.remote-port + .settings-small'), 'If this computer has a firewall turned on (ufw or firewalld, say), allow TCP port 47900 from your home network.');

      for (const typed of ['80', '8080.5', '65536', '']) {
        await field.fill(typed);
        assert.equal(await changePort(page).isDisabled(), false);
        await changePort(page).click();
        await noteText(page, 'Choose a port number from 1024 to 65535');
        assert.deepEqual(await callsOf(page, 'remote_configure'), [], `a call for ${typed}`);
      }
      await field.fill('80');
      await accessBox(page).click();
      await noteText(page, 'Choose a port number from 1024 to 65535');
      assert.deepEqual(await callsOf(page, 'remote_configure'), []);
      assert.equal(await accessBox(page).isChecked(), false);

      await field.fill('47900');
      assert.equal(await changePort(page).isDisabled(), true);
      await field.fill('8443');
      assert.equal(await changePort(page).isDisabled(), false);
      await changePort(page).click();
      // Remote access stays off: only the switch turns it on.
      assert.deepEqual((await waitForCalls(page, 'remote_configure', 1))[0], { enabled: false, port: 8443, lanOnly: true });
      await until(page, () => document.querySelector('.remote-port + .settings-small')?.textContent.includes('TCP port 8443 '));
      assert.equal(await changePort(page).isDisabled(), true);
      assert.equal(await note(page).count(), 0);

      await field.fill('9000');
      await page.clock.runFor(5000);
      await waitForCalls(page, 'remote_status', 2);
      await page.clock.runFor(100);
      assert.equal(await field.inputValue(), '9000');
    },
  },
  {
    name: 'remote page: "Only this network and VPNs" keeps access as it is; every control waits while a command runs',
    open: gallery(running, false),
    run: async (page) => {
      await openRemote(page, { clock: false });
      assert.equal(await lanBox(page).isChecked(), true);
      await page.evaluate(() => window.__mock.hold('remote_configure'));
      await lanBox(page).click();
      assert.deepEqual((await waitForCalls(page, 'remote_configure', 1))[0], { enabled: true, port: 47900, lanOnly: false });
      const controls = () =>
        page.$$eval('.remote-page input, .remote-page button', (els) => els.map((e) => `${e.textContent || e.type}:${e.disabled}`));
      await until(page, () => document.querySelector('.remote-port input').disabled);
      assert.deepEqual(await controls(), [
        'checkbox:true',
        'checkbox:true',
        'number:true',
        'Change port:true',
        'Disconnect:true',
        'Disconnect:true',
        'Make a new certificate…:true',
      ]);
      await page.evaluate(() => window.__mock.release('remote_configure', 0, true));
      await until(page, () => !document.querySelector('.remote-port input').disabled);
      assert.equal(await lanBox(page).isChecked(), false);
      assert.deepEqual(await controls(), [
        'checkbox:false',
        'checkbox:false',
        'number:false',
        'Change port:true',
        'Disconnect:false',
        'Disconnect:false',
        'Make a new certificate…:false',
      ]);

      // Turned off, the filter changes without turning access on.
      await accessBox(page).click();
      await until(page, () => !document.querySelector('.remote-address'));
      await until(page, () => !document.querySelector('.remote-port input').disabled);
      await lanBox(page).click();
      assert.deepEqual((await waitForCalls(page, 'remote_configure', 3))[2], { enabled: false, port: 47900, lanOnly: true });
      await until(page, () => !document.querySelector('.remote-port input').disabled);
      assert.equal(await lanBox(page).isChecked(), true);
      assert.equal(await accessBox(page).isChecked(), false);
      assert.equal(await page.locator('.remote-state').count(), 0);
    },
  },
  {
    name: 'remote page: a status asked before a command\'s answer does not undo it',
    open: gallery(),
    run: async (page) => {
      await openRemote(page);
      // The next ask answers the settings of before the command, and is held
      // until the command has been answered.
      await page.evaluate(() => {
        window.__mock.answerNext('remote_status', window.__mock.remote.status());
        window.__mock.hold('remote_status');
      });
      await page.clock.runFor(5000);
      await waitForCalls(page, 'remote_status', 2);
      await accessBox(page).click();
      await waitForCalls(page, 'remote_configure', 1);
      await page.waitForSelector('.remote-address');
      // The answer and the page's handling of it are all promise steps, done
      // before the next evaluation starts.
      await page.evaluate(() => window.__mock.release('remote_status', 0, true));
      assert.equal(await accessBox(page).isChecked(), true);
      assert.equal(await page.locator('.remote-address').count(), 1);
      await page.clock.runFor(5000);
      await waitForCalls(page, 'remote_status', 3);
      assert.equal(await accessBox(page).isChecked(), true);
    },
  },
  {
    name: 'remote page: devices as cards with dot, name, accounts, ago and address; "Disconnect" forgets one; none reads "None yet."',
    open: gallery({ ...running, devices: [...twoDevices, device('d-anon', '  ', { last_seen: now - 100 })] }),
    run: async (page) => {
      await openRemote(page);
      assert.deepEqual(await cards(page), [
        {
          name: 'Mara’s laptop',
          detail: 'mara.lind@northwind.example, mara@fastpost.example · connected · 192.168.1.31 · remembered',
          dot: 'rgb(78, 143, 110)',
        },
        { name: 'studio-desktop', detail: 'mara.lind@northwind.example · last seen 2 hours ago · 100.101.7.4 · remembered', dot: 'rgb(166, 158, 149)' },
        { name: 'Unnamed computer', detail: 'mara.lind@northwind.example · last seen 2 minutes ago · 192.168.1.31', dot: 'rgb(166, 158, 149)' },
      ]);
      assert.equal(
        await text(page, '.device-card ~ .settings-small'),
        "Disconnect signs a computer out and forgets it, so it needs the password again. Changing an account's password does the same for that account.",
      );
      await page.locator('.device-card', { hasText: 'studio-desktop' }).locator('text=Disconnect').click();
      assert.deepEqual((await waitForCalls(page, 'remote_disconnect', 1))[0], { deviceId: 'd-studio' });
      await until(page, () => document.querySelectorAll('.device-card').length === 2);

      await page.evaluate(() => window.__mock.failNext('remote_disconnect', 'The database is busy'));
      await page.locator('.device-card', { hasText: 'Unnamed computer' }).locator('text=Disconnect').click();
      await noteText(page, 'The database is busy');
      assert.equal(await page.locator('.device-card').count(), 2);

      await page.evaluate(() => (window.__mock.remote.devices = []));
      await page.clock.runFor(5000);
      await until(page, () => !document.querySelector('.device-card'));
      assert.equal(await text(page, '.remote-page .settings-section:nth-of-type(2) p'), 'None yet.');
    },
  },
  {
    name: 'remote page: ago texts of devices and failed sign-ins',
    open: gallery({
      devices: [
        ['a', now - 89],
        ['b', now - 100],
        ['c', now - 3599],
        ['d', now - 2 * 3600],
        ['e', now - 172799],
        ['f', now + 30],
      ].map(([name, t]) => device(name, name, { last_seen: t, accounts: [], address: '' })),
      failures: [{ at: now - 172800, addr: '203.0.113.9', email: 'old@northwind.example' }],
    }),
    run: async (page) => {
      await openRemote(page);
      const old = await page.evaluate((t) => new Date(t * 1000).toLocaleDateString(undefined, { day: 'numeric', month: 'numeric', year: 'numeric' }), now - 172800);
      assert.deepEqual(
        (await cards(page)).map((c) => c.detail),
        ['last seen just now', 'last seen 2 minutes ago', 'last seen 60 minutes ago', 'last seen 2 hours ago', 'last seen 48 hours ago', 'last seen just now'],
      );
      assert.deepEqual(await failureLines(page), [`old@northwind.example from 203.0.113.9, ${old}`]);
      // The texts age while the page stays open.
      await page.clock.runFor(60_000);
      await until(page, () => document.querySelector('.device-detail')?.textContent === 'last seen 2 minutes ago');
    },
  },
  {
    name: 'remote page: ten failed sign-ins list the newest eight with the pause hint; none hides the section',
    open: gallery({ failures: failures(10) }),
    run: async (page) => {
      await openRemote(page);
      assert.deepEqual(await sectionTitles(page), ['Other computers', 'Connected computers', 'Recent failed sign-ins', 'Certificate']);
      const lines = await failureLines(page);
      assert.equal(lines.length, 8);
      assert.equal(lines[0], 'guess1@northwind.example from 203.0.113.1, 7 minutes ago');
      assert.equal(lines[7], 'guess8@northwind.example from 203.0.113.8, 56 minutes ago');
      assert.equal(
        await text(page, '.remote-failures + .settings-small'),
        'After 5 wrong passwords, sign-ins from that address or for that account are paused, for longer each time.',
      );
      await page.evaluate(() => (window.__mock.remote.failures = []));
      await page.clock.runFor(5000);
      await until(page, () => !document.querySelector('.remote-failures'));
      assert.deepEqual(await sectionTitles(page), ['Other computers', 'Connected computers', 'Certificate']);
    },
  },
  {
    name: 'remote page: names, emails and addresses from other computers show as plain text without control or direction characters',
    open: gallery({
      devices: [
        device('d-1', '\u202Efdp.exe\u202C Ann\u2066’s\u2069 PC\u200F', { address: '192.168.1.7\u061C', connected: true }),
        device('d-2', '<img src=x onerror="window.__pwned=1">\u0007\u0000', { accounts: ['mara.lind@northwind.example\u200E'] }),
        device('d-3', '\u202A\u202B\u202D\u2067\u2068\t\n\u0085'),
      ],
      failures: [
        { at: now - 30, addr: '203.0.113.5\u202E', email: 'admin\u0000@north\u202Ewind.example\r\nFAKE: ok' },
        { at: now - 40, addr: '\u2066198.51.100.2\u2069', email: '<b>x</b>\u001b[31m@evil.example' },
      ],
    }),
    run: async (page) => {
      await openRemote(page);
      assert.deepEqual(
        (await cards(page)).map((c) => [c.name, c.detail]),
        [
          ['fdp.exe Ann’s PC', 'mara.lind@northwind.example · connected · 192.168.1.7'],
          ['<img src=x onerror="window.__pwned=1">', 'mara.lind@northwind.example · last seen 2 minutes ago · 192.168.1.31'],
          ['Unnamed computer', 'mara.lind@northwind.example · last seen 2 minutes ago · 192.168.1.31'],
        ],
      );
      assert.deepEqual(await failureLines(page), [
        'admin@northwind.exampleFAKE: ok from 203.0.113.5, just now',
        '<b>x</b>[31m@evil.example from 198.51.100.2, just now',
      ]);
      assert.equal(await page.locator('.remote-page img, .remote-page b').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      const hidden = await page.$eval('.remote-page', (p) => [...p.textContent].filter((ch) => /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u.test(ch)).length);
      assert.equal(hidden, 0);
    },
  },
  {
    name: 'remote page: a new certificate asks first; "Keep" keeps it; "Make a new one" signs everyone out and shows the new fingerprint',
    open: gallery(running),
    run: async (page) => {
      await openRemote(page);
      const before = await text(page, '.remote-fingerprint');
      await page.click('text=Make a new certificate…');
      assert.equal(await text(page, '.remote-renewal p'), 'Every computer will be signed out and must check the new fingerprint.');
      assert.deepEqual(await page.$$eval('.remote-renewal button', (bs) => bs.map((b) => `${b.textContent}:${b.className}`)), [
        'Make a new one:button danger',
        'Keep:button',
      ]);
      await page.click('.remote-renewal >> text=Keep');
      assert.equal(await page.locator('.remote-renewal').count(), 0);
      assert.deepEqual(await callsOf(page, 'remote_new_certificate'), []);

      await page.click('text=Make a new certificate…');
      await page.evaluate(() => window.__mock.failNext('remote_new_certificate', 'The certificate could not be made'));
      await page.click('text=Make a new one');
      await noteText(page, 'The certificate could not be made');
      assert.equal(await page.locator('.remote-renewal').count(), 1);
      await page.click('text=Make a new one');
      await waitForCalls(page, 'remote_new_certificate', 2);
      await until(page, () => !document.querySelector('.remote-renewal'));
      assert.notEqual(await text(page, '.remote-fingerprint'), before);
      assert.deepEqual((await cards(page)).map((c) => c.dot), ['rgb(166, 158, 149)', 'rgb(166, 158, 149)']);
      assert.equal(await note(page).count(), 0);
    },
  },
  {
    name: 'remote page: in the main window, from the sidebar\'s Settings; the program\'s refusal shows as the hint',
    open: { config: { bigInbox: 300 } },
    run: async (page) => {
      await listShown(page);
      await page.evaluate(() => window.__mock.failNext('remote_status', 'This command is not available yet'));
      await sideItem(page, 'Settings').click();
      await page.click('.settings-nav-item >> text=Other computers');
      await until(page, () => document.querySelector('.settings-page')?.innerText === 'This command is not available yet');
      await page.click('.settings-nav-item >> text=General');
      await page.click('.settings-nav-item >> text=Other computers');
      await page.waitForSelector('.remote-page');
      assert.equal(await text(page, '.remote-page .settings-heading'), 'Other computers');
    },
  },
  ...[
    ['running with two devices and failed sign-ins', running, 'remote-access-running'],
    ['turned off', {}, 'remote-access-off'],
  ].map(([what, remote, shot]) => ({
    name: `remote page picture: ${what}`,
    open: gallery(remote),
    run: async (page, app) => {
      await openRemote(page);
      assert.ok(await page.$eval('.settings-page', (p) => p.scrollWidth <= p.clientWidth), 'the page is wider than the dialog');
      await app.shot(page, `${shot}-top`);
      await page.$eval('.settings-page', (p) => (p.scrollTop = p.scrollHeight));
      await app.shot(page, `${shot}-end`);
    },
  })),
];
