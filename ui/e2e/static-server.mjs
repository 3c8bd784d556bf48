// A static file server for one folder on a free loopback port, for tests.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

// The programs send this policy with every page file (see the shell's
// asset responses); serving it here lets the browser tests catch a page
// that breaks it.
const policy =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob: http: https:; font-src 'self' data:; connect-src 'self'; " +
  "object-src 'none'; base-uri 'self'; form-action 'none'";

/** Serves `folder` at http://127.0.0.1:<free port>/; resolves with
 *  { url, close() }. `extra` maps paths ("/x.js") to { type, body } served
 *  in addition. Missing files and paths that leave the folder get 404. */
export async function serveFolder(folder, extra = {}) {
  const root = normalize(folder + sep);
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    // Chromium asks for it on its own; the bundles have none.
    if (path === '/favicon.ico') return res.writeHead(204).end();
    if (Object.hasOwn(extra, path)) {
      res.writeHead(200, { 'content-type': extra[path].type, 'content-security-policy': policy });
      return res.end(extra[path].body);
    }
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    try {
      if (!file.startsWith(root)) throw new Error('outside');
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream', 'content-security-policy': policy });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => server.close(done)),
  };
}
