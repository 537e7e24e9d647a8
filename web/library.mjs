// The module as a library for pages. filter(): each call runs in a worker of its own with a
// fresh instance, so that the page never freezes and the same arguments give the same cells.
// cellSizeDialog() and aboutBox(): the module's own dialogs on a canvas of the page.
// This file is appended to the generated loader: shardallize.mjs is both the library and the
// worker's script. A page that may share memory with its workers (cross-origin isolated) filters
// with shardallize-threads.mjs instead, which colours on the engine's team of threads; the
// dialogs always run here, on one thread.

const isWorker = typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope;

// Asked by the page: a worker it starts shares its isolation. Once the threaded program has
// failed to load or to start here (a browser that cannot reserve its shared memory, say), the
// page filters on one thread.
let threadsFailed = false;
function threadsAllowed() {
  return !threadsFailed && self.crossOriginIsolated === true && typeof SharedArrayBuffer !== 'undefined';
}

// Each wasm compiled once per page and handed to every worker: each call still gets a fresh
// instance, and the engine's optimised code is kept from call to call.
const compiled = new Map();
function compiledModule(threads) {
  const file = threads ? 'shardallize-threads.wasm' : 'shardallize.wasm';
  if (!compiled.has(file)) {
    const module = WebAssembly.compileStreaming(fetch(new URL(file, import.meta.url)));
    module.catch(() => compiled.delete(file));  // a later call tries again
    compiled.set(file, module);
  }
  return compiled.get(file);
}

async function instantiate(module, settings, threads = false) {
  const create = threads ? (await import('./shardallize-threads.mjs')).default : createShardallize;
  let failed;
  const failure = new Promise((_, reject) => { failed = reject; });
  const made = create({
    ...settings,
    instantiateWasm: (imports, receive) => {
      // The threaded loader hands the module on to its pool of workers. The loader would wait
      // for ever on an instance that cannot be made.
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), failed);
      return {};
    },
  });
  return Promise.race([made, failure]);
}

// The module's answer: 0 filtered, 1 cancelled, otherwise its message.
function filtered(instance, result) {
  if (result === 1) throw new DOMException('cancelled', 'AbortError');
  if (result !== 0) throw new Error(instance.UTF8ToString(instance._shard_message()));
}

async function filterHere(instance, pixels, width, height, cell, variant) {
  const at = instance._malloc(pixels.length);
  if (at === 0) throw new Error('out of memory: no room for the picture');
  try {
    instance.HEAPU8.set(pixels, at);
    filtered(instance, await instance.ccall('shard_filter', 'number',
      ['number', 'number', 'number', 'number', 'number'], [at, width, height, cell, variant],
      { async: true }));
    pixels.set(instance.HEAPU8.subarray(at, at + pixels.length));  // back into the buffer it came in
    return pixels;
  } finally {
    instance._free(at);
  }
}

// Room in the instance for a picture of `length` bytes, written once over so that the memory
// is the system's before the picture comes (a first write of fresh memory costs several times
// a copy). 0: none to be had.
function makeRoom(instance, length) {
  const at = length > 0 && length < 2 ** 31 ? instance._malloc(length) : 0;
  if (at !== 0) new Uint8Array(instance.wasmMemory.buffer, at, length).fill(0);
  return at;
}

// With the threaded instance, whose memory the page shares: the page writes the picture into
// the room made for it (ahead of the call, for a picture the size of the last one) and, once
// told, reads the mosaic from there. The room goes with the worker.
async function filterShared(instance, job, written) {
  const length = job.width * job.height * 4;
  let at = instance.room && instance.room.length >= length ? instance.room.at : 0;
  if (at === 0) at = makeRoom(instance, length);
  if (at === 0) throw new Error('out of memory: no room for the picture');
  self.postMessage({ kind: 'room', memory: instance.wasmMemory, at });
  await written;
  filtered(instance, instance._shard_filter(at, job.width, job.height, job.cell, job.variant));
  self.postMessage({ kind: 'done' });
}

