/// <reference types="vitest/config" />
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build as buildScript } from 'esbuild';
import { defineConfig, type Plugin } from 'vite';

// One source, two builds: `--mode desktop` for the desktop program and
// `--mode viewer` for the remote viewer. Each lands in $TW_UI_OUT/<mode> as
// index.html + app.js + app.css with fixed names, because the programs embed
// the files and serve them under a custom scheme.
const flavours = ['desktop', 'viewer'];
const here = fileURLToPath(new URL('.', import.meta.url));

/** The desktop main window's first script, start.js (src/main/start-script.ts),
 *  built on its own and loaded before the bundle: small enough to run while
 *  the bundle is still being loaded and compiled. It goes before the style
 *  sheet's link, which a classic script would wait for. */
function startScript(): Plugin {
  return {
    name: 'tanglewick-start-script',
    apply: 'build',
    async generateBundle() {
      const built = await buildScript({
        entryPoints: [resolve(here, 'src/main/start-script.ts')],
        bundle: true,
        format: 'iife',
        minify: true,
        target: 'es2022',
        write: false,
        logLevel: 'error',
      });
      this.emitFile({ type: 'asset', fileName: 'start.js', source: built.outputFiles[0]!.text });
    },
    transformIndexHtml: {
      order: 'post',
      handler: (html) => html.replace('</title>', '</title>\n    <script src="./start.js"></script>'),
    },
  };
}

export default defineConfig(({ command, mode }) => {
  if (command === 'build' && !flavours.includes(mode)) {
    throw new Error(`build with --mode desktop or --mode viewer (not "${mode}")`);
  }
  const out = resolve(process.env.TW_UI_OUT || resolve(here, 'dist'), mode);
  return {
    root: here,
    base: './',
    publicDir: 'public',
    plugins: mode === 'desktop' ? [startScript()] : [],
    esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
    build: {
      outDir: out,
      emptyOutDir: true,
      assetsDir: '',
      cssCodeSplit: false,
      modulePreload: false,
      reportCompressedSize: false,
      // Every picture and font stays a file of its own among the assets.
      assetsInlineLimit: 0,
      rollupOptions: {
        output: {
          inlineDynamicImports: true,
          entryFileNames: 'app.js',
          assetFileNames: (asset) => (asset.names.some((n) => n.endsWith('.css')) ? 'app.css' : '[name][extname]'),
        },
      },
    },
    test: {
      include: ['test/**/*.test.{ts,tsx}'],
      environment: 'node',
    },
  };
});
