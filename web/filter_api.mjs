// filter(): the module as a library for pages. Each call runs in a worker of its own with a
// fresh instance, so that the page never freezes and the same arguments give the same cells.
// This file is appended to the generated loader: shardallize.mjs is both the library and the
// worker's script.

const isWorker = typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope;

async function filterHere(pixels, width, height, cell, variant, report, isAborted) {
  const instance = await createShardallize({
    onProgress: report,
    aborted: isAborted,
    locateFile: (file) => new URL(file, import.meta.url).href,
  });
  const at = instance._malloc(pixels.length);
  if (at === 0) throw new Error('out of memory: no room for the picture');
  try {
    instance.HEAPU8.set(pixels, at);
    const result = instance._shard_filter(at, width, height, cell, variant);
    if (result === 1) throw new DOMException('cancelled', 'AbortError');
    if (result !== 0) throw new Error(instance.UTF8ToString(instance._shard_message()));
    return instance.HEAPU8.slice(at, at + pixels.length);
  } finally {
    instance._free(at);
  }
}

if (isWorker) {
  self.addEventListener('message', async (event) => {
    const job = event.data;
    if (!job || job.kind !== 'shardallize-filter') return;
    try {
      const out = await filterHere(
        job.pixels, job.width, job.height, job.cell, job.variant,
        (done, total) => self.postMessage({ kind: 'progress', done, total }),
        () => false);
      self.postMessage({ kind: 'done', pixels: out }, [out.buffer]);
    } catch (error) {
      self.postMessage({ kind: 'failed', name: error && error.name,
                         message: (error && error.message) || String(error) });
    }
  });
}

// Resolves to a new ImageData with the filtered pixels (all four planes, as the command line
// filters an RGBA PNG). Rejects with the module's message, or with an AbortError when `signal`
// aborts.
export function filter(imageData, { cell = 10, variant = 0, onProgress, signal } = {}) {
  return new Promise((resolve, reject) => {
    if (signal && signal.aborted) {
      reject(new DOMException('cancelled', 'AbortError'));
      return;
    }
    const worker = new Worker(import.meta.url, { type: 'module' });
    const stop = () => {
      signal && signal.removeEventListener('abort', onAbort);
      worker.terminate();
    };
    // The worker runs the module without a pause, so it cannot hear a message until the run
    // ends: an abort stops the worker itself, and its instance with it.
    const onAbort = () => {
      stop();
      reject(new DOMException('cancelled', 'AbortError'));
    };
    signal && signal.addEventListener('abort', onAbort);
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.kind === 'progress') {
        if (onProgress) onProgress(m.done, m.total);
      } else if (m.kind === 'done') {
        stop();
        resolve(new ImageData(new Uint8ClampedArray(m.pixels.buffer), imageData.width,
                              imageData.height));
      } else if (m.kind === 'failed') {
        stop();
        reject(m.name === 'AbortError' ? new DOMException(m.message, 'AbortError')
                                       : new Error(m.message));
      }
    };
    worker.onerror = (event) => {
      stop();
      reject(new Error(event.message || 'the filter worker failed'));
    };
    const pixels = new Uint8Array(imageData.data);  // a copy: the caller's picture stays
    worker.postMessage({
      kind: 'shardallize-filter', pixels, width: imageData.width, height: imageData.height,
      cell: Math.trunc(Number(cell)), variant: Math.trunc(Number(variant)),
    }, [pixels.buffer]);
  });
}
