// `npm run build`: type-checks the source while Vite builds the desktop and
// the viewer bundles into $TW_UI_OUT (default dist/). Prints only problems.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const require = createRequire(import.meta.url);

// Runs from the front end's folder wherever it is started; an output folder
// given relative to the caller's folder stays relative to it.
if (process.env.TW_UI_OUT) process.env.TW_UI_OUT = resolve(process.env.TW_UI_OUT);
process.chdir(fileURLToPath(new URL('..', import.meta.url)));

function typecheck() {
  const tsc = require.resolve('typescript/bin/tsc');
  return new Promise((done) => {
    spawn(process.execPath, [tsc, '--noEmit'], { stdio: 'inherit' }).on('close', (code) => done(code === 0));
  });
}

const typesOk = typecheck();
let built = true;
for (const mode of ['desktop', 'viewer']) {
  try {
    await build({ mode, logLevel: 'error' });
  } catch (e) {
    console.error(`${mode} build: ${e instanceof Error ? e.message : e}`);
    built = false;
  }
}
process.exitCode = (await typesOk) && built ? 0 : 1;
