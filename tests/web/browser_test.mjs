// The web build in Debian's chromium, headless: the page loads without an error, filter() gives
// the command line's pixels, bad sizes are refused with the module's message, an abort stops
// it, and the library stays small.
//   node browser_test.mjs WEB_DIR CLI WORK_DIR
// Exit 77 (skipped) when there is no web build or no chromium, unless SHARD_REQUIRE_WEB=1.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { findChromium, launch, serve } from './browser.mjs';

const [webDir, cli, work] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const samples = path.join(here, '..', '..', 'samples');

function skip(why) {
  if (process.env.SHARD_REQUIRE_WEB === '1') {
    console.error(`FAIL: ${why} (SHARD_REQUIRE_WEB=1)`);
    process.exit(1);
  }
  console.log(`SKIP: ${why}`);
  process.exit(77);
}
if (!fs.existsSync(path.join(webDir, 'shardallize.wasm'))) skip(`no web build in ${webDir} (make web)`);
if (!findChromium()) skip('no chromium on PATH (apt-get install chromium)');

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// ---- the pictures and what the command line makes of them ---------------------------------
fs.mkdirSync(work, { recursive: true });
const config = path.join(work, 'config');  // the command line remembers the cell size there

function rawOf(png, width, height) {
  const raw = path.join(work, path.basename(png) + '.rgba');
  execFileSync('convert', [png, '-depth', '8', `rgba:${raw}`]);
  const bytes = fs.readFileSync(raw);
  if (bytes.length !== width * height * 4) throw new Error(`${png}: not ${width}x${height} RGBA`);
  return bytes;
}

// A photo at width x height with alpha running across it, as an RGBA PNG.
function picture(name, width, height) {
  const rgb = path.join(work, `${name}.rgb`);
  execFileSync('convert', [path.join(samples, 'coffee.png'), '-resize', `${width}x${height}!`,
                           '-depth', '8', `rgb:${rgb}`]);
  const from = fs.readFileSync(rgb);
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    from.copy(rgba, i * 4, i * 3, i * 3 + 3);
    rgba[i * 4 + 3] = 255 - Math.floor(((i % width) * 200) / Math.max(1, width - 1));
  }
  fs.writeFileSync(path.join(work, `${name}.rgba`), rgba);
  const png = path.join(work, `${name}.png`);
  execFileSync('convert', ['-size', `${width}x${height}`, '-depth', '8',
                           `rgba:${path.join(work, `${name}.rgba`)}`, `PNG32:${png}`]);
  return { png, rgba: rawOf(png, width, height), width, height };
}

function commandLine(pic, cell, variant) {
  const out = path.join(work, `out-${pic.width}x${pic.height}-${cell}-${variant}.png`);
  execFileSync(cli, ['--cell', String(cell), '--variant', String(variant), pic.png, out],
               { env: { ...process.env, XDG_CONFIG_HOME: config }, stdio: 'pipe' });
  return rawOf(out, pic.width, pic.height);
}

const small = picture('small', 97, 61);
const wide = picture('wide', 211, 40);
const dot = picture('dot', 1, 1);
const cases = [
  { pic: small, cell: 3, variant: 0 },
  { pic: small, cell: 10, variant: 2 },
  { pic: wide, cell: 57, variant: 0 },
  { pic: wide, cell: 300, variant: 1 },
  { pic: dot, cell: 10, variant: 0 },
];

// ---- the browser ------------------------------------------------------------------------
const server = await serve(webDir);
const browser = await launch();
try {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.shardallizeReady === true, { timeout: 20000 });
  check(errors.length === 0, `the page loads without an error ${errors.join('; ')}`);

  // filter() in the page, the picture handed in as its bytes.
  const run = (pic, options) => page.evaluate(async (bytes, width, height, options) => {
    const { filter } = await import('./shardallize.mjs');
    const image = new ImageData(new Uint8ClampedArray(bytes), width, height);
    let progressed = 0;
    try {
      const out = await filter(image, { ...options, onProgress: () => progressed++ });
      const same = image.data.every((v, i) => v === bytes[i]);
      return { pixels: Array.from(out.data), progressed, untouched: same };
    } catch (e) {
      return { error: `${e.name}: ${e.message}` };
    }
  }, Array.from(pic.rgba), pic.width, pic.height, options);

  for (const { pic, cell, variant } of cases) {
    const expected = commandLine(pic, cell, variant);
    const got = await run(pic, { cell, variant });
    const what = `${pic.width}x${pic.height} --cell ${cell} --variant ${variant}`;
    if (got.error) {
      check(false, `${what}: ${got.error}`);
      continue;
    }
    const differ = got.pixels.findIndex((v, i) => v !== expected[i]);
    check(differ < 0 && got.pixels.length === expected.length,
          `${what}: the command line's pixels${differ < 0 ? '' : ` (first difference at byte ${differ})`}`);
    check(got.untouched, `${what}: the caller's ImageData is left as it was`);
  }
  const again = await run(small, { cell: 10, variant: 2 });
  const first = await run(small, { cell: 10, variant: 2 });
  check(JSON.stringify(again.pixels) === JSON.stringify(first.pixels),
        'the same arguments give the same cells call after call');
  check(first.progressed > 0, 'onProgress hears the module count');

  // Refusals carry the module's or the driver's message.
  for (const [options, expect] of [
    [{ cell: 2 }, 'the filter failed'],
    [{ cell: 301 }, 'the filter failed'],
    [{ variant: -1 }, 'variant'],
  ]) {
    const got = await run(small, options);
    check(got.error && got.error.startsWith('Error: ') && got.error.includes(expect),
          `${JSON.stringify(options)} is refused: ${got.error}`);
  }

  // An abort while the filter runs, and one before it starts.
  const aborted = await page.evaluate(async () => {
    const { filter } = await import('./shardallize.mjs');
    const image = new ImageData(2000, 2000);
    const early = new AbortController();
    early.abort();
    const before = await filter(image, { signal: early.signal }).then(() => 'resolved', (e) => e.name);
    const late = new AbortController();
    const running = filter(image, { cell: 3, signal: late.signal, onProgress: () => late.abort() });
    const during = await running.then(() => 'resolved', (e) => e.name);
    return { before, during };
  });
  check(aborted.before === 'AbortError', `an aborted signal rejects at once (${aborted.before})`);
  check(aborted.during === 'AbortError', `an abort during the run rejects (${aborted.during})`);
} finally {
  await browser.close();
  server.close();
}

// ---- the size of what a page downloads --------------------------------------------------
const compressed = ['shardallize.mjs', 'shardallize.wasm']
  .map((f) => zlib.gzipSync(fs.readFileSync(path.join(webDir, f)), { level: 9 }).length)
  .reduce((a, b) => a + b, 0);
check(compressed < 1024 * 1024, `the library and its wasm are ${compressed} bytes compressed (< 1 MiB)`);

console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
