/// <reference types="vitest/config" />
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// One source, two builds: `--mode desktop` for the desktop program and
// `--mode viewer` for the remote viewer. Each lands in $TW_UI_OUT/<mode> as
// index.html + app.js + app.css with fixed names, because the programs embed
// the files and serve them under a custom scheme.
const flavours = ['desktop', 'viewer'];
const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig(({ command, mode }) => {
  if (command === 'build' && !flavours.includes(mode)) {
    throw new Error(`build with --mode desktop or --mode viewer (not "${mode}")`);
  }
  const out = resolve(process.env.TW_UI_OUT || resolve(here, 'dist'), mode);
  return {
    root: here,
    base: './',
    publicDir: 'public',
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
