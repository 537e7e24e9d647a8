// The web build in Debian's chromium, headless: the page loads without an error, filter() gives
// the command line's pixels, bad sizes are refused with the module's message, an abort stops
// it; the module's dialog on the page's canvas answers the mouse and the keyboard (the field
// and Enter, Cancel and Escape, the slider and OK, the About box); the library stays small.
//   node browser_test.mjs WEB_DIR CLI WORK_DIR
// Exit 77 (skipped) when there is no web build or no chromium, unless SHARD_REQUIRE_WEB=1.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { findChromium, launch, pageReady, serve } from './browser.mjs';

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
// Filtered in place: many tile columns, and columns past 4096 where positions wrap.
const strip = picture('strip', 4500, 11);
// Bands of tiles one after the other, two tiles wide: the team's helpers wait from band to band.
const tall = picture('tall', 150, 400);
const cases = [
  { pic: small, cell: 3, variant: 0 },
  { pic: small, cell: 10, variant: 2 },
  { pic: wide, cell: 57, variant: 0 },
  { pic: wide, cell: 300, variant: 1 },
  { pic: dot, cell: 10, variant: 0 },
  { pic: strip, cell: 4, variant: 0 },
  { pic: tall, cell: 5, variant: 3 },
];

// ---- the browser ------------------------------------------------------------------------
const server = await serve(webDir);
const browser = await launch();
// Every request any page or worker makes, as the browser's network layer sees it.
const requests = [];
const watch = async (target) => {
  const session = await target.createCDPSession().catch(() => null);
  if (!session) return;
  session.on('Network.requestWillBeSent', (e) => {
    if (!e.request.url.startsWith('data:') && !e.request.url.startsWith('blob:'))
      requests.push({ method: e.request.method, url: e.request.url });
  });
  await session.send('Network.enable').catch(() => {});
};
browser.on('targetcreated', watch);
try {
  // The page as served: its service worker gives it cross-origin isolation from its next load,
  // and it loads itself once more for that; filter() then colours on threads. The same page
  // with its service worker bypassed, as from a server without those headers: one thread.
  const page = await browser.newPage();
  const plain = await browser.newPage();
  await plain.setBypassServiceWorker(true);
  const errors = [];
  let loads = 0;
  page.on('framenavigated', (frame) => frame === page.mainFrame() && loads++);
  for (const p of [page, plain]) {
    p.on('pageerror', (e) => errors.push(e.message));
    p.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  }
  await page.goto(server.url, { waitUntil: 'load' });
  await pageReady(page, 20000);
  await plain.goto(server.url, { waitUntil: 'load' });
  await pageReady(plain, 20000);
  check(errors.length === 0, `the page loads without an error ${errors.join('; ')}`);
  const isolated = (p) => p.evaluate(() => self.crossOriginIsolated);
  check(await isolated(page) && loads === 2,
        `the page isolates itself from a plain server with one reload (${loads} loads)`);
  check(!(await isolated(plain)), 'the page without its service worker is not isolated');

  const samePixelsAs = (got, expected) => got.length === expected.length && got.every((v, i) => v === expected[i]);
  // filter() in the page, the picture handed in as its bytes.
  const run = (p, pic, options) => p.evaluate(async (bytes, width, height, options) => {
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

  for (const [p, how] of [[plain, 'not isolated'], [page, 'on threads']]) {
    const fetched = requests.length;
    for (const { pic, cell, variant } of cases) {
      const expected = commandLine(pic, cell, variant);
      const got = await run(p, pic, { cell, variant });
      const what = `${how}, ${pic.width}x${pic.height} --cell ${cell} --variant ${variant}`;
      if (got.error) {
        check(false, `${what}: ${got.error}`);
        continue;
      }
      const differ = got.pixels.findIndex((v, i) => v !== expected[i]);
      check(differ < 0 && got.pixels.length === expected.length,
            `${what}: the command line's pixels${differ < 0 ? '' : ` (first difference at byte ${differ})`}`);
      check(got.untouched, `${what}: the caller's ImageData is left as it was`);
    }
    // The threaded program's pool of workers (one for each core but one) started, or was never
    // asked for.
    const pool = requests.slice(fetched).filter((r) => r.url.endsWith('/shardallize-threads.worker.js')).length;
    const cores = await p.evaluate(() => navigator.hardwareConcurrency);
    check(p === page && cores > 1 ? pool > 0 : pool === 0, `${how}: ${pool} loads of the threads' worker script`);

    const again = await run(p, small, { cell: 10, variant: 2 });
    const first = await run(p, small, { cell: 10, variant: 2 });
    check(JSON.stringify(again.pixels) === JSON.stringify(first.pixels),
          `${how}: the same arguments give the same cells call after call`);
    check(first.progressed > 0, `${how}: onProgress hears the module count`);

    // Refusals carry the module's or the driver's message.
    for (const [options, expect] of [
      [{ cell: 2 }, 'the filter failed'],
      [{ cell: 301 }, 'the filter failed'],
      [{ variant: -1 }, 'variant'],
    ]) {
      const got = await run(p, small, options);
      check(got.error && got.error.startsWith('Error: ') && got.error.includes(expect),
            `${how}: ${JSON.stringify(options)} is refused: ${got.error}`);
    }

    // An abort while the filter runs, and one before it starts.
    const aborted = await p.evaluate(async () => {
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
    check(aborted.before === 'AbortError', `${how}: an aborted signal rejects at once (${aborted.before})`);
    check(aborted.during === 'AbortError', `${how}: an abort during the run rejects (${aborted.during})`);
  }
  await plain.close();

  // Where the threaded program cannot be had in an isolated page, filter() goes on one thread:
  // its wasm fails to compile, or it compiles to one that cannot be instantiated (as when the
  // browser cannot reserve shared memory).
  for (const [how, mode] of [['its wasm does not compile', 'compile'],
                             ['its instance cannot be made', 'instance']]) {
    const p = await browser.newPage();
    await p.goto(server.url, { waitUntil: 'load' });
    await pageReady(p);
    await p.evaluate((mode) => {
      const compile = WebAssembly.compileStreaming;
      WebAssembly.compileStreaming = (source) => Promise.resolve(source).then((response) => {
        if (!response.url.endsWith('/shardallize-threads.wasm')) return compile(response);
        if (mode === 'compile') throw new Error('planted');
        return compile(fetch(new URL('shardallize.wasm', response.url)));  // not the threaded one
      });
    }, mode);
    const { pic, cell, variant } = cases[0];
    const got = await run(p, pic, { cell, variant });
    check(got.pixels && samePixelsAs(got.pixels, commandLine(pic, cell, variant)),
          `isolated, but ${how}: filter() gives the command line's pixels on one thread ${got.error || ''}`);
    await p.close();
  }

  // ---- the page, with the module's dialog on its canvas, driven by mouse and keyboard ------
  const opaque = picture('opaque', 160, 100);  // the browser decodes it: no alpha to premultiply
  for (let i = 3; i < opaque.rgba.length; i += 4) opaque.rgba[i] = 255;
  fs.writeFileSync(path.join(work, 'opaque.rgba'), opaque.rgba);
  execFileSync('convert', ['-size', '160x100', '-depth', '8', `rgba:${path.join(work, 'opaque.rgba')}`,
                           '-define', 'png:exclude-chunks=date,time,gAMA,cHRM,bKGD', `PNG32:${opaque.png}`]);

  const fresh = async (file = opaque.png) => {
    const p = await browser.newPage();
    p.on('pageerror', (e) => errors.push(e.message));
    await p.goto(server.url, { waitUntil: 'load' });
    await pageReady(p, 20000);
    check(await isolated(p), 'a page opened after the first is isolated at once');
    await (await p.$('#open')).uploadFile(file);
    await p.waitForFunction(() => document.getElementById('screen').shardallizeItem?.(100), { timeout: 20000 });
    return p;
  };
  // A dialog item's centre on the page, from where the platform placed it on the canvas.
  const itemAt = (p, id) => p.evaluate((id) => {
    const canvas = document.getElementById('screen');
    const at = canvas.shardallizeItem(id);
    const box = canvas.getBoundingClientRect();
    return at && { x: box.left + (at.x * box.width) / canvas.width, y: box.top + (at.y * box.height) / canvas.height };
  }, id);
  const settled = (p) => p.waitForFunction(() => !window.shardallize.busy, { timeout: 60000 });
  const resultPixels = (p) => p.evaluate(() => {
    const r = window.shardallize.result();
    return r && Array.from(r.data);
  });
  const samePixels = (got, expected) => got && got.length === expected.length && got.every((v, i) => v === expected[i]);
  const IDOK = 1, IDCANCEL = 2, IDC_SLIDER = 101;
  const SLIDER_HALF = 50;  // half the slider's width on the canvas

  {
    // The live preview: the main window under the dialog shows the mosaic for the size typed
    // (a picture large enough for the window to show below the dialog).
    const p = await fresh(path.join(samples, 'coffee.png'));
    const row = () => p.evaluate(() => {
      const canvas = document.getElementById('screen');
      return Array.from(canvas.getContext('2d').getImageData(0, canvas.height - 50, canvas.width, 1).data);
    });
    await new Promise((resolve) => setTimeout(resolve, 1500));  // the first preview, size 10
    const before = await row();
    await p.focus('#screen');
    await p.keyboard.type('40');
    const changed = await p.waitForFunction((before) => {
      const canvas = document.getElementById('screen');
      const now = canvas.getContext('2d').getImageData(0, canvas.height - 50, canvas.width, 1).data;
      return now.some((v, i) => v !== before[i]);
    }, { timeout: 15000 }, before).then(() => true, () => false);
    check(changed, 'typing a size shows its mosaic in the window under the dialog');
    await p.keyboard.press('Escape');
    await settled(p);
    await p.close();
  }

  {
    const p = await fresh();
    await p.focus('#screen');
    await p.keyboard.type('37');  // the field's text is selected at first: typing replaces it
    await p.keyboard.press('Enter');
    await settled(p);
    check(samePixels(await resultPixels(p), commandLine(opaque, 37, 0)),
          'typing 37 into the dialog and pressing Enter gives the pixels of --cell 37');
    // Below the screen, out of an 800 x 600 window's sight unless brought into it.
    const seen = await p.waitForFunction(() => {
      const done = document.getElementById('done');
      const box = document.getElementById('result').getBoundingClientRect();
      return !done.hidden && box.height > 0 && box.top >= 0 && box.top < innerHeight - 100;
    }, { timeout: 10000 }).then(() => true, () => false);
    check(seen, 'the mosaic comes into sight when the filter is done');
    await p.close();
  }

  for (const [how, act] of [
    ['a click on Cancel', async (p) => {
      const at = await itemAt(p, IDCANCEL);
      await p.mouse.click(at.x, at.y);
    }],
    ['Escape', async (p) => {
      await p.focus('#screen');
      await p.keyboard.press('Escape');
    }],
  ]) {
    const p = await fresh();
    await act(p);
    await settled(p);
    const left = await p.evaluate(() => ({
      result: window.shardallize.result() !== null,
      shown: !document.getElementById('done').hidden,
      dialog: Boolean(document.getElementById('screen').shardallizeItem),
    }));
    check(!left.result && !left.shown && !left.dialog, `${how} ends the dialog and filters nothing`);
    await p.close();
  }

  {
    // The page's Cancel while the filter runs: the run stops, nothing is shown, the page's
    // picture is what it was, and the page filters again. A photo large enough to take a while
    // on the team of threads too (some 300 ms at cell 3 on 15 cores).
    const big = path.join(work, 'big.jpg');
    execFileSync('convert', [path.join(samples, 'coffee.png'), '-resize', '4000x3000!', '-quality', '80', big]);
    const p = await fresh(big);
    const sum = () => p.evaluate(() => {
      const data = window.shardallize.picture().data;
      let h = 0;
      for (let i = 0; i < data.length; i++) h = (h * 31 + data[i]) | 0;
      return h;
    });
    const before = await sum();
    await p.focus('#screen');
    await p.keyboard.type('3');
    await p.keyboard.press('Enter');
    await p.waitForFunction(() => document.getElementById('progress').value > 0, { polling: 5, timeout: 60000 });
    await p.click('#cancel');
    await settled(p);
    const left = await p.evaluate(() => ({
      result: window.shardallize.result() !== null,
      shown: !document.getElementById('done').hidden,
      working: !document.getElementById('work').hidden,
      message: document.getElementById('message').textContent,
      choose: !document.getElementById('choose').disabled,
    }));
    check(!left.result && !left.shown && !left.working && /^Cancelled/.test(left.message),
          `the page's Cancel stops the filter and shows nothing (${left.message})`);
    check((await sum()) === before, "after the page's Cancel its picture is as it was");
    // Usable again: the dialog opens once more and its OK filters.
    await p.click('#choose');
    await p.waitForFunction(() => document.getElementById('screen').shardallizeItem?.(100), { timeout: 20000 });
    await p.focus('#screen');
    await p.keyboard.type('60');
    await p.keyboard.press('Enter');
    await settled(p);
    const again = await p.evaluate(() => window.shardallize.result()?.width);
    check(left.choose && again === 4000, `after the page's Cancel the page filters again (${again})`);
    await p.close();
  }

  {
    // The slider's thumb (at its left end for 10 of 3 .. 300) dragged to the right: the field
    // follows, and OK filters at that size.
    const p = await fresh();
    const slider = await itemAt(p, IDC_SLIDER);
    const start = { x: slider.x - SLIDER_HALF + 2, y: slider.y + 1 };
    await p.mouse.move(start.x, start.y);
    await p.mouse.down();
    for (let dx = 5; dx <= 40; dx += 5) await p.mouse.move(start.x + dx, start.y);
    await p.mouse.up();
    const ok = await itemAt(p, IDOK);
    await p.mouse.click(ok.x, ok.y);
    await settled(p);
    const cell = await p.evaluate(() => Number(localStorage.getItem('shardallize.cell')));
    check(cell > 10, `dragging the slider's thumb to the right raises the size (to ${cell})`);
    check(samePixels(await resultPixels(p), commandLine(opaque, cell, 0)),
          `OK after the drag gives the pixels of --cell ${cell}`);
    await p.close();
  }

  {
    // The About box on the canvas, until a click closes it.
    const p = await browser.newPage();
    await p.goto(server.url, { waitUntil: 'load' });
    await pageReady(p);
    // The box is the only white on the canvas: the desktop is teal, the main window grey.
    const white = () => p.evaluate(() => {
      const canvas = document.getElementById('screen');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] === 255 && data[i + 1] === 255 && data[i + 2] === 255) n++;
      return n;
    });
    await p.click('#about');
    const shown = await p.waitForFunction(() => window.shardallize.busy, { timeout: 20000 })
      .then(() => new Promise((resolve) => setTimeout(resolve, 500))).then(white);
    check(shown > 20000, `About… shows the About box on the canvas (${shown} white pixels)`);
    const box = await p.$eval('#screen', (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await p.mouse.click(box.x, box.y);
    await settled(p);
    check((await white()) === 0, 'a click closes the About box and the canvas shows it gone');
    await p.close();
  }
  check(errors.length === 0, `no page reported an error ${errors.join('; ')}`);

  // Offline once loaded: the page opens again with the network gone, and filters.
  {
    const p = await browser.newPage();
    await p.goto(server.url, { waitUntil: 'load' });
    const offline = await p.waitForFunction(() => navigator.serviceWorker.ready.then(() => true), { timeout: 10000 })
      .then(() => p.setOfflineMode(true))
      .then(() => p.reload({ waitUntil: 'load' }))
      .then(() => pageReady(p, 10000))
      .then(() => p.evaluate(async () => {
        const out = await window.shardallize.filter(new ImageData(8, 8), { cell: 3 });
        return out.width;
      }))
      .catch((e) => e.message);
    check(offline === 8, `the page opens and filters offline once loaded (${offline})`);
    await p.close();
  }

  // Pictures never leave the machine: every request of the tests above was a GET of one of the
  // page's own files on its own server.
  const files = fs.readdirSync(webDir);
  const own = new Set(['/', ...files.map((f) => `/${f}`)]);
  const strange = requests.filter((r) => r.method !== 'GET' || !r.url.startsWith(server.url) ||
                                         !own.has(new URL(r.url).pathname));
  check(requests.length > 0 && strange.length === 0,
        `only the page's own files were fetched (${requests.length} requests${strange.length ? `; not: ${strange.map((r) => `${r.method} ${r.url}`).join(', ')}` : ''})`);
} finally {
  await browser.close();
  server.close();
}

// ---- the size of what a page downloads ----------------------------------------------------
// Every file of the page: an isolated page fetches them all.
const compressed = fs.readdirSync(webDir)
  .map((f) => zlib.gzipSync(fs.readFileSync(path.join(webDir, f)), { level: 9 }).length)
  .reduce((a, b) => a + b, 0);
check(compressed < 1024 * 1024, `the page's files are ${compressed} bytes compressed (< 1 MiB)`);

console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
