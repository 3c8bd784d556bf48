// The reader in a message window and in the main view's reading pane.
import { assert, callsOf, listShown, until, waitForCalls } from './helpers.mjs';

const letter = (patch) => `window.__mock.patchDetail(1, ${JSON.stringify(patch)});`;
const messageWindow = (patch = {}, config = {}) => ({ query: '?view=message&id=1', config: { bigInbox: 40, ...config }, beforeLoad: letter(patch), prepare: countPictures });

const remoteHtml = '<p>Hello</p><p><img id="pic" src="https://pictures.example/a.png" width="40" height="40"><img src="http://pictures.example/b.png"></p>';
const frameDoc = (page) => page.evaluate(() => document.querySelector('.message-frame').contentDocument.documentElement.outerHTML);
const framePolicy = (page) =>
  page.evaluate(() => document.querySelector('.message-frame').contentDocument.querySelector('meta[http-equiv]')?.getAttribute('content'));
const shown = (page) => page.waitForSelector('.reader-subject');

/** Answers every request for a picture on the web with a picture, and
 *  counts them in `page.pictureRequests`. */
async function countPictures(page) {
  const seen = [];
  page.pictureRequests = seen;
  await page.context().route(/^https?:\/\/pictures\.example\//, (route) => {
    seen.push(route.request().url());
    return route.fulfill({ status: 200, contentType: 'image/gif', body: Buffer.from('R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=', 'base64') });
  });
  return seen;
}

// The frame's own policy reports what it refused; that refusal is the point.
const dropRefusals = (page) => {
  page.problems = page.problems.filter((p) => !p.includes('Content Security Policy'));
};

