// Reading and driving the main view in the flow tests.
import assert from 'node:assert/strict';

export { assert };

/** Waits until `fn` (run in the page) returns a truthy value; returns it. */
export async function until(page, fn, arg, timeout = 120_000) {
  const handle = await page.waitForFunction(fn, arg, { timeout, polling: 'raf' });
  return handle.jsonValue();
}

/** The rows drawn now, top to bottom, with what their cells say. */
export function drawnRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.msg-row')]
      .map((el) => ({
        id: Number(el.dataset.id),
        top: el.getBoundingClientRect().top,
        selected: el.classList.contains('selected'),
        unread: el.classList.contains('unread'),
        from: el.querySelector('.from')?.textContent ?? null,
        subject: el.querySelector('.subject')?.textContent ?? null,
        preview: el.querySelector('.preview')?.textContent ?? null,
      }))
      .sort((a, b) => a.top - b.top),
  );
}

/** The arguments of every call of `cmd` the page made so far. */
export function callsOf(page, cmd) {
  return page.evaluate((c) => window.__mock.callsOf(c).map((x) => x.args), cmd);
}

export async function waitForCalls(page, cmd, count) {
  await until(page, ([c, n]) => window.__mock.callsOf(c).length >= n, [cmd, count]);
  return callsOf(page, cmd);
}

/** Waits for the first rows of the list. */
export async function listShown(page) {
  await page.waitForSelector('.msg-row');
}

/** The number of rows the list holds (not only the drawn ones). */
export function heldRows(page) {
  return page.evaluate(() => document.querySelector('.list-body').offsetHeight / 38);
}

export function text(page, selector) {
  return page.locator(selector).first().innerText();
}

/** Scrolls the list to its bottom until it holds at least `count` rows. */
export async function scrollUntilHeld(page, count) {
  for (;;) {
    const held = await heldRows(page);
    if (held >= count) return held;
    await page.evaluate(() => {
      const el = document.querySelector('.list-scroll');
      el.scrollTop = el.scrollHeight;
    });
    await until(page, (n) => document.querySelector('.list-body').offsetHeight / 38 > n, held);
  }
}

/** Brings row `index` (from 0) into view and answers its locator. */
export async function showRow(page, index) {
  await page.evaluate((i) => {
    const el = document.querySelector('.list-scroll');
    el.scrollTop = Math.max(0, i * 38 - 200);
  }, index);
  await page.waitForFunction((i) => document.querySelector(`.msg-row[aria-rowindex="${i + 2}"]`) !== null, index);
  return rowAt(page, index);
}

export function sideItem(page, label) {
  return page.locator('.side-item', { has: page.locator('.side-label', { hasText: new RegExp(`^${label}$`) }) }).first();
}

/** The mock's rows of a view in its order (for expectations). */
export function mockRows(page, view) {
  return page.evaluate((v) => window.__mock.store.rows(v).map((m) => ({ id: m.id, subject: m.subject, size: m.size, seen: m.seen })), view);
}

export const inboxView = { account_id: null, kind: 'role', role: 'inbox', folder_id: null, sort: 'date', desc: true };

/** Waits until the list shows the first row of `view` (by the mock's order). */
export async function viewShown(page, view) {
  const [first] = await mockRows(page, view);
  await until(page, (id) => document.querySelector('.msg-row')?.dataset.id === String(id), first.id);
}

/** The row drawn at index `i` of the list (it must be drawn). */
export function rowAt(page, i) {
  return page.locator(`.msg-row[aria-rowindex="${i + 2}"]`);
}

/** A page script that holds back the main window's first-frame bound
 *  (1.5 s), so the first frame waits for the start's answers and the font
 *  however busy the machine is; a test of what that frame holds needs it. */
export const holdFirstFrameBound = `{
  const realSetTimeout = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    return ms === 1500 ? 0 : realSetTimeout.call(this, fn, ms, ...rest);
  };
}`;
