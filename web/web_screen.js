// The page's side of the platform's web screen (platform/display/web_screen.cc): the frames
// drawn on the canvas, the wait for the next event, and the beep. The canvas and its events
// are attached by attachCanvas() in the library (library.mjs). The threaded program
// (shardallize-threads) only filters: it has no Asyncify, and opens no dialog.
mergeInto(LibraryManager.library, {
  shard_web_present: function (pixels, width, height) {
    if (Module.webScreen) Module.webScreen.present(HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height), width, height);
  },
  shard_web_wait: function () {
#if ASYNCIFY
    return Asyncify.handleSleep(function (wakeUp) {
      if (!Module.webScreen) {
        wakeUp();
        return;
      }
      Module.webScreen.wakeUp = wakeUp;
    });
#else
    abort('no dialogs in this program');
#endif
  },
  shard_web_pause: function () {
#if ASYNCIFY
    return Asyncify.handleSleep(function (wakeUp) {
      setTimeout(wakeUp, 0);
    });
#else
    abort('no dialogs in this program');
#endif
  },
  shard_web_beep: function () {
    if (Module.webScreen && Module.webScreen.beep) Module.webScreen.beep();
  },
});