export const readerTests = [
  {
    name: 'reader: web pictures wait for "Show pictures", which rebuilds the frame with them allowed',
    open: messageWindow({ html: remoteHtml, has_remote: true }),
    run: async (page) => {
      const requests = page.pictureRequests;
      await shown(page);
      await until(page, () => document.querySelector('.message-frame').contentDocument?.getElementById('pic'));
      assert.deepEqual(requests, [], 'no request before the pictures are shown');
      assert.equal(await page.locator('.pictures-band .band-text').innerText(), 'Pictures hosted on the web are hidden, so the sender cannot tell that you opened this message.');
      assert.equal(await framePolicy(page), "default-src 'none'; img-src data: cid:; style-src 'unsafe-inline'; font-src data: 'self';");
      const always = page.locator('.pictures-band button', { hasText: 'Always show pictures' });
      assert.match(await always.getAttribute('title'), /^Always show pictures in mail from .+@.+$/);
      await page.click('.pictures-band button:has-text("Show pictures")');
      await until(page, () => !document.querySelector('.pictures-band'));
      await until(page, () => document.querySelector('.message-frame').contentDocument.querySelector('meta[http-equiv]')?.getAttribute('content').includes('https: http:'));
      assert.equal(await framePolicy(page), "default-src 'none'; img-src data: cid: https: http:; style-src 'unsafe-inline'; font-src data: 'self';");
      await until(page, () => document.querySelector('.message-frame').contentDocument.getElementById('pic')?.complete && document.querySelector('.message-frame').contentDocument.getElementById('pic').naturalWidth > 0);
      assert.deepEqual(requests.sort(), ['http://pictures.example/b.png', 'https://pictures.example/a.png']);
      dropRefusals(page);
    },
  },
  {
    name: 'reader: "Always show pictures" adds the sender to the setting and shows them',
    open: messageWindow({ html: remoteHtml, has_remote: true }, { settings: { remote_senders: 'x@y.example' } }),
    run: async (page) => {
      await shown(page);
      const sender = await page.evaluate(() => window.__mock.store.detail(1).from[0].addr);
      await page.click('.pictures-band button:has-text("Always show pictures")');
      const [set] = await waitForCalls(page, 'set_setting', 1);
      assert.deepEqual(set, { key: 'remote_senders', value: `x@y.example\n${sender.toLowerCase()}` });
      await until(page, () => !document.querySelector('.pictures-band'));
      dropRefusals(page);
    },
  },
  {
    name: 'reader: while the next message is on its way the last one is hidden and out of reach, and the next reuses its frame',
    open: { config: { bigInbox: 40 } },
    run: async (page) => {
      await listShown(page);
      const rowOf = (id) => page.locator(`.msg-row[data-id="${id}"]`);
      const subjectOf = (id) => page.evaluate((n) => window.__mock.store.detail(n).subject, id);
      const readerState = () =>
        page.evaluate(() => {
          const reader = document.querySelector('.reader-scroll');
          return { subject: document.querySelector('.reader-subject')?.textContent, hidden: getComputedStyle(reader).visibility === 'hidden', inert: reader.inert };
        });
      await rowOf(1).click();
      const first = await subjectOf(1);
      await until(page, (s) => document.querySelector('.reader-subject')?.textContent === s, first);
      await page.evaluate(() => {
        document.querySelector('.message-frame').dataset.mark = 'first';
        window.__mock.hold('get_message');
      });
      await rowOf(2).click();
      await until(page, () => window.__mock.heldCount('get_message') === 1);
      assert.deepEqual(await readerState(), { subject: first, hidden: true, inert: true });
      assert.equal(await page.locator('.reading-pane p.muted').count(), 0, 'no "Select a message" while opening');
      await page.evaluate(() => window.__mock.release('get_message', 0, true));
      await until(page, (s) => document.querySelector('.reader-subject')?.textContent === s, await subjectOf(2));
      assert.deepEqual(await readerState(), { subject: await subjectOf(2), hidden: false, inert: false });
      assert.equal(await page.evaluate(() => document.querySelector('.message-frame').dataset.mark), 'first');
    },
  },
  {
    name: 'reader: "Show pictures" holds for that message only: opening another hides them again',
    open: { config: { bigInbox: 40, settings: { remote_senders: '' } }, beforeLoad: letter({ html: remoteHtml, has_remote: true }) + 'window.__mock.patchDetail(2, ' + JSON.stringify({ html: remoteHtml, has_remote: true }) + ');', prepare: countPictures },
    run: async (page) => {
      await listShown(page);
      const rowOf = (id) => page.locator(`.msg-row[data-id="${id}"]`);
      await rowOf(1).click();
      await page.waitForSelector('.pictures-band');
      await page.click('.pictures-band button:has-text("Show pictures")');
      await until(page, () => !document.querySelector('.pictures-band'));
      await rowOf(2).click();
      await page.waitForSelector('.pictures-band');
      await rowOf(1).click();
      await page.waitForSelector('.pictures-band');
      dropRefusals(page);
    },
  },
  ...[
    ['a sender in the list', { remote_senders: 'x@y.example\n Ann@Pictures.example ' }],
    ['block_remote "0"', { block_remote: '0' }],
  ].map(([what, settings]) => ({
    name: `reader: ${what} shows web pictures at once`,
    open: messageWindow({ html: remoteHtml, has_remote: true, from: [{ name: 'Ann', addr: 'ann@pictures.example' }] }, { settings }),
    run: async (page) => {
      const requests = page.pictureRequests;
      await shown(page);
      await until(page, () => document.querySelector('.message-frame').contentDocument?.querySelector('meta[http-equiv]')?.getAttribute('content').includes('https: http:'));
      assert.equal(await page.locator('.pictures-band').count(), 0);
      await until((page), () => document.querySelector('.message-frame').contentDocument.getElementById('pic')?.naturalWidth > 0);
      assert.ok(requests.length >= 1);
    },
  })),
  {
    name: 'reader: the frame runs no script and no handler, and allows only same-origin access',
    open: messageWindow({
      html: '<p id="t">Text</p><script>parent.__pwned = 1</script><img src="x" onerror="parent.__pwned = 2"><a href="javascript:parent.__pwned=3" id="js">js</a><form action="https://e.example"><button id="f">go</button></form><a href="https://after.example/" id="w">web</a>',
    }),
    run: async (page) => {
      await shown(page);
      assert.equal(await page.locator('.message-frame').getAttribute('sandbox'), 'allow-same-origin');
      // The broken picture's error event has been dispatched once it is complete.
      await until(page, () => document.querySelector('.message-frame').contentDocument?.querySelector('img')?.complete);
      const frame = page.frameLocator('.message-frame');
      const formRefused = page.waitForEvent('console', (m) => m.text().startsWith('Blocked form submission'));
      await frame.locator('#js').click();
      await frame.locator('#f').click();
      await formRefused;
      // A web link clicked after them opens: the clicks before it have been handled.
      await frame.locator('#w').click();
      assert.deepEqual(await waitForCalls(page, 'open_external', 1), [{ url: 'https://after.example/' }]);
      assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
      assert.equal(await page.evaluate(() => document.querySelector('.message-frame').contentDocument.getElementById('t')?.textContent), 'Text');
      assert.deepEqual(await callsOf(page, 'open_external'), [{ url: 'https://after.example/' }]);
      // The frame's own policy goes with the page's problems: its refusals are the point here.
      page.problems.length = 0;
    },
  },
  {
    name: 'reader: links compose, open in the browser or do nothing; the tip warns of another site',
    open: messageWindow({
      from: [{ name: 'Bank', addr: 'news@mail.bank.example.co.uk' }],
      html: '<p><a id="m" href="mailto:ann%40example.com?subject=Hi">write</a> <a id="w" href="https://www.bank.example.co.uk/x">ours</a> <a id="o" href="http://203.0.113.9/pay">theirs</a> <a id="f" href="file:///etc/passwd">file</a> <a id="e">none</a></p>',
    }),
    run: async (page) => {
      await shown(page);
      const frame = page.frameLocator('.message-frame');
      await frame.locator('#m').click();
      const [compose] = await waitForCalls(page, 'open_compose', 1);
      assert.deepEqual(compose, { mode: 'new', id: null, accountId: 1, to: 'ann@example.com', stash: null });
      await frame.locator('#w').click();
      assert.deepEqual(await waitForCalls(page, 'open_external', 1), [{ url: 'https://www.bank.example.co.uk/x' }]);
      await frame.locator('#f').click();
      await frame.locator('#e').click();
      // The web link once more: once it has opened, the two clicks before it were handled.
      await frame.locator('#w').click();
      await waitForCalls(page, 'open_external', 2);
      assert.deepEqual(await callsOf(page, 'open_external'), [{ url: 'https://www.bank.example.co.uk/x' }, { url: 'https://www.bank.example.co.uk/x' }]);
      assert.equal((await callsOf(page, 'open_compose')).length, 1);

      await frame.locator('#w').hover();
      await until(page, () => document.querySelector('.link-tip')?.textContent === 'https://www.bank.example.co.uk/x');
      await frame.locator('#o').hover();
      await until(page, () => document.querySelector('.link-tip.warn'));
      assert.equal(await page.locator('.link-tip-warning').innerText(), 'Goes to 203.0.113.9, not example.co.uk where this was sent from');
      const [tip, link] = await page.evaluate(() => {
        const f = document.querySelector('.message-frame').getBoundingClientRect();
        const a = document.querySelector('.message-frame').contentDocument.getElementById('o').getBoundingClientRect();
        const t = document.querySelector('.link-tip').getBoundingClientRect();
        return [{ left: t.left, top: t.top }, { left: f.left + a.left, bottom: f.top + a.bottom }];
      });
      assert.equal(Math.round(tip.top), Math.round(link.bottom + 6));
      assert.equal(Math.round(tip.left), Math.round(link.left));
      await frame.locator('#m').hover();
      await until(page, () => document.querySelector('.link-tip')?.textContent === 'ann@example.com');
      await page.mouse.move(5, 5);
      await until(page, () => !document.querySelector('.link-tip'));
    },
  },
  ...[
    ['one short line gets a 60 px frame', '<p>Short</p>', 4],
    ['a document wider than the frame adds 18 px for the scroll bar', '<div style="width:3000px">wide</div><p>a</p><p>b</p><p>c</p>', 18],
  ].map(([what, html, extra]) => ({
    name: `reader: ${what}`,
    open: messageWindow({ html }),
    run: async (page) => {
      await shown(page);
      await until(
        (page),
        (x) => {
          const f = document.querySelector('.message-frame');
          const body = f.contentDocument?.body;
          return body && f.style.height === `${Math.max(60, Math.ceil(body.scrollHeight) + x)}px`;
        },
        extra,
      );
      if (extra === 4) assert.equal(await page.evaluate(() => document.querySelector('.message-frame').style.height), '60px');
    },
  })),
  {
    name: 'reader: attachment tiles open, save as, and show failures in the toast',
    open: messageWindow({
      attachments: [
        { index: 0, name: 'photo.jpg', mime: 'image/jpeg', size: 10239 },
        { index: 2, name: 'setup.exe', mime: 'application/octet-stream', size: 1048576 },
      ],
    }),
    run: async (page) => {
      await shown(page);
      const tiles = page.locator('.attachment-tile');
      assert.equal(await tiles.count(), 2);
      assert.equal(await tiles.nth(0).getAttribute('title'), 'Open photo.jpg');
      assert.equal(await tiles.nth(0).locator('.attachment-size').innerText(), '10.0 KB');
      assert.equal(await tiles.nth(1).locator('.attachment-size').innerText(), '1.0 MB');
      await tiles.nth(0).click();
      assert.deepEqual(await waitForCalls(page, 'open_attachment', 1), [{ id: 1, index: 0 }]);
      await tiles.nth(1).locator('[title="Save as…"]').click();
      assert.deepEqual(await waitForCalls(page, 'save_attachment', 1), [{ id: 1, index: 2 }]);
      assert.equal((await callsOf(page, 'open_attachment')).length, 1, 'saving does not open');
      const refusal = '"setup.exe" is a program or script, which can harm your computer, so Tanglewick will not open it. If you trust the sender, save it and open it yourself.';
      await page.evaluate((t) => window.__mock.failNext('open_attachment', t), refusal);
      await tiles.nth(1).focus();
      await page.keyboard.press('Enter');
      await until(page, (t) => document.querySelector('.toast')?.textContent === t, refusal);
    },
  },
  {
    name: 'message window: title, read mark, star, the draft band, and the More menu closing the window',
    open: messageWindow({ seen: false, draft: true, subject: 'Plans & <b>dates</b>' }),
    run: async (page) => {
      await shown(page);
      assert.equal(await page.locator('.reader-subject').innerText(), 'Plans & <b>dates</b>');
      const titles = await waitForCalls(page, 'window_set_title', 1);
      assert.deepEqual(titles.at(-1), { title: 'Plans & <b>dates</b> - Tanglewick' });
      assert.deepEqual(await waitForCalls(page, 'set_flag', 1), [{ ids: [1], flag: 'seen', value: true }]);
      assert.equal(await page.locator('.draft-band span').innerText(), 'This is a draft that has not been sent.');
      assert.equal(await page.locator('[title="Open in a separate window"]').count(), 0);
      await page.click('[title="Add star"]');
      await until(page, () => document.querySelector('[title="Remove star"]'));
      assert.deepEqual((await callsOf(page, 'set_flag')).at(-1), { ids: [1], flag: 'flagged', value: true });
      // The pointer still rests on the star just given: it shows in the
      // accent colour all the same, not in the hover's text colour.
      assert.equal(await page.locator('[title="Remove star"]').evaluate((b) => getComputedStyle(b).color), 'rgb(242, 106, 27)');
      await page.click('[title="More"]');
      const labels = await page.locator('.menu .menu-item').allInnerTexts();
      assert.deepEqual(labels.map((l) => l.trim()), ['Reply to all', 'Mark as unread', 'Archive', 'Mark as spam', 'Delete']);
      await page.click('.menu .menu-item:has-text("Delete")');
      assert.deepEqual(await waitForCalls(page, 'move_to_role', 1), [{ ids: [1], role: 'trash' }]);
      await waitForCalls(page, 'window_destroy', 1);
    },
  },
  {
    name: 'message window: a message that cannot be fetched shows the error in place of the reader',
    open: { query: '?view=message&id=99999999', config: { bigInbox: 40 } },
    run: async (page) => {
      await until(page, () => document.querySelector('.window-note')?.textContent === 'That is not available');
    },
  },
  {
    name: 'message window: a reply opens inline; closing it fetches the message again',
    open: messageWindow(),
    run: async (page) => {
      await shown(page);
      await page.click('[title="Reply (Ctrl+R)"]');
      await page.waitForSelector('.composer.inline');
      assert.deepEqual((await callsOf(page, 'compose_prepare'))[0], { mode: 'reply', id: 1, accountId: null, to: null });
      await until(page, () => document.querySelector('.composer [title="Send (Ctrl+Enter)"]')?.disabled === false);
      await page.click('.composer-head [title="Close"]');
      await shown(page);
      assert.equal((await callsOf(page, 'get_message')).length, 2);
      assert.deepEqual(await callsOf(page, 'open_compose'), []);
    },
  },
  {
    name: 'message window: with reply_window "1" a reply opens a compose window',
    open: messageWindow({}, { settings: { reply_window: '1' } }),
    run: async (page) => {
      await shown(page);
      await page.click('[title="Reply (Ctrl+R)"]');
      const [call] = await waitForCalls(page, 'open_compose', 1);
      assert.deepEqual(call, { mode: 'reply', id: 1, accountId: 1, to: null, stash: null });
    },
  },
  {
    name: 'main view: Ctrl+R inside the message frame reaches the page’s shortcut',
    open: { config: { bigInbox: 40, settings: { reply_window: '1' } } },
    run: async (page) => {
      await listShown(page);
      await page.locator('.msg-row[data-id="1"]').click();
      await shown(page);
      await until(page, () => document.querySelector('.message-frame').contentDocument?.body?.textContent);
      await page.frameLocator('.message-frame').locator('body').click();
      await page.keyboard.press('Control+r');
      const [call] = await waitForCalls(page, 'open_compose', 1);
      assert.equal(call.mode, 'reply');
      assert.equal(call.id, 1);
    },
  },
];
