// The composer in its own window and inline in the reading pane.
import { assert, callsOf, inboxView, listShown, sideItem, until, viewShown, waitForCalls } from './helpers.mjs';

const composeWindow = (query, config = {}) => ({ query: `?view=compose${query}`, config: { bigInbox: 40, ...config } });
const ready = (page) => until(page, () => document.querySelector('.composer [title="Send (Ctrl+Enter)"]')?.disabled === false);
const saved = (page) => page.evaluate(() => window.__mock.compose.saved);
const sent = (page) => page.evaluate(() => window.__mock.compose.sent);
const draftsView = { ...inboxView, role: 'drafts' };
const status = (page) => page.locator('.composer-status').innerText();
const closeQuestion = (page) => page.locator('.dialog[aria-label="Save this message as a draft?"]');

/** Opens the first message in the main view and answers it in the reading pane. */
async function replyInline(page) {
  await listShown(page);
  await page.locator('.msg-row[data-id="1"]').click();
  await page.waitForSelector('.reader-subject');
  await page.click('.reader [title="Reply (Ctrl+R)"]');
}

export const composeTests = [
  {
    name: 'compose: a new message focuses To; suggestions are asked for the entry after the last comma and taken with Enter',
    open: composeWindow('&account=2&to='),
    run: async (page) => {
      await ready(page);
      await until(page, () => document.activeElement?.closest('.recipient-row')?.textContent.startsWith('To'));
      await page.keyboard.type('bob@costa.example, ann');
      const asked = await waitForCalls(page, 'suggest_contacts', 1);
      assert.deepEqual(asked.at(-1), { q: 'ann' });
      await page.waitForSelector('.suggestion');
      assert.deepEqual(await page.locator('.suggestion .suggestion-name').allInnerTexts(), ['Ann Lee', 'Annika Berg', 'Lee, Ann']);
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      const to = page.locator('.recipient-row input').first();
      assert.equal(await to.inputValue(), 'bob@costa.example, Ann Lee <ann.lee@example.com>, ');
      assert.equal(await page.locator('.suggestion').count(), 0);
      await page.keyboard.type('lee');
      await until(page, () => document.querySelectorAll('.suggestion').length === 2);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Tab');
      assert.equal(await to.inputValue(), 'bob@costa.example, Ann Lee <ann.lee@example.com>, "Lee, Ann" <ann@lee.example>, ');
      await page.keyboard.type('x');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('.close-question, .dialog').count(), 0);
      assert.deepEqual((await callsOf(page, 'compose_prepare'))[0], { mode: 'new', id: null, accountId: 2, to: '' });
    },
  },
  {
    name: 'compose: a reply puts the caret before the quotation and titles the window by its subject',
    open: composeWindow('&mode=reply&id=1'),
    run: async (page) => {
      await ready(page);
      await until(page, () => document.activeElement?.classList.contains('editor-area'));
      const caret = await page.evaluate(() => {
        const r = getSelection().getRangeAt(0);
        const area = document.querySelector('.editor-area');
        const before = document.createRange();
        before.setStart(area, 0);
        before.setEnd(r.startContainer, r.startOffset);
        return before.toString().length;
      });
      assert.equal(caret, 0);
      const subject = await page.evaluate(() => `Re: ${window.__mock.store.detail(1).subject}`);
      assert.equal(await page.locator('.window-bar-title span').innerText(), subject);
      const titles = await waitForCalls(page, 'window_set_title', 1);
      assert.deepEqual(titles.at(-1), { title: `${subject} - Tanglewick` });
      assert.equal(await page.locator('.composer-head').count(), 0);
    },
  },
  {
    name: 'compose: bold, a link and new lines are saved as tags and div paragraphs, never inline styles',
    open: composeWindow('&to=ann.lee%40example.com&subject='),
    run: async (page) => {
      await ready(page);
      await until(page, () => document.activeElement?.classList.contains('editor-area'));
      await page.keyboard.type('Hello ');
      await page.keyboard.press('Control+b');
      await page.keyboard.type('world');
      await page.keyboard.press('Control+b');
      await page.keyboard.press('Enter');
      await page.keyboard.type('See ');
      await page.click('[title="Insert link"]');
      await until(page, () => document.activeElement?.classList.contains('link-input'));
      assert.equal(await page.locator('.link-input').inputValue(), 'https://');
      await page.fill('.link-input', 'ftp://files.example');
      await page.keyboard.press('Enter');
      await until(page, () => document.querySelector('.link-popup-error')?.textContent === 'Links must start with https://, http:// or mailto:');
      await page.fill('.link-input', 'example.com/plan');
      await page.click('.link-popup button:has-text("Add link")');
      await until(page, () => !document.querySelector('.link-popup'));
      await page.keyboard.type(' now ');
      await page.click('[title="Insert link"]');
      await page.fill('.link-input', 'example.com/"q"<x>');
      await page.keyboard.press('Enter');
      assert.deepEqual(
        await page.evaluate(() => [...document.querySelectorAll('.editor-area a')].map((a) => [a.getAttribute('href'), a.textContent])),
        [
          ['https://example.com/plan', 'https://example.com/plan'],
          ['https://example.com/%22q%22<x>', 'https://example.com/"q"<x>'],
        ],
      );
      // Selected text made bold through the tool row keeps the selection.
      await page.keyboard.press('Shift+Home');
      await page.click('[title="Italic (Ctrl+I)"]');
      await page.keyboard.press('Control+s');
      await until(page, () => window.__mock.compose.saved.length === 1);
      const [draft] = await saved(page);
      assert.match(draft.html, /<b>world<\/b>/);
      assert.match(draft.html, /<a href="https:\/\/example\.com\/plan">https:\/\/example\.com\/plan<\/a>/);
      assert.match(draft.html, /<div><i>See/);
      assert.doesNotMatch(draft.html, /style=|<span/);
      assert.equal(draft.to, 'ann.lee@example.com');
      assert.match(await status(page), /^Draft saved at \d\d:\d\d$/);
      // The next save replaces the stored draft.
      await page.keyboard.type('!');
      assert.equal(await status(page), '');
      await page.click('button:has-text("Save draft")');
      await until(page, () => window.__mock.compose.saved.length === 2);
      assert.equal((await saved(page))[1].draft_id, 900001);
    },
  },
  {
    name: 'compose: Send needs a recipient, a Bcc alone will do, and the window closes after it went out',
    open: composeWindow('&mode=new&account=1'),
    run: async (page) => {
      await ready(page);
      await page.click('button:has-text("Send")');
      assert.equal(await status(page), 'Add at least one recipient.');
      assert.deepEqual(await callsOf(page, 'send_message'), []);
      await page.click('button:has-text("Cc / Bcc")');
      assert.equal(await page.locator('.cc-toggle').count(), 0);
      await page.locator('.recipient-row', { hasText: 'Bcc' }).locator('input').fill('hidden@example.com');
      await page.evaluate(() => window.__mock.failNext('send_message', 'The mail server refused the message: 550 no'));
      await page.keyboard.press('Control+Enter');
      await until(page, () => document.querySelector('.composer-status')?.textContent === 'The mail server refused the message: 550 no');
      assert.equal(await page.locator('button:has-text("Send")').isDisabled(), false);
      await page.click('button:has-text("Send")');
      await waitForCalls(page, 'window_destroy', 1);
      const [draft] = await sent(page);
      assert.equal(draft.bcc, 'hidden@example.com');
      assert.equal(draft.account_id, 1);
    },
  },
  {
    name: 'compose: a message that went out but whose copy failed closes the composer, warns, and offers no second send',
    open: composeWindow('&to=ann.lee%40example.com'),
    run: async (page) => {
      await ready(page);
      await page.evaluate(() => window.__mock.answerNext('send_message', { warnings: ['Your message was sent, but its copy could not be kept in Sent'] }));
      await page.click('button:has-text("Send")');
      await until(page, () => document.querySelector('.toast')?.textContent === 'Your message was sent, but its copy could not be kept in Sent');
      assert.equal(await page.locator('button:has-text("Send")').count(), 0);
      assert.equal(await page.locator('.window-note').innerText(), 'Your message was sent.');
      assert.equal((await callsOf(page, 'send_message')).length, 1);
      await page.keyboard.press('Control+Enter');
      await page.click('.window-bar [title="Close"]');
      await waitForCalls(page, 'window_destroy', 1);
    },
  },
  {
    name: 'compose: an untouched reply closes at once on the window manager’s close request',
    open: composeWindow('&mode=reply&id=1'),
    run: async (page) => {
      await ready(page);
      await page.evaluate(() => window.__mock.emit('window-close-requested', null));
      await waitForCalls(page, 'window_destroy', 1);
    },
  },
  {
    name: 'compose: the close question keeps writing, and a failed save keeps the composer open',
    open: composeWindow('&mode=reply&id=1'),
    run: async (page) => {
      await ready(page);
      await until(page, () => document.activeElement?.classList.contains('editor-area'));
      await page.keyboard.type('x');
      await page.click('.window-bar [title="Close"]');
      await page.waitForSelector('.dialog[aria-label="Save this message as a draft?"]');
      assert.equal(await page.locator('.dialog-text').innerText(), 'It has changes that have not been saved.');
      assert.deepEqual(await page.locator('.dialog-foot button').allInnerTexts(), ['Keep writing', "Don't save", 'Save draft']);
      await page.keyboard.press('Escape');
      await until(page, () => !document.querySelector('.dialog'));
      await page.evaluate(() => window.__mock.emit('window-close-requested', null));
      await page.waitForSelector('.dialog');
      await page.evaluate(() => window.__mock.failNext('save_draft', 'This account has no Drafts folder'));
      await page.click('.dialog-foot button:has-text("Save draft")');
      await until(page, () => document.querySelector('.dialog-error')?.textContent === 'This account has no Drafts folder');
      assert.deepEqual(await callsOf(page, 'window_destroy'), []);
      await page.click('.dialog-foot button:has-text("Save draft")');
      await waitForCalls(page, 'window_destroy', 1);
      assert.equal((await saved(page)).length, 1);
    },
  },
  {
    name: 'compose: "Add at least one recipient." goes once a recipient is added, and the close question shows only its own text',
    open: composeWindow('&mode=new&account=1'),
    run: async (page, app) => {
      await ready(page);
      // To, Cc and Bcc each count as a recipient; blank text does not.
      await page.click('button:has-text("Cc / Bcc")');
      for (const field of ['To', 'Cc', 'Bcc']) {
        const input = page.locator('.recipient-row', { hasText: new RegExp(`^${field}`) }).locator('input');
        await page.click('button:has-text("Send")');
        assert.equal(await status(page), 'Add at least one recipient.', field);
        await input.fill('   ');
        assert.equal(await status(page), 'Add at least one recipient.', `${field} with spaces`);
        await input.fill('ann@example.com');
        assert.equal(await status(page), '', field);
        // Taking it away again asks nothing until the next Send.
        await input.fill('');
        assert.equal(await status(page), '', `${field} emptied`);
      }
      await page.click('button:has-text("Send")');
      await page.locator('.editor-area').click();
      await page.keyboard.type('Half a thought');
      assert.equal(await status(page), 'Add at least one recipient.', 'the text is no recipient');
      await page.click('.window-bar [title="Close"]');
      const question = closeQuestion(page);
      await question.waitFor();
      assert.equal(await question.locator('.dialog-body').innerText(), 'It has changes that have not been saved.');
      assert.equal(await question.locator('.dialog-error').innerText(), '');
      assert.doesNotMatch(await question.innerText(), /recipient/);

      // A failed save is the question's own: shown in its foot, on a line of
      // its own above the buttons, and also left in the composer's red line.
      const failure = 'The draft could not be saved because the Drafts folder of this account is full';
      await page.evaluate((t) => window.__mock.failNext('save_draft', t), failure);
      await question.locator('button:has-text("Save draft")').click();
      await until(page, (t) => document.querySelector('.dialog-error')?.textContent === t, failure);
      const [errorBox, dialogBox] = [await question.locator('.dialog-error').boundingBox(), await question.boundingBox()];
      assert.ok(errorBox.width >= dialogBox.width - 40 - 1, `the error is squeezed: ${errorBox.width} of ${dialogBox.width}`);
      const tops = await question.locator('.dialog-foot button').evaluateAll((buttons) => buttons.map((b) => b.getBoundingClientRect().top));
      assert.equal(new Set(tops).size, 1, 'the buttons share one line');
      assert.ok(tops[0] >= errorBox.y + errorBox.height, 'the buttons are under the error');
      await app.shot(page, 'compose-close-question-failed-save');
      await question.locator('button:has-text("Keep writing")').click();
      await until(page, () => !document.querySelector('.dialog'));
      assert.equal(await status(page), failure);
      // Asked again, the question starts without the earlier failure.
      await page.click('.window-bar [title="Close"]');
      await question.waitFor();
      assert.equal(await question.locator('.dialog-error').innerText(), '');
      await question.locator('button:has-text("Save draft")').click();
      await waitForCalls(page, 'window_destroy', 1);
    },
  },
  {
    name: 'compose: a failed send keeps its text while the draft is changed and goes with the next attempt; so does a failed attach',
    open: composeWindow('&to=ann.lee%40example.com'),
    run: async (page) => {
      await ready(page);
      const refused = 'The mail server refused the message: 550 ann.lee@example.com: no such user';
      await page.evaluate((t) => window.__mock.failNext('send_message', t), refused);
      await page.click('button:has-text("Send")');
      await until(page, (t) => document.querySelector('.composer-status')?.textContent === t, refused);
      const to = page.locator('.recipient-row', { hasText: 'To' }).locator('input');
      await to.fill('ann.lea@example.com');
      await page.locator('.compose-label', { hasText: 'Subject' }).locator('input').fill('Plans');
      assert.equal(await status(page), refused, 'the reason stays while it is being put right');
      await page.evaluate(() => window.__mock.failNext('pick_attachments', 'That file could not be read'));
      await page.click('[title="Attach files"]');
      await until(page, () => document.querySelector('.composer-status')?.textContent === 'That file could not be read');
      await page.click('[title="Attach files"]');
      await until(page, () => document.querySelectorAll('.attachment-chip').length === 1);
      assert.equal(await status(page), '');
      await page.click('button:has-text("Send")');
      await waitForCalls(page, 'window_destroy', 1);
      assert.equal((await sent(page))[0].to, 'ann.lea@example.com');
    },
  },
  {
    name: 'compose: with no account to send from, Send and Save say so and the close question does not repeat it',
    open: { ...composeWindow('&to=ann.lee%40example.com'), beforeLoad: "window.__mock.answerNext('get_accounts', []);" },
    run: async (page) => {
      await ready(page);
      await page.click('button:has-text("Send")');
      assert.equal(await status(page), 'Choose an account to send from.');
      await page.locator('.editor-area').click();
      await page.keyboard.type('x');
      await page.click('.window-bar [title="Close"]');
      const question = closeQuestion(page);
      await question.waitFor();
      assert.equal(await question.locator('.dialog-error').innerText(), '');
      await question.locator('button:has-text("Save draft")').click();
      await until(page, () => document.querySelector('.dialog-error')?.textContent === 'Choose an account to send from.');
      assert.deepEqual(await callsOf(page, 'save_draft'), []);
      await question.locator('button:has-text("Don\'t save")').click();
      await waitForCalls(page, 'window_destroy', 1);
    },
  },
  {
    name: 'compose: files from the dialog and dropped on the window are attached once each, and removable',
    open: composeWindow('&mode=forward&id=1'),
    run: async (page) => {
      await ready(page);
      await page.click('[title="Attach files"]');
      await until(page, () => document.querySelectorAll('.attachment-chip').length === 1);
      await page.click('[title="Attach files"]');
      await waitForCalls(page, 'pick_attachments', 2);
      await page.evaluate(() => window.__mock.emit('file-drop', { type: 'drop', paths: ['/home/mara/Documents/plan.pdf', '/home/mara/photo.jpg', '/home/mara/'] }));
      assert.deepEqual(await waitForCalls(page, 'file_info', 1), [{ paths: ['/home/mara/Documents/plan.pdf', '/home/mara/photo.jpg', '/home/mara/'] }]);
      await until(page, () => document.querySelectorAll('.attachment-chip').length === 2);
      assert.deepEqual(await page.locator('.attachment-chip .chip-name').allInnerTexts(), ['plan.pdf', 'photo.jpg']);
      assert.equal(await page.locator('.attachment-chip').first().getAttribute('title'), '/home/mara/Documents/plan.pdf');
      await page.locator('.attachment-chip').first().locator('[title="Remove"]').click();
      assert.deepEqual(await page.locator('.attachment-chip .chip-name').allInnerTexts(), ['photo.jpg']);
    },
  },
  {
    name: 'compose: a stashed draft fills the fields and counts as changed',
    open: {
      ...composeWindow('&mode=stash&stash=k1'),
      beforeLoad: `window.__mock.compose.stash.set('k1', ${JSON.stringify({ account_id: 2, to: 'ann.lee@example.com', cc: '', bcc: 'b@c.example', subject: 'Moved', html: '<div>Half <b>written</b></div>', attachments: [], in_reply_to: 'x@y', references: 'x@y', reply_to_id: 7, draft_id: null })});`,
    },
    run: async (page) => {
      await ready(page);
      assert.deepEqual(await callsOf(page, 'compose_prepare'), []);
      assert.equal(await page.locator('.recipient-row', { hasText: 'Bcc' }).locator('input').inputValue(), 'b@c.example');
      assert.equal(await page.locator('.editor-area').innerHTML(), '<div>Half <b>written</b></div>');
      await page.evaluate(() => window.__mock.emit('window-close-requested', null));
      await page.waitForSelector('.dialog');
      await page.click('.dialog-foot button:has-text("Don\'t save")');
      await waitForCalls(page, 'window_destroy', 1);
    },
  },
  {
    name: 'compose: a key no longer stored starts a new message',
    open: composeWindow('&mode=stash&stash=gone'),
    run: async (page) => {
      await ready(page);
      assert.deepEqual(await callsOf(page, 'stash_take'), [{ key: 'gone' }]);
      assert.deepEqual(await callsOf(page, 'compose_prepare'), [{ mode: 'new', id: null, accountId: null, to: null }]);
    },
  },
  {
    name: 'compose: pictures are inserted from the dialog and from pasted files; Discard removes the saved draft',
    open: composeWindow('&to=a%40b.example'),
    run: async (page) => {
      await ready(page);
      await page.click('[title="Insert picture into the message"]');
      await until(page, () => document.querySelector('.editor-area img')?.getAttribute('src').startsWith('data:image/png;base64,'));
      await page.evaluate(async () => {
        const bytes = Uint8Array.from(atob('R0lGODlhAQABAAAAACw='), (c) => c.charCodeAt(0));
        const data = new DataTransfer();
        data.items.add(new File([bytes], 'p.gif', { type: 'image/gif' }));
        document.querySelector('.editor-area').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      });
      await until(page, () => document.querySelectorAll('.editor-area img').length === 2);
      assert.ok(await page.evaluate(() => document.querySelectorAll('.editor-area img')[1].src.startsWith('data:image/gif;base64,') || document.querySelectorAll('.editor-area img')[0].src.startsWith('data:image/gif;base64,')));
      await page.keyboard.press('Control+s');
      await until(page, () => window.__mock.compose.saved.length === 1);
      await page.click('[title="Discard this message"]');
      await waitForCalls(page, 'window_destroy', 1);
      assert.deepEqual(await page.evaluate(() => window.__mock.compose.discarded), [900001]);
    },
  },
  {
    name: 'inline: a reply opens in the reading pane, moves to its own window through the stash, and closes at once untouched',
    open: { config: { bigInbox: 40 } },
    run: async (page) => {
      await replyInline(page);
      await page.waitForSelector('.composer.inline');
      assert.equal(await page.locator('.composer-head h2').innerText(), 'Reply');
      await ready(page);
      await page.click('.composer-head [title="Open in a separate window"]');
      const [put] = await waitForCalls(page, 'stash_put', 1);
      assert.equal(put.value.reply_to_id, 1);
      const [open] = await waitForCalls(page, 'open_compose', 1);
      assert.deepEqual(open, { mode: 'stash', id: null, accountId: null, to: null, stash: '00000000-0000-4000-8000-000000000001' });
      await until(page, () => !document.querySelector('.composer') && document.querySelector('.reader-subject'));
      await page.click('.reader [title="Forward"]');
      await ready(page);
      assert.equal(await page.locator('.composer-head h2').innerText(), 'Forward');
      await page.click('.composer-head [title="Close"]');
      await until(page, () => !document.querySelector('.composer') && document.querySelector('.reader-subject'));
    },
  },
  {
    name: 'inline: unsaved text is saved as a draft before another message or view takes the pane; a failed save keeps it',
    open: { config: { bigInbox: 40 } },
    run: async (page) => {
      await replyInline(page);
      await ready(page);
      await until(page, () => document.activeElement?.classList.contains('editor-area'));
      await page.keyboard.type('Sounds good');
      await page.evaluate(() => window.__mock.failNext('save_draft', 'This account has no Drafts folder'));
      await page.click('.side-item:has-text("Sent")');
      await until(page, () => document.querySelector('.composer-status')?.textContent === 'This account has no Drafts folder');
      assert.ok((await page.innerText('.list-title')).startsWith('Inbox'), 'the view stays when the save failed');
      await page.locator('.msg-row[data-id="2"]').click();
      await until(page, () => document.querySelector('.toast')?.textContent === 'Your message was saved to Drafts.');
      await until(page, () => !document.querySelector('.composer') && document.querySelector('.msg-row.selected')?.dataset.id === '2');
      const [draft] = await saved(page);
      assert.match(draft.html, /^Sounds good|^<div>Sounds good/);
      assert.equal(draft.reply_to_id, 1);
    },
  },
  {
    name: 'compose: a failed start shows its text and leaves a working editor',
    open: { ...composeWindow('&mode=reply&id=1'), beforeLoad: "window.__mock.failNext('compose_prepare', 'That message is no longer available');" },
    run: async (page) => {
      await ready(page);
      assert.equal(await status(page), 'That message is no longer available');
      assert.equal(await page.locator('.editor-area').innerHTML(), '<div><br></div>');
    },
  },
  {
    name: 'routing: Ctrl+R, the row menu\u2019s replies, Edit draft and a double-clicked draft open in the reading pane',
    open: { config: { bigInbox: 40 } },
    run: async (page) => {
      const inlineAs = async (title, mode, id) => {
        await page.waitForSelector('.composer.inline');
        await ready(page);
        assert.equal(await page.locator('.composer-head h2').innerText(), title);
        assert.deepEqual((await callsOf(page, 'compose_prepare')).at(-1), { mode, id, accountId: null, to: null });
        assert.equal(await page.locator('.msg-row.selected').getAttribute('data-id'), String(id));
        await page.click('.composer-head [title="Close"]');
        await until(page, () => !document.querySelector('.composer'));
      };
      await listShown(page);
      await page.locator('.msg-row[data-id="1"]').click();
      await page.waitForSelector('.reader-subject');
      await page.keyboard.press('Control+r');
      await inlineAs('Reply', 'reply', 1);
      await page.locator('.msg-row[data-id="2"]').click({ button: 'right' });
      await page.click('.menu-item:has-text("Reply to all")');
      await inlineAs('Reply', 'reply_all', 2);
      await sideItem(page, 'Drafts').click();
      await viewShown(page, draftsView);
      const drafts = await page.$$eval('.msg-row', (rows) => rows.map((r) => Number(r.dataset.id)));
      await page.locator(`.msg-row[data-id="${drafts[0]}"]`).click({ button: 'right' });
      await page.click('.menu-item:has-text("Edit draft")');
      await inlineAs('Draft', 'draft', drafts[0]);
      await page.locator(`.msg-row[data-id="${drafts[1]}"]`).dblclick();
      await inlineAs('Draft', 'draft', drafts[1]);
      assert.deepEqual(await callsOf(page, 'open_compose'), []);
    },
  },
  {
    name: 'routing: with reply_window "1" the same ways in open compose windows',
    open: { config: { bigInbox: 40, settings: { reply_window: '1' } } },
    run: async (page) => {
      await listShown(page);
      await page.locator('.msg-row[data-id="1"]').click();
      await page.waitForSelector('.reader-subject');
      await page.keyboard.press('Control+r');
      await page.locator('.msg-row[data-id="2"]').click({ button: 'right' });
      await page.click('.menu-item:has-text("Forward")');
      await page.click('.reader [title="Reply (Ctrl+R)"]');
      await sideItem(page, 'Drafts').click();
      await viewShown(page, draftsView);
      const draft = Number(await page.locator('.msg-row').first().getAttribute('data-id'));
      await page.locator(`.msg-row[data-id="${draft}"]`).click({ button: 'right' });
      await page.click('.menu-item:has-text("Edit draft")');
      const opened = await waitForCalls(page, 'open_compose', 4);
      assert.deepEqual(opened.map((c) => [c.mode, c.id, c.accountId, c.stash]), [
        ['reply', 1, null, null],
        ['forward', 2, null, null],
        ['reply', 2, null, null],
        ['draft', draft, null, null],
      ]);
      assert.equal(await page.locator('.composer').count(), 0);
    },
  },
];
