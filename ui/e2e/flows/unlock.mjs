// The unlock window: the state it polls, the recovery key typed in, and
// starting again without it.
import { assert, callsOf, text, until, waitForCalls } from './helpers.mjs';

const unlockPage = (state = 'unlock', extra = {}) => ({ query: '?view=unlock', config: { unlock: { state } }, ...extra });
const setState = (page, state) => page.evaluate((s) => (window.__mock.unlock.state = s), state);
const heading = (page) => text(page, '.unlock-step h1');
const paragraphs = (page) => page.$$eval('.unlock-step p', (ps) => ps.map((p) => p.textContent));
const closeButton = (page) => page.locator('[title="Close Tanglewick"]');
const field = (page) => page.locator('.unlock-code');
const unlockButton = (page) => page.locator('.unlock-actions .button.primary');
const fieldFocused = (page) => page.evaluate(() => document.activeElement?.classList.contains('unlock-code') === true);

export const unlockTests = [
  {
    name: 'unlock page: asks for the state at once and every 700 ms, keeps the last on a failure, and shows encrypting, failed and unlock',
    open: unlockPage('encrypting', { clock: true }),
    run: async (page) => {
      await until(page, () => document.querySelector('.unlock-step h1')?.textContent === 'Encrypting your mail');
      const asked = (await callsOf(page, 'unlock_state')).length;
      await page.clock.runFor(700);
      assert.equal((await callsOf(page, 'unlock_state')).length, asked + 1);
      await page.clock.runFor(1400);
      assert.equal((await callsOf(page, 'unlock_state')).length, asked + 3);

      assert.deepEqual(await paragraphs(page), [
        'Tanglewick now encrypts everything it keeps on this computer. This happens only once, and takes a few seconds, or about a minute for a very large mailbox.',
      ]);
      assert.equal(await closeButton(page).count(), 0, 'no way out while the mail is being encrypted');
      const stripe = await page.locator('.endless-stripe').evaluate((el) => [getComputedStyle(el).animationDuration, getComputedStyle(el).animationIterationCount]);
      assert.deepEqual(stripe, ['1.4s', 'infinite']);

      // A failed ask leaves what is shown.
      await page.evaluate(() => window.__mock.failNext('unlock_state', 'Tanglewick is busy'));
      await setState(page, 'failed:  could not read the key file');
      await page.clock.runFor(700);
      assert.equal(await heading(page), 'Encrypting your mail');
      await page.clock.runFor(700);
      assert.equal(await heading(page), 'Tanglewick could not open');
      assert.deepEqual(await paragraphs(page), ['could not read the key file']);
      await closeButton(page).click();
      await waitForCalls(page, 'quit_app', 1);

      await setState(page, 'unlock');
      await page.clock.runFor(700);
      assert.equal(await heading(page), 'Unlock your mail');
      assert.equal(await fieldFocused(page), true, 'the key field takes focus when the state becomes "unlock"');
    },
  },
  {
    name: 'unlock page: the key shows in upper case; a wrong key shows its error and the field takes focus again; Enter unlocks',
    open: unlockPage(),
    run: async (page) => {
      await field(page).waitFor();
      assert.equal(await heading(page), 'Unlock your mail');
      assert.deepEqual(await paragraphs(page), [
        'The key that unlocks the mail on this computer is missing. That happens when Linux has been reinstalled, this drive has moved to another computer, or you are signed in to a different user account.',
        'Type the recovery key you saved when you set up Tanglewick.',
      ]);
      assert.deepEqual(
        await field(page).evaluate((f) => [f.placeholder, f.spellcheck, f.autocomplete, getComputedStyle(f).textAlign, getComputedStyle(f).fontFamily]),
        ['XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX', false, 'off', 'center', 'ui-monospace, "Cascadia Mono", Consolas, monospace'],
      );
      assert.equal(await fieldFocused(page), true);
      assert.equal(await unlockButton(page).innerText(), 'Unlock');
      assert.equal(await unlockButton(page).isDisabled(), true);
      await field(page).pressSequentially('   ');
      assert.equal(await unlockButton(page).isDisabled(), true, 'blank is nothing to try');
      await page.keyboard.press('Enter');
      assert.deepEqual(await callsOf(page, 'unlock_store'), []);

      await field(page).fill('');
      await field(page).pressSequentially('k7qf 2m9d xr4t 8wpl c3vn h6jb y5zz');
      assert.equal(await field(page).inputValue(), 'K7QF 2M9D XR4T 8WPL C3VN H6JB Y5ZZ');
      await page.evaluate(() => window.__mock.hold('unlock_store'));
      await unlockButton(page).click();
      assert.equal(await unlockButton(page).innerText(), 'Unlocking…');
      assert.equal(await unlockButton(page).isDisabled(), true);
      await page.evaluate(() => window.__mock.release('unlock_store', 0, true));
      await until(page, () => document.querySelector('.unlock-error')?.textContent === 'That recovery key has a typo. Check each character against the one you saved.');
      assert.equal(await unlockButton(page).innerText(), 'Unlock');
      assert.equal(await fieldFocused(page), true, 'the field takes focus again after a failure');

      await field(page).fill('k7qf-2m9d-xr4t-8wpl-c3vn-h6jb-y5zs');
      await page.keyboard.press('Enter');
      assert.deepEqual((await waitForCalls(page, 'unlock_store', 2))[1], { code: 'K7QF-2M9D-XR4T-8WPL-C3VN-H6JB-Y5ZS' });
      await until(page, () => !document.querySelector('.unlock-error'));
    },
  },
  {
    name: 'unlock page: without the key the second step explains starting again; Back returns; a failed start shows its text',
    open: unlockPage(),
    run: async (page) => {
      await field(page).waitFor();
      await page.click("text=I don't have the recovery key");
      assert.equal(await heading(page), 'Start again without the key?');
      assert.deepEqual(await paragraphs(page), [
        'Tanglewick starts with nothing on this computer. Add your accounts again and your mail is downloaded again from your email provider.',
        'Mail kept only on this computer and unsent drafts cannot be read without the recovery key. They are moved to a folder named "Locked mail, set aside…" in Tanglewick\'s folder, in case the key turns up later.',
      ]);
      assert.equal(await text(page, '.unlock-step strong'), 'Mail kept only on this computer and unsent drafts cannot be read without the recovery key.');
      const buttons = page.locator('.unlock-actions button');
      assert.deepEqual(await buttons.allInnerTexts(), ['Back', 'Start again']);
      assert.equal(await buttons.nth(1).getAttribute('class'), 'button danger');
      await buttons.nth(0).click();
      assert.equal(await heading(page), 'Unlock your mail');
      assert.equal(await fieldFocused(page), true);

      await page.click("text=I don't have the recovery key");
      await page.evaluate(() => {
        window.__mock.hold('start_again');
        window.__mock.failNext('start_again', 'Could not move the old mail aside: Permission denied');
      });
      await buttons.nth(1).click();
      assert.deepEqual(await buttons.allInnerTexts(), ['Back', 'Starting…']);
      assert.deepEqual([await buttons.nth(0).isDisabled(), await buttons.nth(1).isDisabled()], [true, true]);
      await page.evaluate(() => window.__mock.release('start_again', 0, true));
      await until(page, () => document.querySelector('.unlock-error')?.textContent === 'Could not move the old mail aside: Permission denied');
      assert.deepEqual(await buttons.allInnerTexts(), ['Back', 'Start again']);
      await buttons.nth(1).click();
      await waitForCalls(page, 'start_again', 2);
      assert.equal(await closeButton(page).count(), 1);
    },
  },
];
