// One run of the filter over a libvips image, handed out a row of tiles at a time: the module
// samples its seeds from the whole input, band by band, when the first rows are asked for, then
// colours the rows of tiles as requests reach down to them. A row of tiles is kept until all its
// pixels have been handed out, so memory grows with the width, not the height.
#ifndef HOST_VIPS_STRIP_RUN_H
#define HOST_VIPS_STRIP_RUN_H

#include <vips/vips.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/driver/filter_session.h"
#include "host/vips/private_module.h"

namespace shardallize {

// Every use of the platform and of the module in this process goes through this lock: the
// platform is single-threaded, and the driver reaches the running session through one pointer.
std::mutex& platform_lock();

struct StripRunSettings {
  std::string module_path;
  int cell = 10;
  int variant = 0;
};

class StripRun {
 public:
  // `in`: the picture, of any format but the complex ones; not owned, it outlives the run.
  StripRun(VipsImage* in, const StripRunSettings& settings);
  StripRun(const StripRun&) = delete;
  StripRun& operator=(const StripRun&) = delete;
  ~StripRun();

  // The image whose kill flag stops the filter.
  void watch(VipsImage* image) { watched_ = image; }

  // Fills `out` (rows of the output image, 8-bit planes), reading through `input`, a region on
  // the input image of the calling thread. Rows above those the run has passed start it again
  // from a fresh load, which gives the same cells. Returns -1 with a libvips error set when the
  // filter or the input fails.
  int fill(VipsRegion* out, VipsRegion* input);

 private:
  class Port;
  void begin();
  void end();
  void next_strip(VipsRegion* input);  // the module's next row of tiles
  int16_t step();
  void load_band(VipsRegion* input);

  VipsImage* in_;
  VipsImage* watched_ = nullptr;
  StripRunSettings settings_;
  PictureShape shape_;
  std::mutex mutex_;  // one caller at a time
  std::unique_ptr<PrivateModule> module_;
  std::unique_ptr<FilterSession> session_;
  std::unique_ptr<Port> port_;
  bool started_ = false, done_ = false;
  // The band of input rows the module asks for next, narrowed.
  int band_top_ = 0;
  std::vector<uint8_t> band_;
  // Rows of tiles coloured and not yet all handed out, the last one being coloured; rows above
  // `passed_` are gone.
  struct Strip {
    int top = 0, bottom = 0;
    std::vector<uint8_t> pixels;
    size_t handed_out = 0;  // pixels copied into regions
  };
  std::deque<Strip> strips_;
  int passed_ = 0;
  // The pixels of strips gone, for the next ones: blocks this large freed and taken again from
  // the heap, row of tiles after row of tiles, would leave it ever larger.
  std::vector<std::vector<uint8_t>> spare_;
};

}  // namespace shardallize

#endif
