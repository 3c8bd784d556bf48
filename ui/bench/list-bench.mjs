// The message list's speed in headless Chromium, against the stand-in
// program with 100,000 messages in one inbox. Run by hand:
//
//   npm run build && node bench/list-bench.mjs [bundle folder]
//
// Prints: the first rows after the page's request, frame intervals and
// per-frame work while scrolling through 5,000 rows, the same for plain
// static rows (the reference, in the same run), and the script's size.
// Pin it to cores of its own when the machine is shared, e.g.
//   taskset -c 4,5 node bench/list-bench.mjs
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../e2e/chromium.mjs';
import { startApp } from '../e2e/harness.mjs';
import { referencePage } from './reference-page.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const bundle = resolve(process.argv[2] ?? join(here, '../dist/desktop'));
const probe = readFileSync(join(here, 'page-probe.js'), 'utf8');
const runs = 3;

const fmt = (s) => `median ${s.median.toFixed(2)} ms, 95th ${s.p95.toFixed(2)} ms, max ${s.max.toFixed(2)} ms over ${s.frames} frames`;

async function scrolled(page) {
  const scroll = await page.evaluate(() => window.__probe.scroll(5000, 8));
  return {
    intervals: await page.evaluate((v) => window.__probe.summary(v), scroll.intervals),
    work: await page.evaluate((v) => window.__probe.summary(v), scroll.work),
    held: scroll.held,
  };
}

async function measureReference(app) {
  const page = await app.open({ path: '/reference.html', mocked: false, beforeLoad: probe });
  const result = await scrolled(page);
  await page.context().close();
  return result;
}

async function measure(app) {
  const page = await app.open({ config: { bigInbox: 100_000 }, beforeLoad: probe });
  await page.waitForFunction(() => window.__probe.paintedAt !== null, undefined, { timeout: 120_000 });
  const first = await page.evaluate(() => window.__probe.firstRows());
  const scroll = await scrolled(page);
  await page.context().close();
  return { first, ...scroll };
}

const browser = await launchChromium();
const app = await startApp(browser, bundle, { '/reference.html': { type: 'text/html; charset=utf-8', body: referencePage() } });
try {
  for (let run = 1; run <= runs; run++) {
    const r = await measure(app);
    console.log(`run ${run}: first rows ${r.first.ms.toFixed(1)} ms after the ${r.first.from} (${r.first.pageMs?.toFixed(1)} ms of it after the answer); list holds ${r.held} rows after scrolling`);
    console.log(`  frame intervals: ${fmt(r.intervals)}`);
    console.log(`  work per frame:  ${fmt(r.work)}`);
    const ref = await measureReference(app);
    console.log(`  reference, plain rows: intervals ${fmt(ref.intervals)}`);
    console.log(`                         work ${fmt(ref.work)}`);
  }
} finally {
  await app.close();
  await browser.close();
}
const script = readFileSync(join(bundle, 'app.js'));
console.log(`script: ${(statSync(join(bundle, 'app.js')).size / 1024).toFixed(1)} KB minified, ${(gzipSync(script).length / 1024).toFixed(1)} KB gzipped`);
