// The web build's filter() in Debian's chromium against the native command line on the same
// 15-megapixel RGBA picture (4800 x 3125, cell 10), runs taken in turn; prints the medians and
// their ratios. The native time is the command line's own "read and filter" figure (--verbose)
// for a PAM file, whose reading is a copy; the web time is the whole filter() call as a page
// sees it (the copies in and out included), in the page as served (cross-origin isolated by
// its service worker: colouring on threads) and with its service worker bypassed (one thread).
// Usage: node bench/web_filter_ratio.mjs BUILD_DIR [REPEATS]
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { launch, pageReady, serve } = await import(path.join(root, 'tests/web/browser.mjs'));
const build = path.resolve(process.argv[2] || 'build');
const repeats = Number(process.argv[3] || 5);
const [width, height, cell] = [4800, 3125, 10];
const PAUSE_MS = 500;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'shard-web-bench-'));
try {
  const picture = path.join(scratch, 'photo.pam');
  execFileSync('convert', [path.join(root, 'samples/coffee.png'), '-resize', `${width}x${height}!`,
                           '-alpha', 'set', '-channel', 'A', '-fx', '0.5+0.5*i/w', '+channel',
                           `PAM:${picture}`]);
  const rgba = path.join(scratch, 'photo.rgba');
  execFileSync('convert', [picture, '-depth', '8', `rgba:${rgba}`]);
  const pixels = fs.readFileSync(rgba);

  const server = await serve(path.join(build, 'web'));
  const browser = await launch();
  // The page as served, cross-origin isolated by its service worker from its second load on (it
  // reloads itself once), and the same page with its service worker bypassed: not isolated.
  const isolated = await browser.newPage();
  const plain = await browser.newPage();
  await plain.setBypassServiceWorker(true);
  const pages = [isolated, plain];
  for (const page of pages) {
    await page.goto(server.url);
    await pageReady(page, 30000);
    // The picture is handed over once, in pieces small enough for the protocol.
    await page.evaluate((w, h) => { window.benchPicture = new ImageData(w, h); }, width, height);
    const piece = 1 << 22;
    for (let at = 0; at < pixels.length; at += piece) {
      await page.evaluate((at, b64) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        window.benchPicture.data.set(bytes, at);
      }, at, pixels.subarray(at, at + piece).toString('base64'));
    }
  }
  const [threads, cores] = await isolated.evaluate(() => [self.crossOriginIsolated, navigator.hardwareConcurrency]);
  if (!threads) throw new Error('the page did not become cross-origin isolated');
  if (await plain.evaluate(() => self.crossOriginIsolated)) throw new Error('the page without its service worker is isolated');

  // The server answers in this process: the command line runs beside it, not in its way. Each
  // call comes a pause after the one before, as a person's would, which finds the worker
  // started after that call ready.
  const pause = () => new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
  const nativeRun = () => new Promise((resolve, reject) => {
    execFile(path.join(build, 'bin/shardallize'),
      ['--verbose', '--cell', String(cell), picture, path.join(scratch, 'out.pam')],
      { env: { ...process.env, XDG_CONFIG_HOME: scratch }, encoding: 'utf8' }, (error, stdout, stderr) => {
        const seconds = /read and filter ([0-9.]+) s/.exec(stderr);
        if (error || !seconds) reject(new Error(`the command line failed: ${stderr}`));
        else resolve(Number(seconds[1]) * 1000);
      });
  });
  const webRun = (page) => page.evaluate(async (c) => {
    const { filter } = await import('./shardallize.mjs');
    const start = performance.now();
    await filter(window.benchPicture, { cell: c });
    return performance.now() - start;
  }, cell);
  const native = [], web = [], one = [];
  for (let i = 0; i < repeats; i++) {
    await pause();
    native.push(await nativeRun());
    await pause();
    web.push(await webRun(isolated));
    await pause();
    one.push(await webRun(plain));
  }
  await browser.close();
  server.close();
  const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
  console.log(`15 Mpx RGBA (${width} x ${height}), cell ${cell}, ${repeats} runs each`);
  const show = (label, a) => console.log(`${label.padEnd(34)}${median(a).toFixed(0)} ms   (${a.map((t) => t.toFixed(0)).join(' ')})`);
  show('native command line', native);
  show(`web filter(), isolated, ${cores} cores`, web);
  show('web filter(), not isolated', one);
  console.log(`${'ratio web / native'.padEnd(34)}${(median(web) / median(native)).toFixed(2)}   (target <= 3)`);
  console.log(`${'ratio not isolated / native'.padEnd(34)}${(median(one) / median(native)).toFixed(2)}`);
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
