// The flow tests of the main view in headless Chromium, against the mock
// program; those marked `viewer` run the viewer's bundle.
//
//   node e2e/run-flows.mjs <desktop bundle> <viewer bundle> <artefact folder> [name filter]
//
// Every test gets a fresh page. A test fails on a thrown error, and also
// when its page reported an error; its screen is then saved to the
// artefact folder.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { galleryScript } from './bundles.mjs';
import { launchChromium } from './chromium.mjs';
import { galleryPage } from './gallery/page.mjs';
import { startApp } from './harness.mjs';
import { flows } from './flows/index.mjs';

const [bundle, viewerBundle, artefacts, filter = ''] = process.argv.slice(2);
if (!bundle || !viewerBundle || !artefacts) {
  console.error('usage: node e2e/run-flows.mjs <desktop bundle> <viewer bundle> <artefact folder> [name filter]');
  process.exit(2);
}
mkdirSync(artefacts, { recursive: true });

const workers = Number(process.env.TW_FLOW_WORKERS || 3);

async function runOne(apps, test) {
  const app = test.viewer ? apps.viewer : apps.desktop;
  let page = null;
  try {
    page = await app.open(test.open ?? {});
    await test.run(page, app);
    if (page.problems.length) throw new Error(page.problems.join('\n'));
    return null;
  } catch (e) {
    await page?.screenshot({ path: join(artefacts, `${test.name.replace(/[^a-z0-9]+/gi, '-')}.png`) }).catch(() => {});
    return e instanceof Error ? e.stack ?? e.message : String(e);
  } finally {
    await page?.context().close().catch(() => {});
  }
}

async function main() {
  const browser = await launchChromium();
  const gallery = await galleryScript();
  const app = await startApp(browser, resolve(bundle), {
    '/gallery.html': { type: 'text/html; charset=utf-8', body: galleryPage },
    '/gallery.js': { type: 'text/javascript; charset=utf-8', body: gallery },
  });
  const viewer = await startApp(browser, resolve(viewerBundle));
  // A picture a test keeps for a person to look at.
  app.shot = viewer.shot = (page, name) => page.screenshot({ path: join(artefacts, `${name}.png`) });
  const tests = flows.flat().filter((t) => t.name.includes(filter));
  const failures = [];
  let next = 0;
  const worker = async () => {
    while (next < tests.length) {
      const test = tests[next++];
      const started = Date.now();
      const failure = await runOne({ desktop: app, viewer }, test);
      const took = `${Date.now() - started} ms`;
      if (failure) {
        failures.push({ name: test.name, failure });
        console.error(`FAIL ${test.name} (${took})\n${failure}\n`);
      } else {
        console.log(`ok   ${test.name} (${took})`);
      }
    }
  };
  try {
    await Promise.all(Array.from({ length: workers }, worker));
  } finally {
    await app.close();
    await viewer.close();
    await browser.close();
  }
  // Repeated at the end, where a log cut in the middle still shows them.
  for (const { name, failure } of failures) console.log(`FAILED ${name}\n${failure.split('\n').slice(0, 6).join('\n')}`);
  console.log(failures.length ? `${failures.length} of ${tests.length} flows failed` : `all ${tests.length} flows pass`);
  process.exit(failures.length ? 1 : 0);
}

await main();
