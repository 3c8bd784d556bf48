// The viewer's main window against the mock viewer: its connection with a
// Host, the banner over the mail, where its commands go, and its Host page.
import { assert, callsOf, listShown, sideItem, until, waitForCalls } from './helpers.mjs';

const host = 'mailbox.lan';
const fingerprint = 'AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89';
const remembered = { host, port: 47900, fingerprint, remembered: ['mara.lind@northwind.example'] };
const viewer = (settings, extra = {}) => ({ viewer: true, open: { config: { bigInbox: 300, viewer: settings }, ...extra } });

const shows = (page, text) => page.getByText(text, { exact: true }).first().waitFor();
const signInStep = (page) => page.waitForSelector('.connection-step input[type=password]');
const addressStep = (page) => page.waitForSelector('text=Address of the computer running Tanglewick');

async function toSignIn(page, address = host) {
  await addressStep(page);
  await page.getByLabel('Address of the computer running Tanglewick').fill(address);
  await page.click('text=Continue');
}

export const viewerTests = [
  {
    name: 'viewer: a remembered computer connects by itself and shows the mail',
    ...viewer({ info: remembered }),
    async run(page) {
      await listShown(page);
      assert.equal(await page.locator('.connection-card').count(), 0);
      assert.equal(await page.locator('.top-logo .product-remote').innerText(), 'REMOTE');
      assert.equal((await callsOf(page, 'connection_resume')).length, 1);
    },
  },
  {
    name: 'viewer: "Use a different computer" abandons the remembered sign-in',
    ...viewer({ info: remembered }, { beforeLoad: 'window.__mock.hold("connection_resume")' }),
    async run(page, app) {
      await shows(page, `Connecting to ${host}…`);
      await app.shot(page, 'viewer-resuming');
      await page.click('text=Use a different computer');
      await addressStep(page);
      await page.evaluate(() => window.__mock.release('connection_resume'));
      // The late success must not take the screen away: the step stays.
      await until(page, () => window.__mock.heldCount('connection_resume') === 0);
      await page.getByLabel('Port').fill('47901');
      assert.equal(await page.getByLabel('Address of the computer running Tanglewick').inputValue(), host);
      assert.equal(await page.locator('.msg-row').count(), 0);
    },
  },
  {
    name: 'viewer: a Host that forgot this computer asks to sign in again',
    ...viewer({ info: remembered, resumeError: 'signed-out' }),
    async run(page, app) {
      await shows(page, 'The Host no longer remembers this computer. Sign in again.');
      assert.equal(await page.getByLabel('Port').inputValue(), '47900');
      await app.shot(page, 'viewer-address-forgotten');
    },
  },
  {
    name: 'viewer: a probe that finds the trusted certificate goes straight to sign-in',
    ...viewer({ info: remembered, resumeError: 'not-remembered', probe: { fingerprint, pinned: fingerprint } }),
    async run(page) {
      await toSignIn(page);
      await signInStep(page);
      assert.equal(await page.getByText('It matches').count(), 0);
      assert.equal(await page.getByLabel('Email address').inputValue(), 'mara.lind@northwind.example');
    },
  },
  {
    // The autofocus attribute is applied on a later frame, and WebKit applies
    // it even when a field already has the caret: a person typing in the port
    // field then went on typing into the address. Each step's field has the
    // caret as the step is drawn, before any frame or key.
    name: 'viewer: each step gives its field the caret as it is drawn',
    ...viewer(
      { info: remembered, resumeError: 'not-remembered', probe: { fingerprint, pinned: fingerprint } },
      {
        beforeLoad: `window.__focusAtDraw = [];
          new MutationObserver(() => {
            const step = document.querySelector('.connection-step');
            if (!step || step === window.__lastStep) return;
            window.__lastStep = step;
            const active = document.activeElement;
            window.__focusAtDraw.push(active && active.tagName === 'INPUT' ? active.type : String(active && active.tagName));
          }).observe(document, { childList: true, subtree: true });`,
      },
    ),
    async run(page) {
      await toSignIn(page);
      await signInStep(page);
      assert.deepEqual(await page.evaluate(() => window.__focusAtDraw), ['text', 'password']);
    },
  },
  {
    name: 'viewer: a changed certificate is shown beside the trusted one',
    ...viewer({ info: remembered, resumeError: 'not-remembered', probe: { fingerprint, pinned: '00:11:22' } }),
    async run(page, app) {
      await toSignIn(page);
      await shows(page, "This Host's certificate has changed.");
      await shows(page, 'The one you trusted before');
      await app.shot(page, 'viewer-certificate-changed');
      await page.click('text=Trust the new certificate');
      await signInStep(page);
    },
  },
  {
    name: 'viewer: signing in to a new Host checks its fingerprint and shows the mail',
    ...viewer({}),
    async run(page, app) {
      await addressStep(page);
      assert.ok(await page.locator('.connection-actions .button.primary').isDisabled());
      await app.shot(page, 'viewer-address');
      await toSignIn(page, 'nowhere.lan');
      await shows(page, 'Could not reach nowhere.lan');
      await toSignIn(page, `  ${host} `);
      await shows(page, fingerprint);
      await app.shot(page, 'viewer-check');
      await page.click('text=It matches');
      await page.getByLabel('Email address').fill('Ann@Example.org');
      await page.getByLabel('Password', { exact: true }).fill('wrong');
      await app.shot(page, 'viewer-sign-in');
      await page.click('button:has-text("Sign in")');
      await shows(page, 'Wrong email address or password');
      await page.getByLabel('Password', { exact: true }).fill('secret');
      await page.click('button:has-text("Sign in")');
      await listShown(page);
      const [, login] = await callsOf(page, 'connection_login');
      assert.deepEqual(login, { host, port: 47900, fingerprint, email: 'Ann@Example.org', password: 'secret', remember: true });
    },
  },
  {
    name: 'viewer: lost contact shows a red band, then "back" for a moment',
    ...viewer({ info: { ...remembered, connected: true } }),
    async run(page, app) {
      await listShown(page);
      await page.evaluate(() => window.__mock.emit('remote-status', { state: 'lost' }));
      await shows(page, `Lost contact with Tanglewick on ${host}.`);
      assert.equal(await page.locator('.connection-banner.lost').getAttribute('role'), 'alert');
      await app.shot(page, 'viewer-banner-lost');
      await page.evaluate(() => window.__mock.emit('remote-status', { state: 'connected' }));
      await shows(page, `Back in contact with ${host}.`);
      assert.equal(await page.locator('.connection-banner.lost').count(), 0);
      await app.shot(page, 'viewer-banner-back');
      await page.locator('.connection-banner').waitFor({ state: 'detached' });
    },
  },
  {
    name: 'viewer: mail commands go to the Host inside rpc, its own commands do not',
    ...viewer({ info: { ...remembered, connected: true } }),
    async run(page) {
      await listShown(page);
      await page.locator('.msg-row').first().click();
      const id = Number(await page.locator('.msg-row').first().getAttribute('data-id'));
      await until(page, (m) => window.__mock.callsOf('rpc').some((c) => c.args.cmd === 'get_message' && c.args.args.id === m), id);
      await page.evaluate(async () => {
        await window.tanglewick.callCommand('set_setting', { key: 'layout', value: 'cols' });
        await window.tanglewick.callCommand('open_attachment', { id: 1, index: 0 });
      });
      const forwarded = (await callsOf(page, 'rpc')).map((c) => c.cmd);
      assert.ok(forwarded.includes('list_messages'));
      for (const own of ['set_setting', 'open_attachment', 'connection_info', 'get_settings']) assert.ok(!forwarded.includes(own), own);
      assert.deepEqual((await callsOf(page, 'open_attachment')).at(-1), { id: 1, index: 0 });
    },
  },
  {
    name: 'viewer: the Host page adds an account and disconnects',
    ...viewer({ info: { ...remembered, connected: true } }),
    async run(page, app) {
      await listShown(page);
      await sideItem(page, 'Settings').click();
      await page.waitForSelector('.host-page');
      const navigation = await page.locator('.settings-nav-item').allInnerTexts();
      assert.deepEqual(navigation, ['Accounts', 'General']);
      await shows(page, fingerprint);
      const cards = await page.locator('.host-page .account-card .muted').allInnerTexts();
      assert.ok(cards.some((c) => c.endsWith(' · remembered')), cards.join('\n'));
      await app.shot(page, 'viewer-host-page');
      await page.click('text=Add another account');
      await page.waitForSelector('text=Add another account on this Host');
      await page.locator('.dialog').last().getByLabel('Email address').fill('bob@example.org');
      await page.locator('.dialog').last().getByLabel('Password', { exact: true }).fill('secret');
      await page.click('button:has-text("Add account")');
      await page.waitForSelector('text=Add another account on this Host', { state: 'detached' });
      const login = (await callsOf(page, 'connection_login')).at(-1);
      assert.deepEqual(login, { host, port: 47900, fingerprint, email: 'bob@example.org', password: 'secret', remember: true });
      await waitForCalls(page, 'get_accounts', 2);
      await page.click('text=Disconnect from this Host…');
      await shows(page, 'Sign out of every account here and forget this computer?');
      await page.click('button:text-is("Disconnect")');
      await shows(page, 'You were signed out. Sign in again to carry on.');
      await addressStep(page);
    },
  },
];
