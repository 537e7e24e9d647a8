// A picture in memory as the filter sees it: 8-bit planes, interleaved within each pixel.
#ifndef HOST_DRIVER_PICTURE_H
#define HOST_DRIVER_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shardallize {

// The records hold 16-bit coordinates and the filter serves at most 16 planes.
constexpr int kMaxImageSide = 32767;
constexpr int kMaxPlanes = 16;

struct Image {
  int width = 0;
  int height = 0;
  int planes = 0;
  std::vector<uint8_t> pixels;  // rows of width * planes bytes

  size_t row_bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(planes); }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * row_bytes(); }
  const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * row_bytes(); }
};

}  // namespace shardallize

#endif
