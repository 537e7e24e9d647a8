// The live preview behind the cell-size dialog: the mosaic for the size in the dialog's field,
// exactly as the run after OK makes it. Each mosaic is made by a worker process in a load of the
// module of its own, as the run is, so that nothing the dialog did to the module's statics (its
// load is the one the run after OK uses) reaches it.
#ifndef HOST_DRIVER_LIVE_PREVIEW_H
#define HOST_DRIVER_LIVE_PREVIEW_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/driver/main_window.h"
#include "host/driver/picture.h"
#include "shell/records.h"

namespace shardallize {

// What the run after OK does, short of the cell size: the module, the picture at 8 bits, the
// area and the variant.
struct PreviewJob {
  std::string module_path;
  const Image* picture = nullptr;
  ShortRect area{};
  int variant = 0;
};

// The worker: a child process that makes the mosaic of a job for one cell size at a time, in a
// fresh load of the module each time, into memory it shares with this process.
class PreviewWorker {
 public:
  // Starts the worker. Make it before this process loads the module, so that the worker's
  // platform holds no module of its own. Without a worker (no process could be made), nothing
  // is previewed: started() is false.
  explicit PreviewWorker(const PreviewJob& job);
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;
  ~PreviewWorker();  // ends the worker

  bool started() const { return pid_ > 0; }
  bool busy() const { return busy_cell_ != 0; }
  // Asks for the mosaic of `cell`; only when not busy.
  void start(int cell);
  // The cell size of a mosaic just finished (it is in mosaic() until the next start), else
  // nullopt. Does not wait. A run that failed finishes nothing.
  std::optional<int> finished();
  const Image& mosaic() const { return mosaic_; }

 private:
  pid_t pid_ = -1;
  int to_worker_ = -1, from_worker_ = -1;
  uint8_t* shared_ = nullptr;  // the mosaic, written by the worker
  size_t shared_size_ = 0;
  Image mosaic_;
  int busy_cell_ = 0;
};

// Ties a worker to the main window and the dialog over it: called while the dialog waits, it
// reads the size in the dialog's field, has the mosaic of the newest valid size made, and shows
// it in the window while its Preview box is checked.
class LivePreview {
 public:
  // Asks for the mosaic of `cell` at once. `shown_as` turns a mosaic into the picture the window
  // shows (the picture turned upright, say); none: as it is.
  LivePreview(MainWindow& window, PreviewWorker& worker, int cell,
              std::function<Image(const Image&)> shown_as = {});
  // True when the window has something new to show.
  bool tick();

 private:
  MainWindow& window_;
  PreviewWorker& worker_;
  std::function<Image(const Image&)> shown_as_;
  int wanted_ = 0, shown_ = 0;
  HWND dialog_focus_ = 0;  // where the focus goes back to after a click on the Preview box
};

}  // namespace shardallize

#endif
