// libFuzzer target: the host's whole way from a file's bytes to the filtered pixels, without
// disk. The first byte picks a cell size and whether a region is filtered; the rest is the file,
// whose kind the image library finds from the bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/files/input_file.h"
#include "host/cli/region.h"
#include "host/driver/failure.h"
#include "host/driver/filter_session.h"

namespace {

// Pictures larger than this are decoded but not filtered: the filter's cost is no decoder's
// fault, and a fuzzer must stay fast.
constexpr size_t kMostPixelsFiltered = size_t{1} << 16;

void filter(shardallize::Image& image, const ShortRect& area, int16_t cellsize) {
  // Loaded once: the fuzzer's coverage counters live in the module and must outlive every run.
  static const shardallize::Module module(SHARD_MODULE_PATH);
  shardallize::FilterSession session(module, cellsize);
  shardallize::InPlacePort port(image);
  const std::vector<uint8_t> before = image.pixels;
  const int16_t result = session.run(
      port, shardallize::PictureShape{image.width, image.height, image.planes}, area, {});
  if (result != 0) __builtin_trap();
  if (image.pixels.size() != before.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  try {
    shardallize::Image image = shardallize::decode_image(data + 1, size - 1, "fuzzed");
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
    if (image.pixels.size() / static_cast<size_t>(image.planes) <= kMostPixelsFiltered)
      filter(image, r, static_cast<int16_t>(3 + (data[0] & 0x1f)));
  } catch (const shardallize::Failure&) {
  }
  return 0;
}
