// Smoke test of the built bundles in a real browser, outside the shell.
//
//   node e2e/smoke.mjs <desktop folder> <viewer folder> <screenshot folder>
//
// Each bundle is served from a small HTTP server on a free loopback port and
// every page of it is opened in headless Chromium: the page must render with
// no console error, page error or failed request. The main page of each
// bundle is saved as <screenshot folder>/<bundle>.png.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { checkBundleLayout } from './bundle-layout.mjs';
import { launchChromium } from './chromium.mjs';
import { serveFolder } from './static-server.mjs';

// Each page is told apart by a text of its own (the main view by its logo,
// the compose window by its title bar, the message window by what it says
// in place of the message it could not fetch); the main page's texts differ
// by bundle. Outside the shell the main view's commands fail, and it says
// so in its toast; the viewer's main window, told nothing of a Host, shows
// its connection screen with that failure; the unlock window, never told its
// state, shows its logo.
const pages = [
  { query: '', title: 'Tanglewick', heading: '#root .logo-name', main: true },
  { query: '?view=compose', title: 'New message', heading: '#root .window-bar-title span' },
  { query: '?view=message&id=1', title: 'Tanglewick is not running', heading: '#root .window-note' },
  { query: '?view=unlock', title: 'Tanglewick', heading: '#root .unlock-logo .logo-name' },
  { query: '?view=nonsense', title: 'Tanglewick', heading: '#root .logo-name', main: true },
];
const mainShows = ['Search mail', 'Inbox', 'Tanglewick is not running'];
const bundles = (desktop, viewer) => [
  { name: 'desktop', folder: desktop, mainShows, mainNever: ['REMOTE'] },
  {
    name: 'viewer',
    folder: viewer,
    main: { title: 'Tanglewick Remote', heading: '#root .connection-head h1' },
    mainShows: ['Address of the computer running Tanglewick', '192.168.1.20', 'Tanglewick is not running'],
    mainNever: ['Search mail'],
  },
];

async function checkPage(browser, url, { title, heading: headingOf, shows, never }) {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => r.status() >= 400 && problems.push(`HTTP ${r.status()}: ${r.url()}`));
  await page.goto(url, { waitUntil: 'load' });
  const heading = await page.locator(headingOf).first().innerText({ timeout: 30000 }).catch(() => null);
  if (shows.length) await page.locator('.toast, .settings-note').first().waitFor({ timeout: 30000 }).catch(() => {});
  if (heading !== title) problems.push(`heading is ${JSON.stringify(heading)}, not "${title}"`);
  const text = await page.locator('#root').evaluate((root) => `${root.innerText}\n${[...root.querySelectorAll('input')].map((i) => i.placeholder).join('\n')}`);
  for (const s of shows) if (!text.includes(s)) problems.push(`does not show "${s}"`);
  for (const s of never) if (text.includes(s)) problems.push(`shows "${s}"`);
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  if (background !== 'rgb(251, 248, 243)') problems.push(`background is ${background}, so the stylesheet did not apply`);
  problems.push(...(await checkBridge(page)));
  return { page, context, problems };
}

// Outside the shell the bridge must refuse commands with its own text and
// still deliver events.
async function checkBridge(page) {
  const seen = await page.evaluate(async () => {
    const got = [];
    const off = window.tanglewick.listenEvent('mail-changed', (payload) => got.push(payload));
    window.__twEmit('mail-changed', { account_id: 1 });
    off();
    window.__twEmit('mail-changed', { account_id: 2 });
    const rejected = await window.tanglewick.callCommand('get_accounts').then(() => 'resolved', (e) => e);
    return { got, rejected };
  }).catch((e) => ({ failed: String(e) }));
  const want = { got: [{ account_id: 1 }], rejected: 'Tanglewick is not running' };
  return JSON.stringify(seen) === JSON.stringify(want) ? [] : [`bridge: ${JSON.stringify(seen)}`];
}

async function checkBundle(browser, bundle, shotDir) {
  const failures = checkBundleLayout(bundle.folder).map((p) => `${bundle.name}: ${p}`);
  const server = await serveFolder(bundle.folder);
  try {
    for (const { query, title, heading, main } of pages) {
      const expected = { title, heading, ...(main && bundle.main), shows: main ? bundle.mainShows : [], never: main ? bundle.mainNever : [] };
      const { page, context, problems } = await checkPage(browser, `${server.url}/index.html${query}`, expected);
      if (query === '') await page.screenshot({ path: join(shotDir, `${bundle.name}.png`) });
      await context.close();
      failures.push(...problems.map((p) => `${bundle.name} ${query || '(main)'}: ${p}`));
    }
  } finally {
    await server.close();
  }
  return failures;
}

async function main() {
  const [desktop, viewer, shots] = process.argv.slice(2);
  if (!desktop || !viewer || !shots) {
    console.error('usage: node e2e/smoke.mjs <desktop folder> <viewer folder> <screenshot folder>');
    process.exit(2);
  }
  mkdirSync(shots, { recursive: true });
  const browser = await launchChromium();
  const failures = [];
  try {
    for (const bundle of bundles(resolve(desktop), resolve(viewer))) {
      failures.push(...(await checkBundle(browser, bundle, resolve(shots))));
    }
  } finally {
    await browser.close();
  }
  for (const f of failures) console.error(`FAIL ${f}`);
  const total = bundles('', '').length * pages.length;
  console.log(failures.length ? `${failures.length} problem(s) found` : `all ${total} pages render`);
  process.exit(failures.length ? 1 : 0);
}

await main();
