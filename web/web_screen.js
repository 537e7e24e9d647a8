// The page's side of the platform's web screen (platform/display/web_screen.cc): the frames
// drawn on the canvas, the wait for the next event, and the beep. The canvas and its events
// are attached by attachCanvas() in the library (library.mjs).
mergeInto(LibraryManager.library, {
  shard_web_present: function (pixels, width, height) {
    if (Module.webScreen) Module.webScreen.present(HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height), width, height);
  },
  shard_web_wait: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      if (!Module.webScreen) {
        wakeUp();
        return;
      }
      Module.webScreen.wakeUp = wakeUp;
    });
  },
  shard_web_pause: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      setTimeout(wakeUp, 0);
    });
  },
  shard_web_beep: function () {
    if (Module.webScreen && Module.webScreen.beep) Module.webScreen.beep();
  },
});

// The filter's host routines in the worker: progress, and the abort test. The worker hears the
// page's abort only between tasks, so every 50 ms the test gives the worker its turn.
mergeInto(LibraryManager.library, {
  shard_progress: function (done, total) {
    if (Module.onProgress) Module.onProgress(done, total);
  },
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
});
