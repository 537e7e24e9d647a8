// What the browser tests share: a static server over a folder on loopback, and Debian's
// chromium (or the one SHARD_CHROMIUM names) started headless through puppeteer-core.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

const TYPES = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript',
                '.wasm': 'application/wasm', '.png': 'image/png', '.css': 'text/css' };

export function findChromium() {
  if (process.env.SHARD_CHROMIUM) return process.env.SHARD_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

export function serve(root) {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      let file = path.join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname));
      if (!file.startsWith(root)) file = root;
      if (file.endsWith('/')) file += 'index.html';
      fs.readFile(file, (error, data) => {
        if (error) {
          response.writeHead(404);
          response.end();
          return;
        }
        response.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
        response.end(data);
      });
    });
    server.listen(0, '127.0.0.1', () => {
      server.url = `http://127.0.0.1:${server.address().port}/`;
      resolve(server);
    });
  });
}

export function launch() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // chromium refuses root
  // A page that stops answering fails its check in seconds, not at the protocol's 3 minutes.
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args, protocolTimeout: 30000 });
}

// Waits until the page says it is ready (window.shardallizeReady). The page may load itself
// once more on the way (its service worker's first take-over), which ends the evaluations made
// in its first load: it is asked again.
export async function pageReady(page, timeout = 20000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const ready = await page.evaluate(() => window.shardallizeReady === true).catch(() => false);
    if (ready) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`the page was not ready in ${timeout / 1000} s`);
}