if (isWorker) {
  // A worker serves one call. It may be started before the call, with its instance made at
  // once, so that a call finds both ready.
  let instance = null;
  let aborted = false;
  let wrote;
  const written = new Promise((resolve) => { wrote = resolve; });
  self.addEventListener('message', async (event) => {
    const job = event.data;
    if (!job) return;
    if (job.kind === 'shardallize-abort') aborted = true;
    if (job.kind === 'shardallize-written') wrote();
    if (job.kind === 'shardallize-prepare') {
      instance = instantiate(job.module, { aborted: () => aborted }, job.threads);
      if (job.threads && job.length) {
        instance.then((ready) => {
          const at = makeRoom(ready, job.length);
          if (at !== 0) ready.room = { at, length: job.length };
        });
      }
      instance.catch(() => {});  // reported to the call that uses it
    }
    if (job.kind !== 'shardallize-filter') return;
    let ready;
    try {
      ready = await (instance || instantiate(job.module, { aborted: () => aborted }, job.threads));
    } catch (error) {
      self.postMessage({ kind: 'no-instance', message: (error && error.message) || String(error) });
      return;
    }
    try {
      ready.onProgress = (done, total) => self.postMessage({ kind: 'progress', done, total });
      if (job.threads) {
        ready.abortFlag = job.abortFlag;
        await filterShared(ready, job, written);
        return;
      }
      const out = await filterHere(ready, job.pixels, job.width, job.height, job.cell, job.variant);
      self.postMessage({ kind: 'done', pixels: out }, [out.buffer]);
    } catch (error) {
      self.postMessage({ kind: 'failed', name: error && error.name,
                         message: (error && error.message) || String(error) });
    }
  });
}

// The worker for the next call, started when a call ends; let go when no call comes for a while.
const SPARE_SECONDS = 60;
let spare = null;

function startWorker(module, threads, length = 0) {
  const worker = new Worker(import.meta.url, { type: 'module' });
  worker.threads = threads;
  worker.postMessage({ kind: 'shardallize-prepare', module, threads, length });
  return worker;
}

function takeWorker(module, threads) {
  if (!spare) return startWorker(module, threads);
  const { worker, timer } = spare;
  clearTimeout(timer);
  spare = null;
  if (!worker.failed && worker.threads === threads) return worker;
  worker.terminate();
  return startWorker(module, threads);
}

// `length`: the bytes of the picture just filtered, which the next call is likely to bring again.
function keepSpare(module, threads, length) {
  if (spare) return;
  const worker = startWorker(module, threads, length);
  worker.onerror = () => { worker.failed = true; };  // a call then starts one of its own
  spare = { worker, timer: setTimeout(() => {
    if (spare && spare.worker === worker) spare = null;
    worker.terminate();
  }, SPARE_SECONDS * 1000) };
}

// Resolves to a new ImageData with the filtered pixels (all four planes, as the command line
// filters an RGBA PNG). Rejects with the module's message, or with an AbortError when `signal`
// aborts.
export function filter(imageData, options = {}) {
  const { cell = 10, variant = 0, onProgress, signal } = options;
  return new Promise(async (resolve, reject) => {
    if (signal && signal.aborted) {
      reject(new DOMException('cancelled', 'AbortError'));
      return;
    }
    const threads = threadsAllowed();
    // The threaded program could not be had: this call, and every later one, on one thread.
    const withoutThreads = () => {
      threadsFailed = true;
      resolve(filter(imageData, options));
    };
    let module;
    try {
      module = await compiledModule(threads);
    } catch (error) {
      if (threads) withoutThreads();
      else reject(new Error(`cannot load shardallize.wasm: ${error.message}`));
      return;
    }
    if (signal && signal.aborted) {
      reject(new DOMException('cancelled', 'AbortError'));
      return;
    }
    const worker = takeWorker(module, threads);
    const stop = (again = true) => {
      signal && signal.removeEventListener('abort', onAbort);
      worker.terminate();
      if (again) keepSpare(module, threads, imageData.data.length);
    };
    // The module hears it at its next abort test and stops as it does when cancelled: through
    // memory shared with the worker where there is such, otherwise by message.
    const abortFlag = threads ? new Int32Array(new SharedArrayBuffer(4)) : null;
    const onAbort = () => {
      if (abortFlag) Atomics.store(abortFlag, 0, 1);
      else worker.postMessage({ kind: 'shardallize-abort' });
    };
    signal && signal.addEventListener('abort', onAbort);
    const { width, height } = imageData;
    let room = null;  // where the threaded instance wants the picture, in memory it shares
    let mosaic = null;
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.kind === 'progress') {
        if (onProgress) onProgress(m.done, m.total);
      } else if (m.kind === 'room') {
        try {
          room = new Uint8Array(m.memory.buffer, m.at, width * height * 4);
          room.set(imageData.data);
          worker.postMessage({ kind: 'shardallize-written' });
          // The result's memory is had while the worker filters: at the end the pixels are
          // only copied.
          mosaic = new ImageData(width, height);
          mosaic.data.fill(0);
        } catch (error) {
          stop();
          reject(error);
        }
      } else if (m.kind === 'done') {
        if (room) mosaic.data.set(room);
        stop();
        resolve(room ? mosaic : new ImageData(new Uint8ClampedArray(m.pixels.buffer), width, height));
      } else if (m.kind === 'failed') {
        stop();
        reject(m.name === 'AbortError' ? new DOMException(m.message, 'AbortError')
                                       : new Error(m.message));
      } else if (m.kind === 'no-instance') {
        stop(false);
        if (threads) withoutThreads();
        else reject(new Error(`cannot start the filter: ${m.message}`));
      }
    };
    worker.onerror = (event) => {
      stop(!threads || room !== null);
      if (threads && !room) withoutThreads();
      else reject(new Error(event.message || 'the filter worker failed'));
    };
    const job = { kind: 'shardallize-filter', module, threads, abortFlag, width, height,
                  cell: Math.trunc(Number(cell)), variant: Math.trunc(Number(variant)) };
    if (threads) {
      worker.postMessage(job);
      return;
    }
    const pixels = new Uint8Array(imageData.data);  // a copy: the caller's picture stays
    worker.postMessage({ ...job, pixels }, [pixels.buffer]);
  });
}

