// libFuzzer target: the host's whole way from a file's bytes to the filter's record, without
// disk. The first byte picks the format's name and a region; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/failure.h"
#include "host/image_file.h"
#include "host/region.h"

namespace {

const char* const kNames[] = {"f.png", "f.jpg", "f.tif", "f.gif", "f.bmp", "f.pam",
                              "f.pgm", "f.ppm", "f.tga", "f.ico", "f.hdr", "f.exr"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof *kNames)];
  try {
    const shardallize::Image image = shardallize::decode_image(data + 1, size - 1, name);
    if (image.pixels.size() != image.row_bytes() * static_cast<size_t>(image.height))
      __builtin_trap();
    std::optional<shardallize::Region> region;
    if (data[0] & 0x80)
      region = shardallize::Region{image.width / 2 + 1, image.height / 2 + 1, image.width / 3,
                                   image.height / 3};
    const ShortRect r = shardallize::filter_rect_for(region, image.width, image.height);
    if (r.top < 0 || r.left < 0 || r.bottom > image.height || r.right > image.width ||
        r.top >= r.bottom || r.left >= r.right)
      __builtin_trap();
  } catch (const shardallize::Failure&) {
  }
  return 0;
}
