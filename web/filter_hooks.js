// The filter's host routines in the worker: progress, and the abort test.
mergeInto(LibraryManager.library, {
  shard_progress: function (done, total) {
    if (Module.onProgress) Module.onProgress(done, total);
  },
#if USE_PTHREADS
  // The page sets the flag in memory it shares with the worker (Module.abortFlag, an Int32Array
  // on a SharedArrayBuffer), which the test reads where it stands.
  shard_aborted: function () {
    return Module.abortFlag && Atomics.load(Module.abortFlag, 0) !== 0 ? 1 : 0;
  },
#else
  // The worker hears the page's abort only between tasks, so every 50 ms the test gives the
  // worker its turn.
  shard_aborted: function () {
    const answer = () => (Module.aborted && Module.aborted() ? 1 : 0);
    if (!Module.abortResuming) {
      const now = performance.now();
      if (Module.abortLook === undefined) Module.abortLook = now;
      if (now - Module.abortLook < 50) return answer();
    }
    const value = Asyncify.handleSleep(function (wakeUp) {
      Module.abortResuming = true;
      setTimeout(function () {
        Module.abortLook = performance.now();
        wakeUp(answer());
      }, 0);
    });
    if (Asyncify.state === Asyncify.State.Normal) Module.abortResuming = false;
    return value;
  },
#endif
});
