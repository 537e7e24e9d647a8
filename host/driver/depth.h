// Pictures deeper than 8 bits reach the filter as 8-bit planes: round(v x 255) at full scale,
// halves up, clipped to 0 .. 255. Every host converts the same way, so a 16-bit or float picture
// gives the same mosaic in all of them.
#ifndef HOST_DRIVER_DEPTH_H
#define HOST_DRIVER_DEPTH_H

#include <cmath>
#include <cstdint>

namespace shardallize {

inline uint8_t eight_bit_from_16(uint16_t v) {
  return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);  // v / 257 never lies on a half
}

inline uint8_t eight_bit_from_float(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::floor(v * 255.0f + 0.5f));
}

}  // namespace shardallize

#endif
