// Test-only scripts built on the fly with esbuild: the mock program and
// the component gallery. Neither is ever part of a shipped bundle.
import { build } from 'esbuild';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

async function bundle(entry) {
  const result = await build({
    entryPoints: [`${here}${entry}`],
    bundle: true,
    format: 'iife',
    write: false,
    target: 'es2022',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    loader: { '.svg': 'dataurl' },
    // The desktop build's flavour, as Vite fixes it for the shipped bundle.
    define: { 'import.meta.env.MODE': '"desktop"' },
    logLevel: 'error',
  });
  return result.outputFiles[0].text;
}

/** The mock program's script, to inject before the page's own. */
export const mockScript = () => bundle('mock/bridge.ts');
/** The gallery's script: mounts single components for their tests. */
export const galleryScript = () => bundle('gallery/gallery.tsx');