// ---- the dialogs on a canvas ------------------------------------------------------------

// Windows' virtual keys for the keys the dialogs use; letters and digits are their capitals.
const VIRTUAL_KEYS = {
  Backspace: 0x08, Tab: 0x09, Enter: 0x0D, Shift: 0x10, Control: 0x11, Escape: 0x1B,
  ' ': 0x20, End: 0x23, Home: 0x24, ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27,
  ArrowDown: 0x28, Delete: 0x2E,
};
const EVENT = { move: 0, down: 1, up: 2, keyDown: 3, keyUp: 4, char: 5, close: 6 };
const VK_LBUTTON = 1;

function virtualKey(event) {
  if (event.key in VIRTUAL_KEYS) return VIRTUAL_KEYS[event.key];
  const m = /^(Key|Digit)([A-Z0-9])$/.exec(event.code);
  return m ? m[2].charCodeAt(0) : 0;
}

// The canvas as the platform's screen for one dialog: frames drawn on it, its mouse and keys
// fed in. Returns what takes it off again; `close` ends the dialog as Cancel does.
function attachCanvas(instance, canvas) {
  const context = canvas.getContext('2d');
  let frame = null;
  const screen = {
    wakeUp: null,
    present(pixels, width, height) {
      if (!frame || frame.width !== width || frame.height !== height) frame = new ImageData(width, height);
      const out = new Uint32Array(frame.data.buffer);
      for (let i = 0; i < pixels.length; i++) {
        const p = pixels[i];  // 0x00RRGGBB to the canvas's bytes R, G, B, A
        out[i] = 0xFF000000 | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
      }
      context.putImageData(frame, 0, 0);
    },
    beep() {},
  };
  instance.webScreen = screen;
  const send = (kind, x, y, key) => {
    instance._shard_web_event(kind, x, y, key);
    const wake = screen.wakeUp;
    screen.wakeUp = null;
    if (wake) wake();
  };
  const at = (e) => {
    const box = canvas.getBoundingClientRect();
    return [Math.floor(((e.clientX - box.left) * canvas.width) / box.width),
            Math.floor(((e.clientY - box.top) * canvas.height) / box.height)];
  };
  // Something to paint while the loop waits (the preview): the loop wakes as for a move of the
  // mouse where it is.
  screen.repaint = () => send(EVENT.move, ...lastMouse, 0);
  let lastMouse = [0, 0];
  const listeners = {
    mousemove: (e) => send(EVENT.move, ...(lastMouse = at(e)), 0),
    mousedown: (e) => {
      if (e.button !== 0) return;
      canvas.focus();
      e.preventDefault();
      send(EVENT.down, ...at(e), VK_LBUTTON);
    },
    mouseup: (e) => e.button === 0 && send(EVENT.up, ...at(e), VK_LBUTTON),
    keydown: (e) => {
      const vk = virtualKey(e);
      if (vk) send(EVENT.keyDown, 0, 0, vk);
      const c = e.key.length === 1 ? e.key.charCodeAt(0) : 0;
      if (c >= 0x20 && c <= 0xFF && c !== 0x7F && !e.ctrlKey && !e.metaKey) send(EVENT.char, 0, 0, c);
      if (vk || c) e.preventDefault();  // Tab stays in the dialog, Backspace on the page
    },
    keyup: (e) => {
      const vk = virtualKey(e);
      if (vk) send(EVENT.keyUp, 0, 0, vk);
    },
  };
  const mouseTarget = { mousemove: window, mouseup: window };  // a drag may leave the canvas
  for (const [name, fn] of Object.entries(listeners)) (mouseTarget[name] || canvas).addEventListener(name, fn);
  if (!canvas.hasAttribute('tabindex')) canvas.tabIndex = 0;
  canvas.focus();
  // Where an item of the open dialog is on the canvas (see shard_dialog_item), for scripts.
  canvas.shardallizeItem = (id) => {
    const v = instance._shard_dialog_item(id);
    return v < 0 ? null : { x: v >> 16, y: v & 0xFFFF };
  };
  return {
    close: () => send(EVENT.close, 0, 0, 0),
    detach: () => {
      for (const [name, fn] of Object.entries(listeners)) (mouseTarget[name] || canvas).removeEventListener(name, fn);
      instance.webScreen = null;
      delete canvas.shardallizeItem;
    },
  };
}

