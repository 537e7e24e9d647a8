// A layer of an 8-bit perceptual image through libgimp's own tiles, whose bytes are the filter's
// bytes as they are: no conversion, and GEGL is not started. The tiles cross GIMP's pipe one at a
// time, which is most of a run's time, so a thread of the port's own moves them while the filter
// works on copies in memory: it reads the layer ahead of the filter, and sends the filter's
// output into the layer's shadow as soon as the filter is past it.
#ifndef HOST_GIMP_TILE_STREAM_H
#define HOST_GIMP_TILE_STREAM_H

#include <libgimp/gimp.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/driver/driver.h"

namespace shardallize {

// True when the drawable goes through a TileStream: a layer of an 8-bit perceptual image, whose
// bytes are the filter's, of at most kMaxStreamedPixels, of which the port holds two copies. A
// channel or a mask stays with GEGL: the tiles would give its linear values through the
// perceptual curve; so do deeper images, which are narrowed on the way, and larger layers, which
// GEGL keeps in its cache and swap.
constexpr long kMaxStreamedPixels = 64L * 1024 * 1024;
constexpr bool through_tiles(GimpPrecision precision, bool layer, int width, int height) {
  return precision == GIMP_PRECISION_U8_GAMMA && layer &&
         static_cast<long>(width) * height <= kMaxStreamedPixels;
}

class TileStream : public PixelPort {
 public:
  // Starts reading the tiles under `area` (any others the filter asks for come when it asks);
  // with `with_shadow` the output goes into the layer's shadow, which GIMP has in full once
  // finish() has returned.
  TileStream(gint32 drawable, ShortRect area, bool with_shadow);
  TileStream(const TileStream&) = delete;
  TileStream& operator=(const TileStream&) = delete;
  ~TileStream() override;  // without finish(), what is not yet sent is dropped

  int planes() const { return bpp_; }
  void read_source(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void read_output(const PixelRequest& request, uint8_t* buffer, size_t stride) override;
  void write_output(const PixelRequest& request, const uint8_t* buffer, size_t stride) override;

  // GIMP's progress bar: only the port's thread talks to GIMP while the port is open.
  void show_progress(double fraction);
  // Every tile the filter wrote, sent; returns when GIMP has them all.
  void finish();

 private:
  enum class Job { none, read, send, progress };
  void check_planes(const PixelRequest& request) const;
  // The tiles under a request: rows and columns of tiles, ends excluded.
  struct TileRange {
    int top, left, bottom, right;
  };
  TileRange tiles_under(const PixelRequest& request) const;
  void transfer();
  Job next_job(int& tile);  // under the lock
  void read_tile(int tile);
  void send_tile(int tile);

  GimpDrawable* drawable_;
  const bool with_shadow_;
  int width_, height_, bpp_, tile_width_, tile_height_, across_, down_;
  size_t row_bytes_;
  // The whole layer, rows of row_bytes_, left unset: their pages are touched first by the thread
  // that fills them, not all at once before the first tile.
  std::unique_ptr<uint8_t[]> source_, output_;

  std::mutex mutex_;                        // guards what follows, and output_
  std::condition_variable wake_, arrived_;  // the thread's work; tiles read, or all sent
  enum : uint8_t { unread, wanted, in_memory };
  std::vector<uint8_t> read_;  // per tile of the layer, raster order
  std::deque<int> wanted_;     // tiles the filter waits for, first served
  std::vector<int> ahead_;     // the tiles under the area, in the filter's order
  size_t next_ahead_ = 0;
  std::vector<uint8_t> dirty_;  // per tile: written since last sent
  int passed_rows_ = 0;         // rows of tiles the filter is done writing
  int next_send_ = 0;
  std::deque<int> resent_;  // tiles written again after they were sent
  double progress_ = -1, shown_ = -1;
  bool finishing_ = false, stopping_ = false, sent_all_ = false;
  std::thread thread_;
};

}  // namespace shardallize

#endif
