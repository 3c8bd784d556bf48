// Opening the built front end in Chromium against the mock program, for the
// flow tests and the benchmark.
import { mockScript } from './bundles.mjs';
import { serveFolder } from './static-server.mjs';

const clockStart = Date.UTC(2024, 5, 12, 9, 0);

/** Serves the bundle at `folder` (and `extra` files) for the whole run. */
export async function startApp(browser, folder, extra = {}) {
  const server = await serveFolder(folder, extra);
  const mock = await mockScript();

  /** A new page on `path` (index.html) with `query`, with the mock installed, configured by
   *  `config` (see the mock's FixtureConfig), and the script `beforeLoad`
   *  after it; `prepare(page)` runs before the page loads (network routes); `clock` installs Playwright's
   *  fake clock before the page loads; `waitUntil` is the load event the
   *  opening waits for. Page errors and console errors are collected in
   *  `page.problems`. */
  async function open({ path = '/index.html', config = {}, query = '', viewport = { width: 1340, height: 880 }, clock = false, mocked = true, beforeLoad = null, prepare = null, waitUntil = 'load' } = {}) {
    const context = await browser.newContext({ viewport, locale: 'en-GB', timezoneId: 'Europe/Helsinki' });
    // Generous: the machine may be busy with other builds; tests wait for
    // signals, so a long limit costs nothing when all is well.
    context.setDefaultTimeout(120_000);
    const page = await context.newPage();
    page.problems = [];
    page.on('pageerror', (e) => page.problems.push(`page error: ${e.message}`));
    page.on('console', (m) => {
      // The fake clock's own script cannot run in the message frame, which
      // allows no script: that refusal is the harness's, not the page's.
      if (clock && m.text().startsWith("Blocked script execution in 'about:srcdoc'")) return;
      if (m.type() === 'error') page.problems.push(`console: ${m.text()}`);
    });
    if (mocked) {
      await page.addInitScript(`globalThis.__mockConfig = ${JSON.stringify(config)};`);
      await page.addInitScript(mock);
    }
    if (beforeLoad) await page.addInitScript(beforeLoad);
    if (prepare) await prepare(page);
    if (clock) await page.clock.install({ time: clockStart });
    await page.goto(`${server.url}${path}${query}`, { waitUntil });
    // The installed clock runs with real time until paused; from here on
    // only the test moves it (runFor).
    if (clock) await page.clock.pauseAt(clockStart + 3_600_000);
    return page;
  }

  return { url: server.url, open, close: () => server.close() };
}