async function onCanvas(canvas, signal, run) {
  const instance = await instantiate(await compiledModule(false), {});
  const attached = attachCanvas(instance, canvas);
  const onAbort = () => attached.close();
  if (signal) signal.addEventListener('abort', onAbort);
  try {
    return await run(instance);
  } finally {
    if (signal) signal.removeEventListener('abort', onAbort);
    attached.detach();
  }
}

// The module's cell-size dialog on `canvas`, over a window showing `imageData`: resolves to the
// cell size chosen with OK, or null when the person cancelled (or `signal` aborted).
// onChange(cell) hears each new valid number in the dialog's field while it is open.
export function cellSizeDialog(canvas, imageData,
                               { cell = 10, caption = 'picture', signal, onChange } = {}) {
  return onCanvas(canvas, signal, async (instance) => {
    // The live preview: the mosaic for each new size in the field, made in a worker as the run
    // after OK makes it, and shown in the main window on the canvas.
    let last = null, making = null;
    const watch = setInterval(() => {
      const now = instance._shard_dialog_field();
      if (now <= 0 || now === last) return;
      last = now;
      if (onChange) onChange(now);
      if (making) making.abort();
      const run = (making = new AbortController());
      filter(imageData, { cell: now, signal: run.signal }).then((mosaic) => {
        if (run.signal.aborted || !instance.webScreen) return;
        const at = instance._malloc(mosaic.data.length);
        instance.HEAPU8.set(mosaic.data, at);
        instance._shard_show_preview(at, mosaic.width, mosaic.height);
        instance._free(at);
        instance.webScreen.repaint();
      }, () => {});
    }, 150);
    const pixels = instance._malloc(imageData.data.length);
    const text = instance._malloc(caption.length * 4 + 1);
    try {
      instance.HEAPU8.set(imageData.data, pixels);
      instance.stringToUTF8(caption, text, caption.length * 4 + 1);
      const chosen = await instance.ccall('shard_dialog', 'number',
        ['number', 'number', 'number', 'number', 'number', 'number', 'number'],
        [pixels, imageData.width, imageData.height, Math.trunc(Number(cell)), canvas.width, canvas.height, text],
        { async: true });
      if (chosen < 0) throw new Error(instance.UTF8ToString(instance._shard_message()));
      return chosen === 0 ? null : chosen;
    } finally {
      clearInterval(watch);
      if (making) making.abort();
      instance._free(pixels);
      instance._free(text);
    }
  });
}

// The module's About box on `canvas`, until the person closes it.
export function aboutBox(canvas, { signal } = {}) {
  return onCanvas(canvas, signal, async (instance) => {
    const result = await instance.ccall('shard_about', 'number', ['number', 'number'],
                                        [canvas.width, canvas.height], { async: true });
    if (result < 0) throw new Error(instance.UTF8ToString(instance._shard_message()));
  });
}
